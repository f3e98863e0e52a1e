// Throughput of the native library on the benchmark corpus (MB/s of input).
// The corpus directory comes from LUMOX_CORPUS (default /tmp/lumox-corpus);
// every NAME.i in it gets its own benchmarks: scanning alone (token by
// token), the scanner and parser with a builder that keeps nothing, parse_text,
// rendering and (with the value layer) typed reads. Lookups by name in wide
// sections are measured on generated sections of 1,000 and 100,000 fields.
//
// `lumox_bench --once parse|syntax FILE` runs one parse of FILE and exits,
// for a profiler: parse is parse_text, syntax the scanner and parser alone
// with a builder that keeps nothing (the functions once_parse and
// once_syntax hold exactly that, for callgrind's --toggle-collect).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "detail/builder.hpp"
#include "detail/parser.hpp"
#include "detail/scanner.hpp"
#include "lumox/parse.hpp"
#if __has_include("lumox/values.hpp")
#include "lumox/values.hpp"
#define LUMOX_BENCH_VALUES 1
#endif

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

#ifdef LUMOX_BENCH_VALUES
std::vector<const lumox::Node*> fields_of(const lumox::Node& root) {
    std::vector<const lumox::Node*> out, stack{&root};
    while (!stack.empty()) {
        const lumox::Node* n = stack.back();
        stack.pop_back();
        for (const lumox::Node* c : n->children()) {
            if (c->type() == lumox::NodeType::Section) stack.push_back(c);
            if (c->type() == lumox::NodeType::Field) out.push_back(c);
        }
    }
    return out;
}

// How one field is read: the first typed read that succeeds, the way a
// program that knows its parameters reads them.
using Reader = std::function<std::size_t(const lumox::Node&)>;

template <typename T>
Reader reader() {
    return [](const lumox::Node& n) {
        auto v = n.param<T>("");
        benchmark::DoNotOptimize(v);
        return std::size_t{1};
    };
}

Reader plan_for(const lumox::Node& field) {
    const auto& f = static_cast<const lumox::Field&>(field);
    const std::string_view v = f.raw_val();
    std::vector<Reader> tries;
    if (!f.verbatim() && v.size() >= 2 && (v[0] == '\'' || v[0] == '"')) {
        if (v.find(';') != std::string::npos)
            tries = {reader<std::vector<std::vector<long>>>(), reader<std::vector<std::vector<double>>>(),
                     reader<std::vector<std::vector<std::string>>>()};
        else
            tries = {reader<std::vector<long>>(), reader<std::vector<double>>(), reader<std::string>()};
    } else {
        tries = {reader<long>(), reader<double>(), reader<bool>(), reader<std::string>()};
    }
    for (auto& r : tries) {
        try {
            r(field);
            return r;
        } catch (const lumox::Error&) {
        }
    }
    return reader<std::string>();
}

#endif

// Every token of `text`, as the parser pulls them (the scanner alone).
std::size_t scan_all(const std::string& text) {
    lumox_detail::Messages messages(nullptr);
    lumox_detail::Scanner scanner(text, messages);
    std::size_t n = 0;
    while (scanner.next().kind != lumox_detail::Kind::end) ++n;
    return n;
}

// Takes every construct and keeps nothing but a count.
class CountingBuilder final : public lumox_detail::Builder {
public:
    std::size_t count = 0;
    void open_section(std::string_view, lumox_detail::position) override { ++count; }
    void close_section() override { ++count; }
    void field(std::string_view, bool, std::string_view, bool, lumox_detail::position) override { ++count; }
    void field(std::string_view, bool, std::string&&, lumox_detail::position) override { ++count; }
    void array_field(std::string_view, bool, std::string_view, lumox_detail::position) override { ++count; }
    void comment(std::string_view, lumox_detail::position) override { ++count; }
    void blank() override { ++count; }
    void include(std::string_view, lumox_detail::position) override { ++count; }
    void finish() override {}
};

[[gnu::noinline]] std::size_t once_syntax(const std::string& text) {
    lumox_detail::Messages messages(nullptr);
    lumox_detail::Scanner scanner(text, messages);
    CountingBuilder builder;
    lumox_detail::Parser(scanner, builder, messages).parse();
    return builder.count;
}

// The tree is freed by the caller, out of the profile.
[[gnu::noinline]] std::unique_ptr<lumox::Root> once_parse(const std::string& text) {
    return lumox::parse_text(text, {}, {});
}

void register_corpus(const fs::path& file) {
    const std::string name = file.stem().string();
    auto text = std::make_shared<std::string>(read_file(file));
    const auto bytes = static_cast<int64_t>(text->size());

    benchmark::RegisterBenchmark(("scan/" + name).c_str(), [text, bytes](benchmark::State& st) {
        for (auto _ : st) benchmark::DoNotOptimize(scan_all(*text));
        st.SetBytesProcessed(st.iterations() * bytes);
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark(("syntax/" + name).c_str(), [text, bytes](benchmark::State& st) {
        for (auto _ : st) benchmark::DoNotOptimize(once_syntax(*text));
        st.SetBytesProcessed(st.iterations() * bytes);
    })->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark(("parse_text/" + name).c_str(), [text, bytes](benchmark::State& st) {
        for (auto _ : st) {
            auto root = lumox::parse_text(*text, {}, {});
            benchmark::DoNotOptimize(root.get());
            st.PauseTiming();
            root.reset();  // freeing the tree is not timed
            st.ResumeTiming();
        }
        st.SetBytesProcessed(st.iterations() * bytes);
    })->Unit(benchmark::kMillisecond);

    // A parse whose result is then freed, of the document and of the same
    // document with one error appended (a repeated field): the pair shows
    // what a document with a message costs, messages and tree freed included.
    auto faulty = std::make_shared<std::string>(*text + "\nbench_twice = 1\nbench_twice = 2\n");
    for (const auto& [label, doc] : {std::pair{"parse_and_free/", text}, std::pair{"parse_one_error/", faulty}}) {
        benchmark::RegisterBenchmark((label + name).c_str(), [doc, bytes](benchmark::State& st) {
            for (auto _ : st) {
                try {
                    benchmark::DoNotOptimize(lumox::parse_text(*doc, {}, {}));
                } catch (const lumox::Error& e) {
                    benchmark::DoNotOptimize(e.messages().size());
                }
            }
            st.SetBytesProcessed(st.iterations() * bytes);
        })->Unit(benchmark::kMillisecond);
    }

    auto root = std::shared_ptr<lumox::Root>(lumox::parse_text(*text, {}, {}));

    benchmark::RegisterBenchmark(("render/" + name).c_str(), [root, bytes](benchmark::State& st) {
        for (auto _ : st) benchmark::DoNotOptimize(root->render(0, "  "));
        st.SetBytesProcessed(st.iterations() * bytes);
    })->Unit(benchmark::kMillisecond);

#ifdef LUMOX_BENCH_VALUES
    auto fields = std::make_shared<std::vector<const lumox::Node*>>(fields_of(*root));
    auto plans = std::make_shared<std::vector<Reader>>();
    for (const lumox::Node* f : *fields) plans->push_back(plan_for(*f));
    benchmark::RegisterBenchmark(("param_every_field/" + name).c_str(),
                                 [root, fields, plans, bytes](benchmark::State& st) {
                                     for (auto _ : st)
                                         for (std::size_t i = 0; i < fields->size(); ++i) (*plans)[i](*(*fields)[i]);
                                     st.SetBytesProcessed(st.iterations() * bytes);
                                     st.counters["fields"] = static_cast<double>(fields->size());
                                 })
        ->Unit(benchmark::kMillisecond);

    auto paths = std::make_shared<std::vector<std::string>>();
    for (const lumox::Node* f : *fields) paths->push_back(f->fullpath());
    benchmark::RegisterBenchmark(("param_by_path/" + name).c_str(), [root, paths](benchmark::State& st) {
        for (auto _ : st)
            for (const auto& p : *paths) benchmark::DoNotOptimize(root->param<std::string>(p));
        st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(paths->size()));
    })->Unit(benchmark::kMillisecond);
#endif
}

// find() in a section of `n` fields, for names spread over the section: the
// cost per lookup should not grow with n (the name index).
void register_wide_find(int n) {
    auto root = std::make_shared<std::unique_ptr<lumox::Root>>();
    std::string text = "[s]\n";
    for (int i = 0; i < n; ++i) text += "f" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    text += "[]\n";
    *root = lumox::parse_text(text, {}, {});
    auto paths = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < 1000; ++i) paths->push_back("s/f" + std::to_string(static_cast<long>(i) * n / 1000));
    const std::string label = "find_in_section/" + std::to_string(n);
    benchmark::RegisterBenchmark(label.c_str(), [root, paths](benchmark::State& st) {
        const lumox::Node& r = **root;
        for (auto _ : st)
            for (const auto& p : *paths) benchmark::DoNotOptimize(r.find(p));
        st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(paths->size()));
    });
#ifdef LUMOX_BENCH_VALUES
    benchmark::RegisterBenchmark(("param_in_section/" + std::to_string(n)).c_str(), [root, paths](benchmark::State& st) {
        const lumox::Node& r = **root;
        for (auto _ : st)
            for (const auto& p : *paths) benchmark::DoNotOptimize(r.param<long>(p));
        st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(paths->size()));
    });
#endif
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--once") {
        const std::string text = read_file(argv[3]);
        const std::string what = argv[2];
        if (what != "parse" && what != "syntax") {
            std::cerr << "usage: lumox_bench --once parse|syntax FILE\n";
            return 2;
        }
        std::cout << (what == "parse" ? once_parse(text)->children().size() : once_syntax(text)) << "\n";
        return 0;
    }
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
    register_wide_find(1000);
    register_wide_find(100000);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
