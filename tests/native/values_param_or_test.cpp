// Node::param_or: the fallback stands in for an absent parameter only.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "lumox/parse.hpp"
#include "lumox/values.hpp"
#include "value_tree.hpp"

using namespace lumox;
using value_tree::error_of;

namespace {

const char* const document = R"([grid]
  cells = 40
  spans = '1 2; 3 4'
  label = 'coarse'
  ratio = 1.5x
  notes = '''free text'''
  origin = ${missing}
  [inner]
  []
[]
steps = ${grid/cells}
)";

TEST(ParamOr, AbsentGivesTheFallback) {
    auto root = parse_text(document);
    // Missing at the top, below an existing section, below a field, and a
    // path that starts right but goes on past its end.
    for (const char* path : {"threads", "grid/threads", "grid/cells/x", "grid/inner/depth", "solver/threads"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(root->param_or(path, 7L), 7);
        EXPECT_EQ(root->param_or(path, "none"), "none");
        EXPECT_EQ(root->param_or(path, std::vector<double>{0.5}), std::vector<double>{0.5});
        EXPECT_EQ(error_of([&] { root->param<long>(path); }), std::string("no parameter '") + path + "'");
    }
    // Relative to the node it is called on.
    EXPECT_EQ(root->find("grid")->param_or("steps", 3L), 3);
}

TEST(ParamOr, PresentIsReadAsTheFallbacksType) {
    auto root = parse_text(document);
    EXPECT_EQ(root->param_or("grid/cells", 7L), 40);
    EXPECT_EQ(root->param_or("steps", 7L), 40);  // brace expressions are expanded
    EXPECT_EQ(root->param_or<double>("grid/cells", 1), 40.0);
    EXPECT_EQ(root->param_or("grid/label", "none"), "coarse");
    EXPECT_EQ(root->param_or("grid/notes", std::string()), "free text");
    EXPECT_EQ(root->param_or("grid/spans", std::vector<std::vector<long>>{}),
              (std::vector<std::vector<long>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(root->find("grid/cells")->param_or("", 7L), 40);  // the empty path is the node itself

    static_assert(std::is_same<decltype(root->param_or("x", "text")), std::string>::value);
    static_assert(std::is_same<decltype(root->param_or("x", 1.0f)), float>::value);
    static_assert(std::is_same<decltype(root->param_or<long>("x", 1)), long>::value);
}

TEST(ParamOr, PresentButBadStillThrows) {
    auto root = parse_text(document);
    struct Case {
        const char* path;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"grid/label", "'coarse' is not a valid integer"},
        {"grid/ratio", "'1.5x' is not a valid integer"},
        {"grid/notes", "verbatim (triple-quoted) field 'grid/notes' can only be read as a string via param_str()"},
        {"grid/origin", "brace expression: no parameter 'missing' found in tree"},
        {"grid/inner", "node has no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(error_of([&] { root->param_or(c.path, 7L); }), c.message);
        EXPECT_EQ(error_of([&] { root->param<long>(c.path); }), c.message);
    }
    // A table element that does not convert fails the whole read.
    EXPECT_EQ(error_of([&] { root->param_or("grid/spans", std::vector<double>{}); }), "'2;' is not a valid number");
    // A type without a parser fails when the value is there, as param<T> does.
    EXPECT_NE(error_of([&] { root->param_or<long long>("grid/cells", 0); }).find("no parser registered"),
              std::string::npos);
}

}  // namespace
