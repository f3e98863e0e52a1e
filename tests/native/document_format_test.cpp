// The formatter: layout rules on small cases, and its two properties (same
// meaning, a fixed point) on the corpus of realistic documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "detail/entry.hpp"
#include "document/meaning.hpp"
#include "lumox/format.hpp"

namespace {

namespace fs = std::filesystem;

// Taken from this source file's own path, so the corpus is found only while that path still
// resolves at run time.
const fs::path kDocs = fs::path(__FILE__).parent_path() / "documents";

// Binary mode keeps '\r' and every other byte as stored. A file that cannot be opened gives an
// empty string, not an error.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Expects text with bare '\n' ends: a "\r\n" already there would become "\r\r\n".
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(Format, LaysOutEveryKindOfItem) {
    struct Case {
        const char* what;
        std::string in, out;
    };
    // In the re-indented rows case, a line that follows a ';' is lined up with the first element:
    // two columns of depth plus the five of "t = '" give seven spaces. The line before "6" ends
    // without ';', so its four spaces stay.
    const std::vector<Case> cases = {
        {"indentation by depth", "[a]\nx=1\n      [b]\ny   :=   2\n[]\n  []\n",
         "[a]\n  x = 1\n  [b]\n    y := 2\n  []\n[]\n"},
        {"operator kept as written", "x :override= 1\n", "x :override= 1\n"},
        {"header spacing", "[  a/b  ]\n[]\n", "[a/b]\n[]\n"},
        {"end-of-line comments stay", "x = 1      # one\n[a]   # two\n[]  # three\n",
         "x = 1 # one\n[a] # two\n[] # three\n"},
        {"items sharing a line each get one", "[a] x = 1 y = 2 []\n", "[a]\n  x = 1\n  y = 2\n[]\n"},
        {"runs of blank lines collapse", "\n\n\nx = 1\n\n\n\ny = 2\n\n\n", "x = 1\n\ny = 2\n"},
        {"trailing spaces go", "x = 1   \n# c   \n", "x = 1\n# c\n"},
        {"include as written", "[a]\n!include   sub dir/b.i   # c\n[]\n", "[a]\n  !include   sub dir/b.i # c\n[]\n"},
        {"triple quotes as written", "  x = '''a  \n   b'''\n", "x = '''a  \n   b'''\n"},
        {"rows re-indented, row spacing kept", "[a]\nt = '1  2;\n 3 4 ;5\n    6'\n[]\n",
         "[a]\n  t = '1  2;\n       3 4; 5\n    6'\n[]\n"},
        {"array edges tightened", "x = '  1 2  '\n", "x = '1 2'\n"},
        {"CRLF stays CRLF", "x=1\r\n\r\n\r\n[a]\r\ny=2 # c\r\n[]\r\n", "x = 1\r\n\r\n[a]\r\n  y = 2 # c\r\n[]\r\n"},
        {"a final line end is added", "x = 1", "x = 1\n"},
        {"byte order mark kept", "\xEF\xBB\xBF  x = 1\n", "\xEF\xBB\xBFx = 1\n"},
        {"byte order mark not a column", "\xEF\xBB\xBFt = '1 2;\n3'\n", "\xEF\xBB\xBFt = '1 2;\n     3'\n"},
        {"tabs as the indentation unit", "[a]\nx = 1\n[]\n", "[a]\n\tx = 1\n[]\n"},
        {"empty document", "\n\n  \n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lumox::FormatOptions options;
        // The label picks the options here, so a case whose label starts with "tabs" runs with tab
        // indentation.
        if (std::string(c.what).rfind("tabs", 0) == 0) options.indent = "\t";
        EXPECT_EQ(lumox::format_text(c.in, options), c.out);
    }
}

// The "[]" closes a section that was never opened.
TEST(Format, RefusesADocumentWithErrors) { EXPECT_THROW(lumox::format_text("x = 1\n[]\n"), lumox::Error); }

// The mark is cut off before parsing, so texts with and without it compare alike. The view points
// into `text`, which outlives the temporary tree.
std::string meaning_of(const std::string& text) {
    std::string_view body = text;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    return lumox_document::meaning(*lumox_detail::parse_borrowed({}, body));
}

TEST(Format, KeepsMeaningAndIsAFixedPointOnTheCorpus) {
    for (const auto& entry : fs::directory_iterator(kDocs)) {
        for (const std::string& text : {read(entry.path()), crlf(read(entry.path()))}) {
            SCOPED_TRACE(entry.path().filename().native() + (text.find('\r') != std::string::npos ? " (CRLF)" : ""));
            const std::string once = lumox::format_text(text);
            EXPECT_EQ(meaning_of(once), meaning_of(text));
            EXPECT_EQ(lumox::format_text(once), once);
            // Triple-quoted values are kept as written, so a corpus document with a space before a
            // line end inside one would fail here.
            EXPECT_EQ(once.find(" \n"), std::string::npos);
            EXPECT_EQ(text.find("\r\n") != std::string::npos, once.find("\r\n") != std::string::npos);
        }
    }
}

}  // namespace
