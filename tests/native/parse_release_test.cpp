// Input given back behind the parse: the tree, the messages and their
// places are those of a parse that keeps its whole input, whatever the parse
// still needs from far behind (section paths, names looked up again, the
// line of the last token). In builds with checks the pages given back are
// unreadable, so a read of them fails the test at once.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "detail/driver.hpp"
#include "detail/entry.hpp"
#include "detail/input_buffer.hpp"
#include "lumox/parse.hpp"
#include "parse_util.hpp"

namespace fs = std::filesystem;
using lumox_detail::InputBuffer;

namespace {

std::size_t page() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

InputBuffer buffer_of(const std::string& text) {
    InputBuffer b;
    EXPECT_TRUE(b.append(text));
    return b;
}

// Small sections (the builder reports its progress at each section's start
// and end), `bytes` long or a little more, named after `tag`.
std::string filler(const std::string& tag, std::size_t bytes) {
    std::string out;
    for (int i = 0; out.size() < bytes; ++i)
        out += "[" + tag + std::to_string(i) + "]\n  a = " + std::to_string(i) + "\n\n  b = value\n[]\n";
    return out;
}

// The parse of `text` with every page given back as soon as it may go, and
// how many bytes went.
lumox_test::Outcome released(const std::string& text, std::size_t* gone = nullptr) {
    lumox_detail::ParseDriver d("", buffer_of(text));
    d.set_release_step(1);
    const bool ok = d.parse();
    if (gone) *gone = d.released();
    auto root = d.take_root();
    return lumox_test::outcome(ok, root.get(), d.errors(), false);
}

TEST(InputBuffer, GrowsKeepsItsTextAndIsPadded) {
    InputBuffer b;
    EXPECT_EQ(b.view(), "");
    EXPECT_NE(b.view().data(), nullptr);
    std::string want;
    // Growing many times over: each growth keeps what was there.
    for (int i = 0; i < 3000; ++i) {
        const std::string piece = "piece " + std::to_string(i) + "\n";
        ASSERT_TRUE(b.append(piece));
        want += piece;
    }
    EXPECT_EQ(b.view(), want);
    for (std::size_t i = 0; i < InputBuffer::kPadding; ++i) ASSERT_EQ(b.view().data()[want.size() + i], '\0');
    // Shrinking clears the padding after the new end.
    b.set_size(5);
    EXPECT_EQ(b.view(), "piece");
    for (std::size_t i = 0; i < InputBuffer::kPadding; ++i) ASSERT_EQ(b.view().data()[5 + i], '\0');

    InputBuffer moved(std::move(b));
    EXPECT_EQ(moved.view(), "piece");
    EXPECT_EQ(b.view(), "");
}

TEST(InputBuffer, GivesBackWholePagesInSteps) {
    const std::size_t p = page();
    InputBuffer b = buffer_of(std::string(10 * p, 'x'));
    const char* at = b.view().data();
    b.release_before(at + p - 1, 1);  // no whole page before it
    EXPECT_EQ(b.released(), 0u);
    b.release_before(at + 3 * p + 7, 4 * p);  // three pages: less than a step
    EXPECT_EQ(b.released(), 0u);
    b.release_before(at + 3 * p + 7, 2 * p);
    EXPECT_EQ(b.released(), 3 * p);
    b.release_before(at + p, 1);  // behind what went already
    EXPECT_EQ(b.released(), 3 * p);
    EXPECT_EQ(b.view().substr(3 * p), std::string(7 * p, 'x'));
}

TEST(ParseRelease, SameOutcomeAsAParseKeepingItsInput) {
    const std::string far = filler("pad", 4 * page());
    std::string many_names;  // more than a short name list holds
    for (int i = 0; i < 20; ++i) many_names += "n" + std::to_string(i) + " = 1\n";
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"a section path with slashes, closed pages later", "[outer/inner/leaf]\n" + far + "[]\nz = 1\n"},
        {"a field path's first piece looked up again (short name list)",
         "x/y = 1\n[pad]\n" + far + "[]\nx/z = 2\n[x]\n  w = 3\n[]\n"},
        {"the same with the names in a table", many_names + "\nx/y = 1\n" + far + "x/z = 2\n"},
        {"the same inside a section", "[s]\n  x/y = 1\n  [pad]\n" + far + "  []\n  x/z = 2\n[]\n"},
        {"duplicates and overrides pages apart", "d = 1\no = 1\n" + far + "d = 2\no := 2\n"},
        {"sections merged pages apart", "[m]\n  a = 1\n[]\nm/b = 2\n" + far + "[m/c]\n  d = 3\n[]\n"},
        {"lexical errors and a syntax error far in", "?\n" + far + "x = 1 ?\n" + far + "[open]\n" + far},
        {"the end of the input after one long line of items", far +
                                                                  [] {
                                                                      std::string line;
                                                                      for (int i = 0; line.size() < 3 * page(); ++i)
                                                                          line += "[s" + std::to_string(i) +
                                                                                  "] a = " + std::to_string(i) + " [] ";
                                                                      return line + "[open] \n  \n";
                                                                  }()},
        {"comments, arrays and verbatim strings across pages", "# " + std::string(2 * page(), 'c') + "\nv = '''" + far +
                                                                   "'''\na = '1 2; 3 4'\n" + far + "w = '" +
                                                                   std::string(page(), '7') + "'\n"},
    };
    for (const Case& c : cases) {
        std::size_t gone = 0;
        EXPECT_EQ(released(c.text, &gone), lumox_test::parse_with_library(c.text)) << c.what;
        EXPECT_GT(gone, 0u) << c.what << ": nothing was given back";
    }
}

TEST(ParseRelease, FilesWithLinesBeforeAndAfter) {
    // A file large enough to be given back in the default steps, read with
    // lines put before and after it.
    const fs::path path = fs::temp_directory_path() / ("lumox_release_" + std::to_string(::getpid()) + ".i");
    const std::string text = "x/y = 1\n[s/t]\n" + filler("pad", std::size_t{3} << 20) + "[]\nx/z = 2\n";
    std::ofstream(path, std::ios::binary) << text;
    auto from_file = lumox::parse_file(path, {"p = 0"}, {"s/t/pad0/a := 9", "# end"});
    fs::remove(path);
    auto kept = lumox_detail::parse_borrowed({}, "p = 0\n" + text + "\ns/t/pad0/a := 9\n# end");
    EXPECT_EQ(parse_test::dump(*from_file), parse_test::dump(*kept));
}

TEST(ParseRelease, PipeReadInGrowingSteps) {
    // A pipe gives no size first: the buffer grows as the bytes come.
    std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early must not end the test
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = "x/y = 1\n" + filler("pad", std::size_t{3} << 20) + "x/z = 2\n";
    std::thread writer([&] {
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(fds[1], text.data() + at, std::min<std::size_t>(text.size() - at, 70000));
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
    });
    std::unique_ptr<lumox::Root> root;
    try {
        root = lumox::parse_file("/dev/fd/" + std::to_string(fds[0]));
    } catch (...) {
    }
    ::close(fds[0]);
    writer.join();
    ASSERT_TRUE(root);
    EXPECT_EQ(parse_test::dump(*root), parse_test::dump(*lumox_detail::parse_borrowed({}, text)));
}

}  // namespace
