// Entry points: pre and post lines, files, include expansion and its errors.
#include <unistd.h>

#include <fstream>

#include "detail/entry.hpp"
#include "lumox/parse.hpp"
#include "parse_util.hpp"

namespace fs = std::filesystem;

namespace {

using parse_test::dump;
using V = std::vector<std::string>;

// Flattens an error into strings that a test can compare in one step, keeping the order of its
// messages.
V messages_of(const lumox::Error& e) {
    V out;
    // Messages without a file name show their line and column after an @.
    for (const auto& m : e.messages())
        out.push_back(m.str() +
                      (m.filename.empty() ? " @" + std::to_string(m.line) + ":" + std::to_string(m.column) : ""));
    return out;
}

// Runs f and returns the messages of the lumox::Error it throws. Without a throw it returns a
// marker text, so a parse that wrongly succeeds shows up as a plain mismatch. Other exception
// types pass through and fail the test in GoogleTest.
template <typename F>
V failure(F&& f) {
    try {
        f();
    } catch (const lumox::Error& e) {
        return messages_of(e);
    }
    return {"(no error)"};
}

TEST(ParseText, PreAndPostLines) {
    // Pre lines shift the document's lines.
    EXPECT_EQ(failure([] { lumox::parse_text("?", {"a = 1", "b = 2"}, {}); }), V{"unexpected character '?' @3:1"});
    EXPECT_EQ(failure([] { lumox::parse_text("x = 2", {"x = 1"}, {}); }),
              V{"duplicate field 'x': use ':=' to override @2:1"});
    EXPECT_EQ(failure([] { lumox::parse_text("x = 1", {}, {"x = 5"}); }),
              V{"duplicate field 'x': use ':=' to override @2:1"});
    // The overriding field brings its own location along: 2:1 is where the post line stands, not
    // where x was first set.
    EXPECT_EQ(dump(*lumox::parse_text("x = 1", {}, {"x := 5"})), "F x=5 2:1\n");
    // The lines count through all three parts: y is 1, the section 2 to 4, the override 5 and the
    // comment 6. The override reaches into the section by its path, and the comment stays at the
    // top level.
    EXPECT_EQ(dump(*lumox::parse_text("[a]\nx = 1\n[]", {"y = 0"}, {"a/x := 5", "# end"})),
              "F y=0 1:1\nS a 2:1\n  F x=5 5:1\nC # end 6:1\n");
    EXPECT_EQ(dump(*lumox::parse_text("", {}, {})), "");

    // The what text of a string parse shows the message texts only.
    try {
        lumox::parse_text("x = 1\nx = 2\n?");
        FAIL();
    } catch (const lumox::Error& e) {
        EXPECT_STREQ(e.what(), "unexpected character '?'\nduplicate field 'x': use ':=' to override");
    }
}

// Gives each test a directory of its own under the system's temporary one. The process id and the
// test name in its path keep tests that run at the same time apart.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lumox_parse_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed leaves its directory behind, and a later process can get the same
        // id, so old files are cleared first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path write(const std::string& rel, const std::string& text) {
        fs::path p = dir_ / rel;
        fs::create_directories(p.parent_path());
        // Binary mode keeps the line ends exactly as given. The stream is a temporary that closes
        // at the end of the statement, so the text is on disk before a parse opens the file.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::string d() const { return dir_.string(); }

    fs::path dir_;
};

TEST_F(Files, ParseFile) {
    auto main = write("m.i", "x = 1\n[s]\ny = '1 2'\n[]\n");
    auto root = lumox::parse_file(main, {"p = 0"}, {"s/y := 3"});
    EXPECT_EQ(dump(*root), "F p=0 1:1\nF x=1 2:1\nS s 3:1\n  F y=3 7:1\nB\n");
    // x is on the first line of the file, but the pre line counts too, so its location says 2.
    EXPECT_EQ(root->child(1)->file_location(), d() + "/m.i:2:1");
    EXPECT_EQ(root->file_location(), ":0:0");

    write("bad.i", "x = 1\n[]\n");
    EXPECT_EQ(failure([&] { lumox::parse_file(dir_ / "bad.i"); }),
              V{d() + "/bad.i:2:1: syntax error, unexpected [], expecting end of file"});
    EXPECT_EQ(failure([&] { lumox::parse_file(dir_ / "none.i"); }), V{"cannot open file '" + d() + "/none.i' @0:0"});
    // A directory gives the same message as a file that does not exist.
    EXPECT_EQ(failure([&] { lumox::parse_file(dir_); }), V{"cannot open file '" + d() + "' @0:0"});
}

TEST_F(Files, IncludesAreReplacedInPlace) {
    // deeper.i is named without a directory and lies in sub, so an include resolves against the
    // file it stands in, not against main.i.
    write("sub/inc.i", "y = 2\n!include deeper.i\n");
    write("sub/deeper.i", "# deep\nz = 3");
    write("abs.i", "w = 4");
    // /dev/null can be opened but is no regular file. It expands to nothing and leaves no node
    // between s and v.
    auto main = write("main.i", "x = 1\n!include sub/inc.i\n[s]\n  !include " + d() +
                                    "/abs.i\n  x := 9\n[]\n!include /dev/null\nv = 5\n");
    auto root = lumox::parse_file(main);
    EXPECT_EQ(dump(*root),
              "F x=1 1:1\nF y=2 1:1\nC # deep 1:1\nF z=3 2:1\nS s 3:1\n  F w=4 1:1\n  F x=9 5:3\nF v=5 8:1\n");
    EXPECT_EQ(root->child(1)->file_location(), d() + "/sub/inc.i:1:1");
    EXPECT_EQ(root->child(3)->file_location(), d() + "/sub/deeper.i:2:1");
    EXPECT_EQ(root->child(4)->child(0)->file_location(), d() + "/abs.i:1:1");

    // Included fields take no part in merging with the including document:
    // the override replaced the document's own x before the includes came in.
    write("a.i", "x = 1\n");
    auto twice = write("twice.i", "x = 2\n!include a.i\n!include a.i\nx := 3\n");
    // The overriding x stands last, where its own line is, rather than at the place of the x = 2
    // it replaced.
    EXPECT_EQ(dump(*lumox::parse_file(twice)), "F x=1 1:1\nF x=1 1:1\nF x=3 4:1\n");
}

TEST_F(Files, IncludeFromTextResolvesAgainstWorkingDirectory) {
    write("t/inc.i", "y = 1");
    fs::path old = fs::current_path();
    // The working directory belongs to the whole process. The try block below catches the expected
    // error so that the old directory is restored before an assertion can leave the test.
    fs::current_path(dir_);
    std::unique_ptr<lumox::Root> root;
    V err;
    try {
        // root is assigned before the second parse throws, so one block yields both the tree and
        // the error.
        root = lumox::parse_text("!include t/inc.i");
        lumox::parse_text("\n  !include t/missing.i");
    } catch (const lumox::Error& e) {
        err = messages_of(e);
    }
    fs::current_path(old);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(dump(*root), "F y=1 1:1\n");
    EXPECT_EQ(root->child(0)->file_location(), d() + "/t/inc.i:1:1");
    EXPECT_EQ(err, V{"cannot open include file 't/missing.i' @2:3"});
}

TEST_F(Files, IncludeErrors) {
    write("d/main.i", "x = 1\n  !include sub/x.i\n");
    // This file is never included. It is written so that sub/dir exists as a directory, which the
    // include in dir.i then names.
    write("d/sub/dir/keep.i", "");
    write("d/dir.i", "!include sub/dir\n");
    write("d/broken.i", "[s]\n!include sub/bad.i\n[]\n");
    write("d/sub/bad.i", "y = 1\ny = 2\n");
    // Both includes are missing but one message is expected: expansion stops at the first failure,
    // which is the one inside the section.
    write("d/first.i", "[s]\n!include inner_missing.i\n[]\n!include outer_missing.i\n");
    struct Case {
        const char* file;
        V want;
    } cases[] = {
        {"d/main.i", {d() + "/d/main.i:2:3: cannot open include file 'sub/x.i'"}},
        {"d/dir.i", {d() + "/d/dir.i:1:1: cannot open include file 'sub/dir'"}},
        {"d/broken.i", {d() + "/d/sub/bad.i:2:1: duplicate field 'y': use ':=' to override"}},
        // Sections are expanded before the level's own directives.
        {"d/first.i", {d() + "/d/first.i:2:1: cannot open include file 'inner_missing.i'"}},
    };
    for (const auto& c : cases) EXPECT_EQ(failure([&] { lumox::parse_file(dir_ / c.file); }), c.want) << c.file;
}

TEST_F(Files, IncludeCycles) {
    write("self.i", "x = 1\n!include self.i\n");
    write("a.i", "!include sub/b.i\n");
    write("sub/b.i", "y = 1\n  !include ../a.i\n");
    write("spelled.i", "[s]\n!include ./x/../spelled.i\n[]\n");
    // A POSIX path through x/.. resolves only if x exists. The different spelling must still be
    // recognised as the file already being read.
    fs::create_directories(dir_ / "x");
    // A file included twice side by side, or by two branches, is no cycle.
    write("leaf.i", "z = 1\n");
    write("diamond.i", "!include leaf.i\n[s]\n!include leaf.i\n[]\n");
    struct Case {
        const char* file;
        V want;
    } cases[] = {
        {"self.i", {d() + "/self.i:2:1: include cycle: 'self.i' is already being included"}},
        {"a.i", {d() + "/sub/b.i:2:3: include cycle: '../a.i' is already being included"}},
        {"spelled.i", {d() + "/spelled.i:2:1: include cycle: './x/../spelled.i' is already being included"}},
    };
    for (const auto& c : cases) EXPECT_EQ(failure([&] { lumox::parse_file(dir_ / c.file); }), c.want) << c.file;
    EXPECT_EQ(dump(*lumox::parse_file(dir_ / "diamond.i")), "F z=1 1:1\nS s 2:1\n  F z=1 1:1\n");
}

TEST_F(Files, LongIncludeChain) {
    // This is more than the 1024 open files that Linux commonly allows a process, so an expansion
    // that kept the including files open could fail here.
    const int n = 3000;
    for (int i = 0; i < n; ++i)
        write("c" + std::to_string(i) + ".i", "[s]\n!include c" + std::to_string(i + 1) + ".i\n[]\n");
    write("c" + std::to_string(n) + ".i", "x = 1\n");
    auto root = lumox::parse_file(dir_ / "c0.i");
    const lumox::Node* node = root.get();
    int depth = 0;
    // Walks down while the one child is a section, and stops at the innermost one, whose child is
    // the field from the last file.
    while (node->child_count() == 1 && node->child(0)->type() == lumox::NodeType::Section) {
        node = node->child(0);
        ++depth;
    }
    EXPECT_EQ(depth, n);
    ASSERT_EQ(node->child_count(), 1u);
    EXPECT_EQ(node->child(0)->file_location(), d() + "/c" + std::to_string(n) + ".i:1:1");
}

TEST(ParseSource, ThrowsCollectedMessages) {
    // parse_source turns the driver's messages into one error.
    EXPECT_EQ(failure([] { lumox_detail::parse_source("f.i", "x ="); }),
              V{"f.i:1:3: syntax error, unexpected end of file"});
}

}  // namespace
