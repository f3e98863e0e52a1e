// The grammar and tree building: syntax-error messages and the trees that
// sections, fields, arrays, comments, blank lines and includes make.
#include "parse_util.hpp"

namespace {

using parse_test::run;
using V = std::vector<std::string>;

TEST(Grammar, SyntaxErrors) {
    struct Case {
        const char* input;
        V want;
    } cases[] = {
        // A token that cannot start an item at the top level.
        {"[]", {"1:1 syntax error, unexpected [], expecting end of file"}},
        {"x = 1\n[]", {"2:1 syntax error, unexpected [], expecting end of file"}},
        // The top level is completed (duplicates reported) before the error.
        {"x = 1\nx = 2\n[]\n?",
         {"2:1 duplicate field 'x': use ':=' to override", "3:1 syntax error, unexpected [], expecting end of file"}},
        // Inside a section body only the end of the input can be unexpected.
        {"[a]\nx = 1\n", {"2:6 syntax error, unexpected end of file"}},
        {"[ ]", {"1:3 syntax error, unexpected ']', expecting section path"}},
        {"[a b]", {"1:4 syntax error, unexpected section path, expecting ']'"}},
        {"[a\nx = 1\n[]", {"1:3 newline in section header", "2:1 syntax error, unexpected identifier, expecting ']'"}},
        {"x\ny = 1", {"2:1 syntax error, unexpected identifier, expecting = or :="}},
        {"x\n", {"1:2 syntax error, unexpected end of file, expecting = or :="}},
        {"x = foo bar\n", {"1:12 syntax error, unexpected end of file, expecting = or :="}},
        {"x =\ny = 1", {"2:1 syntax error, unexpected identifier"}},
        {"x = ';'", {"1:6 syntax error, unexpected ;"}},
        {"x = '1;;2'",
         {"1:8 syntax error, unexpected ;, expecting integer or floating-point number or array element or brace "
          "expression"}},
        {"x = '1;'",
         {"1:8 syntax error, unexpected \"'\", expecting integer or floating-point number or array element or brace "
          "expression"}},
        {"x = '1\n", {"1:7 syntax error, unexpected end of file, expecting \"'\" or ;"}},
        {"!include\nx = 1", {"2:1 syntax error, unexpected identifier, expecting include path"}},
        {"x = '''open", {"1:8 syntax error, unexpected end of file"}},
        // Lexical errors before the syntax error stay; none are read after it.
        {"?\n[]\n?", {"1:1 unexpected character '?'", "2:1 syntax error, unexpected [], expecting end of file"}},
        // Lexical errors alone fail the parse too.
        {"x = 1 $", {"1:7 unexpected character '$'"}},
    };
    for (const auto& c : cases) {
        auto o = run(c.input);
        EXPECT_FALSE(o.ok) << c.input;
        EXPECT_EQ(o.messages, c.want) << c.input;
    }
}

TEST(Grammar, Trees) {
    struct Case {
        const char* input;
        const char* want;
    } cases[] = {
        {"a = 1\nb = '1 2; 3'\nc := \"\"\"t\"\"\"\n# c\n\n", "F a=1 1:1\nF b='1 2; 3' 2:1\nF! c=t 3:1\nC # c 4:1\nB\n"},
        // The verbatim flag belongs to one field only.
        {"a = '''x'''\nb = x", "F! a=x 1:1\nF b=x 2:1\n"},
        // Array texts: separators kept inside rows, dropped at row edges.
        {"x = ' 1  2\n 3 ;  a\t${b}c ' ", "F x='1  2\n 3; a\t${b}c' 1:1\n"},
        {"x = ''\ny = \"\"\nz = \"1;2\"", "F x='' 1:1\nF y='' 2:1\nF z='1; 2' 3:1\n"},
        {"x = 1.5 # note\n  y = -2", "F x=1.5 1:1\nC # note 1:9\nF y=-2 2:3\n"},
        // Sections, slash paths and implicit sections, at the header's place.
        {"[a]\n  [b/c]\n    x = 1\n  []\n[]", "S a 1:1\n  S* b 2:3\n    S c 2:3\n      F x=1 3:5\n"},
        {" /a//x/ = 1", "S* a 1:2\n  F x=1 1:2\n"},
        {"[./a]\n[]", "S* . 1:1\n  S a 1:1\n"},
        {"[a]\n[]\n\n[b]\n# in b\n[]", "S a 1:1\nB\nS b 4:1\n  C # in b 5:1\n"},
        {"!include  sub/x.i  \n[s]\n!include y.i\n[]", "I sub/x.i 1:1\nS s 2:1\n  I y.i 3:1\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto o = run(c.input);
        EXPECT_TRUE(o.ok) << c.input;
        EXPECT_EQ(o.messages, V{}) << c.input;
        EXPECT_EQ(o.tree, c.want) << c.input;
    }
}

TEST(Grammar, ArrayText) {
    // Elements are slices of one input; the spacing between two elements of
    // a row is kept as it stands.
    const std::string input = "1  2;${a}\n b";
    lumox_detail::ArrayText a;
    a.element(std::string_view(input).substr(0, 1));
    a.element(std::string_view(input).substr(3, 1));
    a.end_row();
    a.element(std::string_view(input).substr(5, 4));
    a.element(std::string_view(input).substr(11, 1));
    EXPECT_EQ(a.finish(), "'1  2; ${a}\n b'");
    EXPECT_EQ(lumox_detail::ArrayText().finish(), "''");
}

TEST(Grammar, LocationsCarryTheFileButTheRootHasNone) {
    lumox_detail::ParseDriver d("dir/f.i", "[a]\nx = 1\n[]\n# c");
    ASSERT_TRUE(d.parse());
    auto root = d.take_root();
    EXPECT_EQ(root->file_location(), ":0:0");
    EXPECT_EQ(root->child(0)->file_location(), "dir/f.i:1:1");
    EXPECT_EQ(root->child(0)->child(0)->file_location(), "dir/f.i:2:1");
    EXPECT_EQ(root->child(1)->file_location(), "dir/f.i:4:1");
    // One shared file name for every node of the parse.
    EXPECT_EQ(root->child(0)->filename_shared(), root->child(1)->filename_shared());

    lumox_detail::ParseDriver bad("dir/f.i", "x = 1\n?");
    EXPECT_FALSE(bad.parse());
    ASSERT_EQ(bad.errors().size(), 1u);
    EXPECT_EQ(bad.errors()[0].str(), "dir/f.i:2:1: unexpected character '?'");
}

TEST(Grammar, InputLimit) {
    lumox_detail::ParseDriver d("f.i", "x = 12345");
    d.set_input_limit(8);
    EXPECT_FALSE(d.parse());
    ASSERT_EQ(d.errors().size(), 1u);
    EXPECT_EQ(d.errors()[0].str(), "f.i: input too large: 9 bytes (at most 8 bytes can be parsed)");

    lumox_detail::ParseDriver fits("f.i", "x = 1234");
    fits.set_input_limit(8);
    EXPECT_TRUE(fits.parse());
}

// Nesting depth is limited only by memory.
TEST(Grammar, DeepNesting) {
    const int depth = 200000;
    std::string text;
    text.reserve(depth * 8);
    for (int i = 0; i < depth; ++i) text += "[a]\n";
    text += "x = 1\n";
    for (int i = 0; i < depth; ++i) text += "[]\n";
    lumox_detail::ParseDriver d("", text);
    ASSERT_TRUE(d.parse());
    auto root = d.take_root();
    const lumox::Node* n = root.get();
    int levels = 0;
    while (n->child_count() == 1 && n->child(0)->type() == lumox::NodeType::Section) {
        n = n->child(0);
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    ASSERT_EQ(n->child_count(), 1u);
    EXPECT_EQ(n->child(0)->fullpath().size(), 2u * depth + 1);

    // Unclosed: the syntax error unwinds the whole stack.
    lumox_detail::ParseDriver open("", text.substr(0, depth * 4));
    EXPECT_FALSE(open.parse());
    ASSERT_EQ(open.errors().size(), 1u);
    EXPECT_EQ(open.errors()[0].message, "syntax error, unexpected end of file");
}

// Any bytes at all end in a tree or in messages.
TEST(Grammar, ArbitraryBytes) {
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    const std::string alphabet = "[]=:'\"#$ {}\\;\n\r\tab1.!/";
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        std::size_t len = next() % 40;
        for (std::size_t i = 0; i < len; ++i) {
            unsigned r = next();
            text.push_back(r < 200 ? alphabet[r % alphabet.size()] : static_cast<char>(r));
        }
        lumox_detail::ParseDriver d("", text);
        bool ok = d.parse();
        EXPECT_EQ(ok, d.errors().empty()) << text;
        if (ok) {
            EXPECT_NE(d.take_root(), nullptr);
        }
    }
}

}  // namespace
