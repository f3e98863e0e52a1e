// Typed reads of parameters from parsed document text.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lumox/brace.hpp"
#include "lumox/parse.hpp"
#include "lumox/values.hpp"
#include "value_tree.hpp"

using namespace lumox;
using value_tree::error_of;

namespace {

const char* const document = R"([s]
  p = 5
  flags = 'true false true'
[]
q = ${s/p}
r = ${p}
grid = '1 2; 3 4'
x = 'b z'
v = 'a ${x}'
y = 'b; z'
w = 'a ${y}'
raw = ${raw a b ${s/p}}
home = ${env LUMOX_DOC_HOME}
text = '''kept ${x} as written'''
name = "two words"
a = ${b}
b = ${a}
)";

// A reference puts in the other field's text before the result is split: v becomes 'a b z' and
// gives three elements, and w becomes 'a b; z', so the ';' that came from y starts a second row.
// raw joins its pieces without spaces, a, b and 5 giving "ab5".
TEST(DocumentValues, ReadsFromParsedText) {
    ::setenv("LUMOX_DOC_HOME", "/home/u", 1);
    auto root = parse_text(document);
    EXPECT_EQ(root->param<long>("q"), 5);
    EXPECT_EQ(root->find("s")->param<int>("p"), 5);
    EXPECT_EQ(root->param<std::vector<bool>>("s/flags"), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(root->param<std::vector<std::vector<long>>>("grid"), (std::vector<std::vector<long>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(root->param<std::vector<std::string>>("v"), (std::vector<std::string>{"a", "b", "z"}));
    EXPECT_EQ(root->param<std::vector<std::vector<std::string>>>("w"),
              (std::vector<std::vector<std::string>>{{"a", "b"}, {"z"}}));
    EXPECT_EQ(root->param<std::string>("raw"), "ab5");
    EXPECT_EQ(root->param<std::string>("home"), "/home/u");
    EXPECT_EQ(root->param<std::string>("text"), "kept ${x} as written");
    EXPECT_EQ(root->param<std::string>("name"), "two words");
    EXPECT_EQ(root->param<std::vector<std::string>>("name"), (std::vector<std::string>{"two", "words"}));
}

// Parsing accepts the whole document; each error comes from the typed read. r fails because p
// exists only inside s, not at the root where r stands.
TEST(DocumentValues, FailuresCarryTheFieldsPlace) {
    auto root = parse_text(document);
    EXPECT_EQ(error_of([&] { root->param<long>("r"); }), "brace expression: no parameter 'p' found in tree");
    // A flat list is split at spaces only, so the second piece of '1 2; 3 4' is "2;", which is no
    // integer.
    EXPECT_EQ(error_of([&] { root->param<std::vector<long>>("grid"); }), "'2;' is not a valid integer");
    EXPECT_EQ(error_of([&] { root->param<long>("text"); }),
              "verbatim (triple-quoted) field 'text' can only be read as a string via param_str()");
    EXPECT_EQ(error_of([&] { root->param<long>("a"); }),
              "brace expression: reference cycle: 'a' depends on its own value");
    // Text parsed from a string has no file name, so the place is only in the message's fields.
    try {
        root->param<double>("x");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.messages()[0].message, "'b z' is not a valid number");
        EXPECT_EQ(e.messages()[0].line, 8);
        EXPECT_EQ(e.messages()[0].column, 1);
    }
    try {
        root->param<long>("a");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.messages()[0].line, 17);  // b's reference closes the cycle
    }
}

}  // namespace
