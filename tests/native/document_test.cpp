// Lossless documents: the text comes back byte for byte, items know their
// spans, and edits change only what they touch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lumox/document.hpp"
#include "lumox/values.hpp"

namespace {

namespace fs = std::filesystem;
using lumox::Document;
using lumox::ItemKind;

const fs::path kDocs = fs::path(__FILE__).parent_path() / "documents";

// Read as bytes, because the tests compare whole texts, line ends included.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Meant for '\n'-only input, which the corpus files must therefore be.
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(Document, TextComesBackByteForByte) {
    // These cover what a rebuilt text would easily lose: a missing final line end, the byte order
    // mark, mixed tabs and spaces, items sharing a line, and a reference nested in another.
    const std::vector<std::string> texts = {
        "",
        "x = 1",
        "x = 1\n",
        "\xEF\xBB\xBFx = 1\n",
        "x=1\r\ny =\t'1 2;\r\n 3 4'\r\n# c\r\n",
        "\t[a]   # header\n\t\tx := '''one\n  two'''\n\t[]\n\n\n",
        "!include  other.i  # later\n",
        "a = 1 b = 2 [s] c = ${x ${y}}z [] # end",
    };
    for (const auto& t : texts) EXPECT_EQ(Document(t).text(), t) << t;
    for (const char* name : {"furnace.i", "arena.i"}) {
        const std::string t = read(kDocs / name);
        EXPECT_EQ(Document(t).text(), t);
        EXPECT_EQ(Document(crlf(t)).text(), crlf(t));
    }
}

TEST(Document, RefusesWhatDoesNotParse) {
    try {
        Document("x = 1\nx = 2\n");
        FAIL() << "no error";
    } catch (const lumox::Error& e) {
        ASSERT_EQ(e.messages().size(), 1u);
        EXPECT_EQ(e.messages()[0].line, 2);
        EXPECT_EQ(e.messages()[0].message, "duplicate field 'x': use ':=' to override");
    }
    // A section left open at the end of the text is an error as well.
    EXPECT_THROW(Document("[a]\n"), lumox::Error);
}

TEST(Document, ItemsKnowTheirSpansAndLines) {
    const Document d("# top\n[a]  # h\n  x := '1 2' # eol\n  !include b.i\n[]\n\ny = '''v'''\n");
    const auto& items = d.items();
    // Fatal on purpose: the loop and the checks after it index `items` up to 7.
    ASSERT_EQ(items.size(), 8u);
    struct Expect {
        ItemKind kind;
        int line, column, depth;
        std::string name, value;
    };
    const std::vector<Expect> want = {
        {ItemKind::Comment, 1, 1, 0, "# top", ""}, {ItemKind::Section, 2, 1, 0, "a", "[]"},
        {ItemKind::Comment, 2, 6, 1, "# h", ""},   {ItemKind::Field, 3, 3, 1, "x", "'1 2'"},
        {ItemKind::Comment, 3, 14, 1, "# eol", ""}, {ItemKind::Include, 4, 3, 1, "b.i", ""},
        {ItemKind::Blank, 5, 3, 0, "", ""},        {ItemKind::Field, 7, 1, 0, "y", "'''v'''"},
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i].kind, want[i].kind);
        EXPECT_EQ(items[i].line, want[i].line);
        EXPECT_EQ(items[i].column, want[i].column);
        EXPECT_EQ(items[i].depth, want[i].depth);
        if (items[i].kind != ItemKind::Blank) {
            EXPECT_EQ(d.slice(items[i].name), want[i].name);
        }
        // An empty `value` in the table means it is not checked, not that the item's value must be
        // empty.
        if (!want[i].value.empty()) {
            EXPECT_EQ(d.slice(items[i].value), want[i].value);
        }
    }
    // A section's span runs from its header through its closing "[]", with everything between
    // them.
    EXPECT_EQ(d.slice(items[1].span), "[a]  # h\n  x := '1 2' # eol\n  !include b.i\n[]");
    EXPECT_EQ(d.slice(items[3].op), ":=");
    EXPECT_TRUE(items[3].is_override);
    EXPECT_TRUE(items[4].end_of_line);
    EXPECT_FALSE(items[0].end_of_line);
    EXPECT_TRUE(items[7].verbatim);
    // `parent` and `last` are indices into `items`. The section is item 1 and holds items 2 to 5,
    // so `last` is 6, one past its final item.
    EXPECT_EQ(items[3].parent, 1);
    EXPECT_EQ(items[1].last, 6u);
}

// One edit on a document: the text expected after it.
struct EditCase {
    const char* what;
    std::string before;
    // Applied to a fresh document made from `before`; it may make several edits in a row.
    std::function<void(Document&)> edit;
    std::string after;
};

TEST(Document, EditsTouchOnlyWhatTheyChange) {
    // Some results are easy to misread. Setting x in "x = '1'y = 2" to 5 has to add a space, or
    // the unquoted value would run into "y". A line end inside a new value stays '\n' even in a
    // CRLF document, but an added line ends like its siblings, here "\r\n", though the closing
    // line ends in '\n'. When a field is assigned twice, `set` changes the last assignment, while
    // `remove` and `rename` act on all of them. Removing "a/b" drops its whole block, yet "a"
    // lives on through "a/y".
    const std::vector<EditCase> cases = {
        {"set keeps operator and comment", "a = 1\nx := 5   # tuned\nb = 2\n",
         [](Document& d) { d.set("x", "7"); }, "a = 1\nx := 7   # tuned\nb = 2\n"},
        {"set quotes what needs it", "[s]\n  x = 1\n[]\n", [](Document& d) { d.set("s/x", "two words"); },
         "[s]\n  x = 'two words'\n[]\n"},
        {"set a text with both quotes", "x = 1\n", [](Document& d) { d.set("x", "it's \"so\""); },
         "x = '''it's \"so\"'''\n"},
        {"set a line end in CRLF", "x = 1\r\ny = 2\r\n", [](Document& d) { d.set("y", "a\nb"); },
         "x = 1\r\ny = '''a\nb'''\r\n"},
        {"set a table", "t = 0 # rows\n",
         [](Document& d) { d.set("t", std::vector<std::vector<std::string>>{{"1", "2"}, {"3", "4"}}); },
         "t = '1 2; 3 4' # rows\n"},
        {"set the overriding field", "x = 1\nx := 2\n", [](Document& d) { d.set("x", "3"); }, "x = 1\nx := 3\n"},
        {"set keeps the next item apart", "x = '1'y = 2\n", [](Document& d) { d.set("x", "5"); },
         "x = 5 y = 2\n"},
        {"set adds a missing field", "[s]\n\tx = 1\n[]\n", [](Document& d) { d.set("s/y", "2"); },
         "[s]\n\tx = 1\n\ty = 2\n[]\n"},
        {"add into an implicit section", "s/x = 1\n", [](Document& d) { d.add_field("s", "y", "2"); },
         "s/x = 1\ns/y = 2\n"},
        {"add with the line end of its siblings", "[a]\r\n  x = 1\r\n[]\n",
         [](Document& d) { d.add_field("a", "y", "2"); },
         "[a]\r\n  x = 1\r\n  y = 2\r\n[]\n"},
        {"add a field at the top", "x = 1", [](Document& d) { d.add_field("", "y", "2"); }, "x = 1\ny = 2\n"},
        {"add a nested section", "[a]\n    x = 1\n[]\n", [](Document& d) { d.add_section("a/b"); },
         "[a]\n    x = 1\n    [b]\n    []\n[]\n"},
        {"add into a one-line block", "[a] x = 1 []\n", [](Document& d) { d.add_field("a", "y", "2"); },
         "[a] x = 1 \n  y = 2\n[]\n"},
        {"remove takes the end-of-line comment", "a = 1\nx = 2 # gone\n# stays\nb = 3\n",
         [](Document& d) { d.remove("x"); }, "a = 1\n# stays\nb = 3\n"},
        {"remove keeps the byte order mark", "\xEF\xBB\xBFx = 1\ny = 2\n", [](Document& d) { d.remove("x"); },
         "\xEF\xBB\xBFy = 2\n"},
        {"remove from a shared line", "a = 1 x = 2 b = 3\n", [](Document& d) { d.remove("x"); },
         "a = 1 b = 3\n"},
        {"remove a section with every part", "[s]\n  x = 1\n[]\nk = 0\ns/y = 2\n",
         [](Document& d) { d.remove("s"); }, "k = 0\n"},
        {"remove one of a header's sections", "[a/b]\n  x = 1\n[]\na/y = 2\n",
         [](Document& d) { d.remove("a/b"); }, "a/y = 2\n"},
        {"remove every line that set it", "x = 1\nx := 2\n[s]\n  y = 1\n[]\ns/y := 3\n",
         [](Document& d) { d.remove("x"); d.remove("s/y"); }, "[s]\n[]\n"},
        {"rename every line that set it", "x = 1\nx := 2 # c\n", [](Document& d) { d.rename("x", "y"); },
         "y = 1\ny := 2 # c\n"},
        {"rename a field", "[s]\n  x = 1 # c\n[]\n", [](Document& d) { d.rename("s/x", "y"); },
         "[s]\n  y = 1 # c\n[]\n"},
        {"rename a section and its implicit parts", "[s]\n  x = 1\n[]\ns/y = 2\n[s/t]\n[]\n",
         [](Document& d) { d.rename("s", "u"); }, "[u]\n  x = 1\n[]\nu/y = 2\n[u/t]\n[]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Document d(c.before);
        c.edit(d);
        EXPECT_EQ(d.text(), c.after);
    }
}

TEST(Document, EditsThatCannotBeMadeChangeNothing) {
    const std::string text = "x = 1\n[s]\n  y = 2\n[]\n";
    // The first value contains both kinds of triple quote, so neither can enclose it. The element
    // "a b" would read back as two elements. In the last case the first rename must be the one
    // that throws: had it gone through, the text would differ or nothing would be thrown.
    const std::vector<std::pair<const char*, std::function<void(Document&)>>> cases = {
        {"no quoting holds it", [](Document& d) { d.set("x", "'''\"\"\"'"); }},
        {"a list element with a space", [](Document& d) { d.set("x", std::vector<std::string>{"a b"}); }},
        {"a table with an empty row", [](Document& d) {
             d.set("x", std::vector<std::vector<std::string>>{{"1"}, {}});
         }},
        {"set on a section", [](Document& d) { d.set("s", "1"); }},
        {"add an existing field", [](Document& d) { d.add_field("s", "y", "3"); }},
        {"add under a field", [](Document& d) { d.add_field("x", "y", "3"); }},
        {"invalid field name", [](Document& d) { d.add_field("", "a b", "3"); }},
        {"remove what is not there", [](Document& d) { d.remove("s/z"); }},
        {"rename onto an existing name", [](Document& d) { d.rename("s", "x"); d.rename("x", "s"); }},
    };
    for (const auto& [what, edit] : cases) {
        SCOPED_TRACE(what);
        Document d(text);
        EXPECT_THROW(edit(d), lumox::Error);
        // A refused edit has to leave the text as it was, not half changed.
        EXPECT_EQ(d.text(), text);
    }
}

TEST(Document, EditsReadBackThroughTheTree) {
    // The path goes in along with the text so that the included file is found beside it; the error
    // checked below names that file by its full path.
    Document d(read(kDocs / "furnace.i"), kDocs / "furnace.i");
    d.set("grid/cells", "64");
    d.set("run/steps", "1000");
    d.set("grid/split", std::vector<std::vector<std::string>>{{"1", "2"}, {"3", "4"}});
    d.add_field("faces/hot", "emissivity", "0.8");
    // The tree is asked for again after the edits, so these reads show the new values without a
    // save or a reload.
    EXPECT_EQ(d.tree().param<long>("grid/cells"), 64);
    EXPECT_EQ(d.tree().param<long>("run/steps"), 1000);
    EXPECT_EQ(d.tree().param<double>("faces/hot/emissivity"), 0.8);
    // The extra parentheses keep the commas in the template arguments and braces from splitting
    // the macro's arguments.
    EXPECT_EQ((d.tree().param<std::vector<std::vector<long>>>("grid/split")),
              (std::vector<std::vector<long>>{{1, 2}, {3, 4}}));
    // Lines no edit touched are the same bytes.
    EXPECT_NE(d.text().find("run/steps := 1000   # longer run for the report\n"), std::string::npos);
    EXPECT_NE(d.text().find("  # cells per layer, one row per face\n"), std::string::npos);
    // Reads see the included file; its fields are edited in its own document.
    EXPECT_EQ(d.tree().param<double>("materials/brick/conductivity"), 1.2);
    try {
        // The field can be read through this tree, but its text is in the other file, so the edit
        // is refused and the message says where the field lives.
        d.set("materials/brick/conductivity", "1.5");
        FAIL() << "no error";
    } catch (const lumox::Error& e) {
        EXPECT_NE(std::string(e.what()).find("included file '" + (kDocs / "furnace_materials.i").native() + "'"),
                  std::string::npos)
            << e.what();
    }
}

TEST(Document, SaveReplacesTheFileWhole) {
    // The process id keeps test processes running at the same time apart. The directory must hold
    // nothing else, as its entries are counted below.
    const fs::path dir = fs::temp_directory_path() / ("lumox-doc-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "a.i";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(file) << "x = 1 # keep\n";
    Document d = Document::load(file);
    d.set("x", "2");
    // Without an argument, `save` writes to the path the document was loaded from.
    d.save();
    EXPECT_EQ(read(file), "x = 2 # keep\n");
    d.save(dir / "b.i");
    EXPECT_EQ(read(dir / "b.i"), "x = 2 # keep\n");
    // Just a.i and b.i; a leftover temporary would make it three.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);  // no temporary left
    // Three failures: a document made from text alone has no path to save to, a missing directory
    // is not created, and a file that does not exist cannot be loaded.
    EXPECT_THROW(Document("x = 1\n").save(), lumox::Error);
    EXPECT_THROW(d.save(dir / "missing" / "c.i"), lumox::Error);
    EXPECT_THROW(Document::load(dir / "none.i"), lumox::Error);
    // The checks above are EXPECTs, which carry on after a failure, so this cleanup is still
    // reached.
    fs::remove_all(dir);
}

}  // namespace
