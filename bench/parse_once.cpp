// One parse of each file named, for instruction counts of a whole parse:
//   valgrind --tool=callgrind build/release/bench/parse_once FILE
// Prints the number of direct children of each tree, so that the parse is
// not optimised away.
#include <cstdio>
#include <exception>

#include "lumox/error.hpp"
#include "lumox/parse.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: parse_once FILE...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        try {
            auto root = lumox::parse_file(argv[i], {}, {});
            std::printf("%s: %zu top-level items\n", argv[i], root->child_count());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[i], e.what());
            return 1;
        }
    }
    return 0;
}
