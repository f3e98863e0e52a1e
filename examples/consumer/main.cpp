// A program that uses an installed lumox: parses a small document with
// defaults and an override, reads typed values (one with a fallback) and
// reports a located error.
#include <iostream>
#include <string>
#include <vector>

#include <lumox/error.hpp>
#include <lumox/parse.hpp>
#include <lumox/values.hpp>

int main() {
    const std::string text =
        "[grid]\n"
        "  nx = 10\n"
        "  benches = '1 2; 3 4'\n"
        "  name = \"nursery\"\n"
        "[]\n"
        "dt = 0.5\n";
    // A default set before the document, an override after it.
    auto root = lumox::parse_text(text, {"verbose = false"}, {"dt := 0.25"});

    const long nx = root->param<long>("grid/nx");
    const double dt = root->param<double>("dt");
    const bool verbose = root->param<bool>("verbose");
    const auto benches = root->param<std::vector<std::vector<long>>>("grid/benches");
    const auto name = root->param<std::string>("grid/name");
    const long threads = root->param_or("solver/threads", 1L);  // absent: the fallback

    std::cout << "nx = " << nx << "\n"
              << "dt = " << dt << "\n"
              << "verbose = " << (verbose ? "true" : "false") << "\n"
              << "name = " << name << "\n"
              << "threads = " << threads << "\n"
              << "benches =";
    for (const auto& row : benches) {
        std::cout << " [";
        for (std::size_t i = 0; i < row.size(); ++i) std::cout << (i ? " " : "") << row[i];
        std::cout << "]";
    }
    std::cout << "\n";

    try {
        root->param<long>("grid/name");
    } catch (const lumox::Error& e) {
        for (const auto& m : e.messages())
            std::cout << "error at " << m.line << ":" << m.column << ": " << m.message << "\n";
    }
    return 0;
}
