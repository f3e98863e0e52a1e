// The document corpus in tests/data: each valid/NAME.i parses to the tree in
// NAME.tree, each invalid/NAME.i fails with the messages in NAME.messages
// (one "line:column message" a line). The Python suite walks the same files.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "parse_util.hpp"

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The inputs of one corpus directory, in name order.
std::vector<fs::path> inputs(const char* kind) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(fs::path(LUMOX_TEST_DATA) / kind))
        if (e.path().extension() == ".i") out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Corpus, ValidDocumentsGiveTheirTrees) {
    const auto files = inputs("valid");
    EXPECT_GE(files.size(), 5u);
    for (const auto& f : files) {
        const auto o = parse_test::run(read(f));
        EXPECT_TRUE(o.ok) << f;
        EXPECT_EQ(o.messages, std::vector<std::string>{}) << f;
        EXPECT_EQ(o.tree, read(fs::path(f).replace_extension(".tree"))) << f;
    }
}

TEST(Corpus, InvalidDocumentsGiveTheirMessages) {
    const auto files = inputs("invalid");
    EXPECT_GE(files.size(), 5u);
    for (const auto& f : files) {
        const auto o = parse_test::run(read(f));
        EXPECT_FALSE(o.ok) << f;
        EXPECT_EQ(o.messages, lines(read(fs::path(f).replace_extension(".messages")))) << f;
    }
}

}  // namespace
