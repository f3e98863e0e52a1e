// Lossless documents against the plain parse, on the benchmark corpus (MB/s
// of input): parse_text, building the Document (the parse, with the spans of
// every item recorded in it), and formatting a built Document. The corpus
// directory comes from LUMOX_CORPUS (default /tmp/lumox-corpus):
//   LUMOX_CORPUS=/tmp/lumox-corpus build/release/bench/document_bench
//       --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "lumox/document.hpp"
#include "lumox/format.hpp"
#include "lumox/parse.hpp"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void register_corpus(const fs::path& file) {
    const auto text = std::make_shared<const std::string>(read_file(file));
    const auto bytes = static_cast<int64_t>(text->size());
    const std::string name = file.stem().string();
    // Results are freed outside the timed region, as in lumox_bench.
    benchmark::RegisterBenchmark(("parse_text/" + name).c_str(), [text, bytes](benchmark::State& st) {
        for (auto _ : st) {
            auto root = lumox::parse_text(*text, {}, {});
            st.PauseTiming();
            root.reset();
            st.ResumeTiming();
        }
        st.SetBytesProcessed(st.iterations() * bytes);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("document/" + name).c_str(), [text, bytes](benchmark::State& st) {
        for (auto _ : st) {
            auto doc = std::make_unique<lumox::Document>(*text);
            st.PauseTiming();
            doc.reset();
            st.ResumeTiming();
        }
        st.SetBytesProcessed(st.iterations() * bytes);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("format/" + name).c_str(), [text, bytes](benchmark::State& st) {
        const lumox::Document doc(*text);
        for (auto _ : st) benchmark::DoNotOptimize(lumox::format(doc));
        st.SetBytesProcessed(st.iterations() * bytes);
    })->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    const char* env = std::getenv("LUMOX_CORPUS");
    const fs::path dir = env ? env : "/tmp/lumox-corpus";
    std::vector<fs::path> files;
    if (fs::is_directory(dir))
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".i") files.push_back(e.path());
    if (files.empty()) {
        std::cerr << "no NAME.i files in " << dir << " (set LUMOX_CORPUS; see bench/README.md)\n";
        return 2;
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) register_corpus(f);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
