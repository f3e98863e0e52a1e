// Hostile inputs: extreme nesting and sizes, every byte in every scanner
// mode, and include targets that are not ordinary files. Each must end in a
// tree or a lumox::Error; nothing may crash, hang or leak.
//
// Tests named Heavy* build documents of hundreds of megabytes; they skip
// themselves under AddressSanitizer, whose shadow memory and redzones would
// multiply that several times over while the suite runs in parallel.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>

#include "lumox/brace.hpp"
#include "lumox/parse.hpp"
#include "lumox/values.hpp"
#include "parse_util.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define LUMOX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMOX_TEST_ASAN 1
#endif
#endif

#ifdef LUMOX_TEST_ASAN
#define SKIP_UNDER_ASAN() GTEST_SKIP() << "too large for the AddressSanitizer build; runs in the release build"
#else
#define SKIP_UNDER_ASAN() (void)0
#endif

namespace fs = std::filesystem;

namespace {

using parse_test::dump;

// The outcome of a parse as text: the tree's dump, or "error:" and one
// "line:column message" line per message. Only lumox::Error is caught.
std::string outcome(const std::string& text, const std::vector<std::string>& pre = {},
                    const std::vector<std::string>& post = {}) {
    try {
        return dump(*lumox::parse_text(text, pre, post));
    } catch (const lumox::Error& e) {
        std::string out = "error:\n";
        for (const auto& m : e.messages())
            out += std::to_string(m.line) + ":" + std::to_string(m.column) + " " + m.message + "\n";
        return out;
    }
}

std::string file_outcome(const fs::path& path) {
    try {
        return dump(*lumox::parse_file(path));
    } catch (const lumox::Error& e) {
        std::string out = "error:\n";
        for (const auto& m : e.messages()) out += m.str() + "\n";
        return out;
    }
}

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// Depth of the chain of single sections below `n`, and the node at its end.
std::size_t chain_depth(const lumox::Node*& n) {
    std::size_t depth = 0;
    while (n->child_count() >= 1 && n->child(0)->type() == lumox::NodeType::Section) {
        n = n->child(0);
        ++depth;
    }
    return depth;
}

// The message of the lumox::Error that reading `path` as a string throws,
// with its location as "line:column " in front ("" when it has none).
std::string read_failure(const lumox::Node& root, const std::string& path) {
    try {
        root.param<std::string>(path);
    } catch (const lumox::Error& e) {
        const auto& m = e.messages().at(0);
        return (m.line ? std::to_string(m.line) + ":" + std::to_string(m.column) + " " : "") + m.message;
    }
    return "(no error)";
}

constexpr std::size_t million = 1'000'000;

TEST(Hostile, MillionLevelSections) {
    // Explicit blocks, one inside the other.
    const std::string text = repeat("[a]\n", million) + "x = 1\n" + repeat("[]\n", million);
    auto root = lumox::parse_text(text);
    const lumox::Node* n = root.get();
    EXPECT_EQ(chain_depth(n), million);
    ASSERT_EQ(n->child_count(), 1u);
    EXPECT_EQ(dump(*n), "F x=1 1000001:1\n");

    // Rendering gives the same text back.
    const std::string rendered = root->render(0, "");
    EXPECT_EQ(rendered, text);
    root.reset();

    // Left open: the syntax error unwinds the whole parser stack.
    EXPECT_EQ(outcome(text.substr(0, 4 * million) + "x = 1\n"), "error:\n1000001:6 syntax error, unexpected end of file\n");
}

TEST(Hostile, MillionLevelImplicitSectionsMerge) {
    // One field and one header, each a path of a million components: both
    // wrap their node in implicit sections, and the header's chain merges
    // into the field's level by level.
    const std::string path = repeat("a/", million);
    auto root = lumox::parse_text(path + "x = 1\n[" + path + "b]\ny = 2\n[]\n" + path + "x := 3\n");
    const lumox::Node* n = root.get();
    EXPECT_EQ(chain_depth(n), million + 1);  // the a's, then b
    EXPECT_EQ(dump(*n->parent()), "S b 2:1\n  F y=2 3:1\nF x=3 5:1\n");
}

TEST(Hostile, MillionLevelBracesInOneValue) {
    // The scanner only counts the depth of brace expressions, so a value may
    // nest them without limit, as a scalar and as an array element; reading
    // such a value refuses the depth.
    const std::string braces = repeat("${", million) + "x" + repeat("}", million);
    auto root = lumox::parse_text("v = " + braces + "\nw = '1 " + braces + " 2'\n");
    EXPECT_EQ(dump(*root), "F v=" + braces + " 1:1\nF w='1 " + braces + " 2' 2:1\n");
    const std::string deep = "brace expression nested too deeply (more than 1000 levels)";
    EXPECT_EQ(read_failure(*root, "v"), deep);
    EXPECT_EQ(read_failure(*root, "w"), deep);
    root.reset();
    // One brace short: the value never ends, and the parse reports the end
    // of the input instead.
    EXPECT_EQ(outcome("v = " + braces.substr(0, braces.size() - 1) + "\n"),
              "error:\n1:" + std::to_string(braces.size() + 4) + " syntax error, unexpected end of file\n");
}

// Each scanner mode with one byte inside a construct of that mode. Every
// byte must give a tree or a lumox::Error; the bytes that are neither
// printable ASCII nor tab, line feed or carriage return (NUL, the other
// control bytes, DEL and 128-255) have one exact outcome per mode.
TEST(Hostile, RenderAtTheLargestIndent) {
    // Children of a section are one level deeper than the section; at the
    // largest depth an int holds they stay there instead of overflowing.
    auto root = lumox::parse_text("[s]\n[t]\nx = 1\n[]\n[]\n");
    const int most = std::numeric_limits<int>::max();
    EXPECT_EQ(root->render(most, ""), "[s]\n[t]\nx = 1\n[]\n[]\n");
    EXPECT_EQ(root->child(0)->render(most - 1, ""), "[s]\n[t]\nx = 1\n[]\n[]\n");
    EXPECT_EQ(root->render(std::numeric_limits<int>::min(), "\t"), "[s]\n[t]\nx = 1\n[]\n[]\n");
}

TEST(Hostile, EveryByteInEveryMode) {
    struct Mode {
        const char* name;
        std::string (*text)(const std::string& b);
        std::string (*want)(const std::string& b);  // for the odd bytes
    };
    const Mode modes[] = {
        {"top", [](const std::string& b) { return "x = 1\n" + b + "\ny = 2\n"; },
         [](const std::string& b) { return "error:\n2:1 unexpected character '" + b + "'\n"; }},
        {"header", [](const std::string& b) { return "[a" + b + "b]\nx = 1\n[]\n"; },
         [](const std::string& b) { return "S a" + b + "b 1:1\n  F x=1 2:1\n"; }},
        {"assign", [](const std::string& b) { return "x" + b + "\n"; },
         [](const std::string& b) {
             return "error:\n1:2 unexpected character '" + b +
                    "'\n1:3 syntax error, unexpected end of file, expecting = or :=\n";
         }},
        {"value start", [](const std::string& b) { return "x = " + b + "\n"; },
         [](const std::string& b) { return "F x=" + b + " 1:1\n"; }},
        {"unquoted", [](const std::string& b) { return "x = a" + b + "b\n"; },
         [](const std::string& b) { return "F x=a" + b + "b 1:1\n"; }},
        {"unquoted brace", [](const std::string& b) { return "x = a${" + b + "}\n"; },
         [](const std::string& b) { return "F x=a${" + b + "} 1:1\n"; }},
        {"single array", [](const std::string& b) { return "x = '1 a" + b + "b'\n"; },
         [](const std::string& b) { return "F x='1 a" + b + "b' 1:1\n"; }},
        {"double array", [](const std::string& b) { return "x = \"1 a" + b + "b\"\n"; },
         [](const std::string& b) { return "F x='1 a" + b + "b' 1:1\n"; }},
        {"single array brace", [](const std::string& b) { return "x = '${" + b + "}'\n"; },
         [](const std::string& b) { return "F x='${" + b + "}' 1:1\n"; }},
        {"double array brace", [](const std::string& b) { return "x = \"${" + b + "}\"\n"; },
         [](const std::string& b) { return "F x='${" + b + "}' 1:1\n"; }},
        {"include path", [](const std::string& b) { return "!include no" + b + "file\n"; },
         [](const std::string& b) { return "error:\n1:1 cannot open include file 'no" + b + "file'\n"; }},
        {"single verbatim", [](const std::string& b) { return "x = '''a" + b + "b'''\n"; },
         [](const std::string& b) { return "F! x=a" + b + "b 1:1\n"; }},
        {"double verbatim", [](const std::string& b) { return "x = \"\"\"a" + b + "b\"\"\"\n"; },
         [](const std::string& b) { return "F! x=a" + b + "b 1:1\n"; }},
        {"comment", [](const std::string& b) { return "#a" + b + "b\n"; },
         [](const std::string& b) { return "C #a" + b + "b 1:1\n"; }},
    };
    for (const Mode& mode : modes) {
        for (int c = 0; c < 256; ++c) {
            const std::string b(1, static_cast<char>(c));
            const std::string got = outcome(mode.text(b));  // any other exception fails the test
            const bool odd = c < 32 ? c != '\t' && c != '\n' && c != '\r' : c >= 127;
            if (!odd) continue;
            // A NUL byte is shown as \0 in messages.
            const std::string shown = mode.name == std::string("top") || mode.name == std::string("assign")
                                          ? (c == 0 ? std::string("\\0") : b)
                                          : b;
            EXPECT_EQ(got, mode.want(shown)) << mode.name << ", byte " << c;
        }
    }
}

TEST(Hostile, FiftyMegabyteLines) {
    const std::size_t n = 50u << 20;
    const std::string run(n, 'v');
    const std::string spaces(n, ' ');
    struct Case {
        std::string text, want;
    } cases[] = {
        {"#" + run, "C #" + run + " 1:1\n"},
        {run + " = 1", "F " + run + "=1 1:1\n"},
        {"[" + run + "]\n[]", "S " + run + " 1:1\n"},
        {"x = " + run, "F x=" + run + " 1:1\n"},
        {"x = ${" + run + "}", "F x=${" + run + "} 1:1\n"},
        {"x = '" + run + "'", "F x='" + run + "' 1:1\n"},
        {"x = '1" + spaces + "2" + spaces + "'", "F x='1" + spaces + "2' 1:1\n"},
        {"x = '${" + run + "}'", "F x='${" + run + "}' 1:1\n"},
        {"x = '''" + run + "'''", "F! x=" + run + " 1:1\n"},
        {spaces + "x" + spaces + "=" + spaces + "1" + spaces, "F x=1 1:" + std::to_string(n + 1) + "\n"},
        {"!include " + run, "error:\n1:1 cannot open include file '" + run + "'\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.want) << c.text.substr(0, 12);
}

// Bytes that can start no token are reported one message each, but a
// document of nothing else does not keep millions of messages.
TEST(Hostile, GarbageIsReportedWithBoundedMessages) {
    // The syntax error that ends a parse is kept after the summary.
    const std::string text = std::string(10u << 20, '\x80') + "\nx = 1\ny =";
    try {
        lumox::parse_text(text);
        FAIL() << "no error";
    } catch (const lumox::Error& e) {
        ASSERT_EQ(e.messages().size(), 1002u);
        EXPECT_EQ(e.messages()[0].message, "unexpected character '\x80'");
        EXPECT_EQ(e.messages()[999].column, 1000);
        EXPECT_EQ(e.messages()[1000].str(), "too many errors: 10484760 more not shown");
        EXPECT_EQ(e.messages()[1001].str(), "syntax error, unexpected end of file");
        EXPECT_EQ(e.messages()[1001].line, 3);
    }
}

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("lumox_hostile_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    std::string d() const { return dir_.string(); }
    fs::path dir_;
};

TEST_F(HostileFiles, IncludeTargetsThatAreNoDocuments) {
    write("dir.i", "!include .\n");
    write("mem.i", "!include /proc/self/mem\n");  // opens, but reading fails even for root
    write("nul.i", std::string("!include real.i\0junk\n", 21));
    write("real.i", "x = 1\n");
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    write("fifo.i", "!include fifo\ny = 2\n");
    EXPECT_EQ(file_outcome(dir_ / "dir.i"), "error:\n" + d() + "/dir.i:1:1: cannot open include file '.'\n");
    EXPECT_EQ(file_outcome(dir_ / "mem.i"),
              "error:\n" + d() + "/mem.i:1:1: cannot open include file '/proc/self/mem'\n");
    // The NUL byte is part of the name: no file is called that.
    EXPECT_EQ(file_outcome(dir_ / "nul.i"),
              "error:\n" + d() + "/nul.i:1:1: cannot open include file 'real.i" + std::string(1, '\0') + "junk'\n");
    // A pipe without a writer reads as empty instead of waiting for one.
    EXPECT_EQ(file_outcome(dir_ / "fifo.i"), "F y=2 2:1\n");
    EXPECT_EQ(file_outcome(dir_ / "fifo"), "");
}

TEST_F(HostileFiles, UnreadableFile) {
    write("secret.i", "x = 1\n");
    write("main.i", "!include secret.i\n");
    fs::permissions(dir_ / "secret.i", fs::perms::none);
    const int fd = ::open((dir_ / "secret.i").c_str(), O_RDONLY);
    if (fd >= 0) {
        ::close(fd);
        GTEST_SKIP() << "this user may read files without read permission (root); /proc/self/mem stands in for "
                        "an unreadable file in IncludeTargetsThatAreNoDocuments";
    }
    EXPECT_EQ(file_outcome(dir_ / "main.i"), "error:\n" + d() + "/main.i:1:1: cannot open include file 'secret.i'\n");
    EXPECT_EQ(file_outcome(dir_ / "secret.i"), "error:\ncannot open file '" + d() + "/secret.i'\n");
}

TEST_F(HostileFiles, IncludeCyclesThroughLinks) {
    // The same file under other names: a symbolic link, a hard link, and a
    // link that points at itself (which cannot be opened at all).
    write("a.i", "x = 1\n!include sym.i\n");
    fs::create_symlink(dir_ / "a.i", dir_ / "sym.i");
    write("b.i", "[s]\n!include hard.i\n[]\n");
    fs::create_hard_link(dir_ / "b.i", dir_ / "hard.i");
    fs::create_symlink(dir_ / "loop", dir_ / "loop");
    write("c.i", "!include loop\n");
    EXPECT_EQ(file_outcome(dir_ / "a.i"),
              "error:\n" + d() + "/a.i:2:1: include cycle: 'sym.i' is already being included\n");
    EXPECT_EQ(file_outcome(dir_ / "b.i"),
              "error:\n" + d() + "/b.i:2:1: include cycle: 'hard.i' is already being included\n");
    EXPECT_EQ(file_outcome(dir_ / "c.i"), "error:\n" + d() + "/c.i:1:1: cannot open include file 'loop'\n");
}

TEST_F(HostileFiles, HeavyHundredMegabyteDocument) {
    SKIP_UNDER_ASAN();
    // 10,000 sections of 100 fields, each line about 100 bytes.
    const std::string value = "'" + repeat("v ", 44) + "v'";
    std::string text;
    text.reserve(105u << 20);
    for (int s = 0; s < 10000; ++s) {
        text += "[s" + std::to_string(s) + "]\n";
        for (int f = 0; f < 100; ++f) text += "  f" + std::to_string(f) + " = " + value + " # note\n";
        text += "[]\n\n";
    }
    ASSERT_GT(text.size(), 100u << 20);
    write("big.i", text);
    auto root = lumox::parse_file(dir_ / "big.i");
    ASSERT_EQ(root->child_count(), 20000u);  // sections and blank lines
    const lumox::Node* last = root->child(19998);
    ASSERT_EQ(last->child_count(), 200u);  // fields and comments
    EXPECT_EQ(last->child(198)->file_location(), d() + "/big.i:1029998:3");
    EXPECT_EQ(static_cast<const lumox::Field*>(last->child(198))->raw_val(), value);
}

TEST_F(HostileFiles, HeavyEndlessDevice) {
    SKIP_UNDER_ASAN();
    // Reading stops past the largest text a parse takes.
    write("zero.i", "!include /dev/zero\n");
    EXPECT_EQ(file_outcome(dir_ / "zero.i"),
              "error:\n" + d() + "/zero.i:1:1: include file '/dev/zero' is too large (more than 2147483646 bytes)\n");
}

TEST(HostileValues, ReferenceCycles) {
    // A cycle of 100,000 fields, and cycles hidden in nested and computed
    // references.
    const int n = 100000;
    std::string text;
    for (int i = 0; i < n; ++i) text += "c" + std::to_string(i) + " = ${c" + std::to_string((i + 1) % n) + "}\n";
    text += "self = ${self}\n";
    text += "nest = x${raw a ${nest}}\n";
    text += "envy = ${env ${envy}}\n";
    text += "computed = ${replace ${raw comp uted}}\n";
    text += "[s]\n  quoted = '1 ${s/quoted}'\n[]\n";
    auto root = lumox::parse_text(text);
    const std::string cycle = "brace expression: reference cycle: '";
    EXPECT_EQ(read_failure(*root, "c0"), std::to_string(n) + ":1 " + cycle + "c0' depends on its own value");
    EXPECT_EQ(read_failure(*root, "c50000"), "50000:1 " + cycle + "c50000' depends on its own value");
    EXPECT_EQ(read_failure(*root, "self"), std::to_string(n + 1) + ":1 " + cycle + "self' depends on its own value");
    EXPECT_EQ(read_failure(*root, "nest"), std::to_string(n + 2) + ":1 " + cycle + "nest' depends on its own value");
    EXPECT_EQ(read_failure(*root, "envy"), std::to_string(n + 3) + ":1 " + cycle + "envy' depends on its own value");
    EXPECT_EQ(read_failure(*root, "computed"),
              std::to_string(n + 4) + ":1 " + cycle + "computed' depends on its own value");
    EXPECT_EQ(read_failure(*root, "s/quoted"),
              std::to_string(n + 6) + ":3 " + cycle + "s/quoted' depends on its own value");
    // Typed reads and lists meet the same cycle.
    EXPECT_THROW(root->param<long>("c1"), lumox::Error);
    EXPECT_THROW(root->param<std::vector<long>>("s/quoted"), lumox::Error);
}

TEST(HostileValues, LongReferenceChain) {
    // Followed without the call stack.
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "r" + std::to_string(i) + " = ${r" + std::to_string(i + 1) + "}\n";
    text += "r100000 = 'end of chain'\n";
    auto root = lumox::parse_text(text);
    EXPECT_EQ(root->param<std::string>("r0"), "end of chain");
    EXPECT_EQ(root->param<std::vector<std::string>>("r0"), (std::vector<std::string>{"end", "of", "chain"}));
}

TEST(HostileValues, ExponentialExpansionIsRefused) {
    // Every field doubles the next: f0 would be 2^40 times "xxxxxxxx".
    std::string text;
    for (int i = 0; i < 40; ++i) text += "f" + std::to_string(i) + " = ${f" + std::to_string(i + 1) + "}${f" +
                                         std::to_string(i + 1) + "}\n";
    text += "f40 = xxxxxxxx\n";
    text += "r = ${raw ${f18} ${f18} ${f18} ${f18} ${f18}}\n";
    auto root = lumox::parse_text(text);
    const std::string too_long = "brace expression: expanded text too long (more than 67108864 bytes)";
    EXPECT_EQ(read_failure(*root, "f0"), too_long);
    EXPECT_EQ(read_failure(*root, "r"), too_long);
    EXPECT_THROW(root->param<std::vector<std::string>>("f0"), lumox::Error);
    // f18 is 2^22 copies of 8 bytes: 32 MiB, within the limit.
    EXPECT_EQ(root->param<std::string>("f18").size(), std::size_t{32} << 20);
}

TEST(HostileHeavy, LongestSingleLine) {
    SKIP_UNDER_ASAN();
    // The column after the last byte of a one-line input still fits an int.
    std::string text(2147483645, ' ');
    text += '?';
    EXPECT_EQ(outcome(text), "error:\n1:2147483646 unexpected character '?'\n");
    text += '?';
    EXPECT_EQ(outcome(text), "error:\n0:0 input too large: 2147483647 bytes (at most 2147483646 bytes can be parsed)\n");
}

}  // namespace
