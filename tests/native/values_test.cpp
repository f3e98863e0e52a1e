// Scalar conversions, lists and tables, the type registry and param<T>.
#include "lumox/values.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "value_tree.hpp"

using namespace lumox;
using value_tree::error_of;

namespace {

// One conversion case: the text, and either the expected value or the whole
// expected message.
template <typename T>
struct Case {
    std::string text;
    // Not looked at when a message is expected; failing rows just put 0 or false here.
    T value;
    std::string message;  // empty: the conversion succeeds with `value`
};

// Values are compared exactly, with no tolerance even for float and double, so an expected value
// must be the very one the conversion rounds to. Callers name T because it cannot be deduced from
// a nested braced list.
template <typename T, typename Convert>
void check_cases(const std::vector<Case<T>>& cases, Convert convert) {
    for (const auto& c : cases) {
        SCOPED_TRACE("text: [" + c.text + "]");
        if (c.message.empty()) {
            T got{};
            // A throw here leaves check_cases and skips the rows after it, but not the rest of the
            // calling test: in Narrowing, a failing int row still lets the unsigned tables run.
            ASSERT_NO_THROW(got = convert(c.text));
            // NaN differs from itself, so EXPECT_EQ would fail on a correct result. The constexpr
            // test keeps std::isnan out of the bool and integer instantiations.
            if constexpr (std::is_floating_point<T>::value) {
                if (std::isnan(c.value)) {
                    EXPECT_TRUE(std::isnan(got));
                    continue;
                }
            }
            EXPECT_EQ(got, c.value);
        } else {
            EXPECT_EQ(error_of([&] { convert(c.text); }), c.message);
        }
    }
}

// The two ends must be the same quote and two separate characters, so a lone ' stays. What lies
// between is not examined: 'a'b' gives a'b, and "'a'" loses just the double quotes.
TEST(StripOuterQuotes, RemovesExactlyOneMatchingPair) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"'abc'", "abc"},  {"\"abc\"", "abc"}, {"''", ""},          {"\"\"", ""},      {"'", "'"},
        {"\"", "\""},      {"'abc\"", "'abc\""}, {"\"'a'\"", "'a'"}, {"'a'b'", "a'b"}, {"abc", "abc"},
        {"", ""},          {"'abc", "'abc"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_outer_quotes(in), out) << in;
}

// One quote pair comes off, then the text must equal a word exactly, with no trimming and no other
// case. ''true'' fails because a pair is still left after stripping, and the message shows the
// text as passed, quotes included.
TEST(ParseBool, ExactWordsOnly) {
    const auto msg = [](const std::string& t) {
        return "'" + t + "' is not a boolean value (expected 'true' or 'false')";
    };
    check_cases<bool>(
        {
            {"true", true, ""}, {"false", false, ""}, {"'true'", true, ""}, {"\"false\"", false, ""},
            {"True", false, msg("True")}, {"TRUE", false, msg("TRUE")}, {" true", false, msg(" true")},
            {"true ", false, msg("true ")}, {"1", false, msg("1")}, {"yes", false, msg("yes")},
            {"", false, msg("")}, {"'true\"", false, msg("'true\"")}, {"''true''", false, msg("''true''")},
        },
        [](const std::string& t) { return parse_bool(t, nullptr); });
}

// Leading whitespace is skipped but trailing whitespace is an error. A leading zero does not mean
// octal, so 010 is 10, and 0x10 fails at the x. The limit rows need a 64-bit long.
TEST(ParseInt, Base10WholeTextIn64Bits) {
    const auto msg = [](const std::string& t) { return "'" + t + "' is not a valid integer"; };
    // The row with an embedded NUL is built with an explicit length, since a plain literal would
    // end at the NUL and test just "5". It fails because the whole length must be consumed, not
    // the text up to the first NUL.
    check_cases<long>(
        {
            {" 42", 42, ""},
            {"\t\n\v\f\r 5", 5, ""},
            {"+7", 7, ""},
            {"-7", -7, ""},
            {"010", 10, ""},
            {"'12'", 12, ""},
            {"\"-3\"", -3, ""},
            {"9223372036854775807", std::numeric_limits<long>::max(), ""},
            {"-9223372036854775808", std::numeric_limits<long>::min(), ""},
            {"9223372036854775808", 0, msg("9223372036854775808")},
            {"-9223372036854775809", 0, msg("-9223372036854775809")},
            {"42 ", 0, msg("42 ")},
            {"0x10", 0, msg("0x10")},
            {"1e3", 0, msg("1e3")},
            {"1.0", 0, msg("1.0")},
            {"", 0, msg("")},
            {"  ", 0, msg("  ")},
            {"+", 0, msg("+")},
            {"+-5", 0, msg("+-5")},
            {"abc", 0, msg("abc")},
            {"'x'", 0, "''x'' is not a valid integer"},
            {"''", 0, msg("''")},
            {std::string("5\0", 2), 0, msg(std::string("5\0", 2))},
        },
        [](const std::string& t) { return parse_int(t, nullptr); });
}

// Text left over after the number is an error: infinit starts with a readable inf and 1e with a
// readable 1, yet both fail. Values beyond double's range are refused at both ends, 1e400 and
// 1e-400, instead of becoming infinity or zero. In hex, 0X1.8P1 is 1.5 times 2, so 3.
TEST(ParseDouble, StrtodFormsWholeTextNoRangeError) {
    const auto msg = [](const std::string& t) { return "'" + t + "' is not a valid number"; };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    check_cases<double>(
        {
            {"1e3", 1000.0, ""},
            {"0x1p4", 16.0, ""},
            {"0X1.8P1", 3.0, ""},
            {"-inf", -inf, ""},
            {"INFINITY", inf, ""},
            {"NaN", nan, ""},
            {"1.5", 1.5, ""},
            {" 2.5", 2.5, ""},
            {"'2.5'", 2.5, ""},
            {".5", 0.5, ""},
            {"5.", 5.0, ""},
            {"+1E+2", 100.0, ""},
            {"1.5 ", 0, msg("1.5 ")},
            {"1,5", 0, msg("1,5")},
            {"1e400", 0, "'1e400' is not a valid number"},
            {"-1e400", 0, msg("-1e400")},
            {"1e-400", 0, msg("1e-400")},
            {"", 0, msg("")},
            {"abc", 0, msg("abc")},
            {"1e", 0, msg("1e")},
            {"infinit", 0, msg("infinit")},
            {"'1.5\"", 0, msg("'1.5\"")},
        },
        [](const std::string& t) { return parse_double(t, nullptr); });
}

// A text must first fit a double, which 1e400 does not; what fits is then rounded to float, so
// 1e39 becomes infinity and 1e-50 becomes zero without an error. Exactly halfway between the
// largest float and 2^128, round-to-even goes up, which yields infinity.
TEST(ParseFloat, RoundsToNearestWithoutRangeTest) {
    const float inf = std::numeric_limits<float>::infinity();
    check_cases<float>(
        {
            {"1.5", 1.5f, ""},
            {"1e39", inf, ""},
            {"-1e39", -inf, ""},
            {"1e-50", 0.0f, ""},
            // Just below halfway between the largest float and 2^128, and halfway.
            {"0x1.fffffefffp127", std::numeric_limits<float>::max(), ""},
            {"0x1.ffffffp127", inf, ""},
            {"1e400", 0, "'1e400' is not a valid number"},
        },
        [](const std::string& t) { return parse_float(t, nullptr); });
}

// The text has to be an integer before the target's range matters, so abc gets the plain integer
// message whatever the type. A negative value for an unsigned type is reported apart from one that
// is too large.
TEST(Narrowing, RegistryParsersForIntUnsignedAndSize) {
    const std::string invalid = "'abc' is not a valid integer";
    check_cases<int>(
        {
            {"2147483647", 2147483647, ""},
            {"-2147483648", -2147483647 - 1, ""},
            {"2147483648", 0, "'2147483648' overflows int"},
            {"-2147483649", 0, "'-2147483649' overflows int"},
            {"abc", 0, invalid},
        },
        [](const std::string& t) { return TypeRegistry::parse<int>(t, nullptr); });
    check_cases<unsigned int>(
        {
            {"4294967295", 4294967295u, ""},
            {"0", 0u, ""},
            {"4294967296", 0, "'4294967296' overflows unsigned int"},
            {"-1", 0, "'-1' cannot be read as unsigned int (value is negative)"},
            {"abc", 0, invalid},
        },
        [](const std::string& t) { return TypeRegistry::parse<unsigned int>(t, nullptr); });
    // The message says size_t although unsigned long is asked for. The registry looks parsers up
    // by typeid, so this holds where the two are one type.
    check_cases<unsigned long>(
        {
            {"9223372036854775807", 9223372036854775807ul, ""},
            {"-1", 0, "'-1' cannot be read as size_t (value is negative)"},
            {"abc", 0, invalid},
        },
        [](const std::string& t) { return TypeRegistry::parse<unsigned long>(t, nullptr); });
}

// The location comes from the node, but the quoted text comes from the argument and not from the
// node's value: the last check quotes -1 though the field holds abc.
TEST(Conversions, ErrorsAreLocatedAtTheContextNode) {
    Field f("x", "abc", false);
    f._set_location("f.i", 3, 4);
    try {
        parse_int("abc", &f);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "f.i:3:4: 'abc' is not a valid integer");
        ASSERT_EQ(e.messages().size(), 1u);
        EXPECT_EQ(e.messages()[0].filename, "f.i");
        EXPECT_EQ(e.messages()[0].line, 3);
        EXPECT_EQ(e.messages()[0].column, 4);
    }
    EXPECT_EQ(error_of([&] { TypeRegistry::parse<unsigned int>("-1", &f); }),
              "f.i:3:4: '-1' cannot be read as unsigned int (value is negative)");
}

// A host program may switch to a locale whose decimal point is a comma; the
// conversions must read exactly as before.
TEST(Conversions, IgnoreTheProcessLocale) {
    // Copied to a string because later setlocale calls may overwrite the buffer that the returned
    // pointer refers to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8"}) {
        // setlocale returns null and changes nothing when a name is not installed. The decimal
        // point is checked as well, since success alone does not prove that the locale uses a
        // comma.
        if (std::setlocale(LC_ALL, name) && *std::localeconv()->decimal_point == ',') {
            comma = name;
            break;
        }
    }
    // The loop may have left a locale without a comma in force, so the old one is put back before
    // GTEST_SKIP returns from the test.
    if (!comma) {
        std::setlocale(LC_ALL, saved.c_str());
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    EXPECT_EQ(parse_double("1.5", nullptr), 1.5);
    EXPECT_EQ(parse_float("'2.25'", nullptr), 2.25f);
    EXPECT_EQ(error_of([] { parse_double("1,5", nullptr); }), "'1,5' is not a valid number");
    EXPECT_EQ(parse_int(" -12", nullptr), -12);
    // The locale belongs to the whole process, so tests run later would otherwise inherit the
    // comma.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(AssertNotVerbatim, RefusesOnlyVerbatimFields) {
    // The third member marks an entry verbatim, and the n-th entry is located at t.i:n:1. The
    // expected message names the field by its full path a/b, not by its own name b.
    auto root = value_tree::make({{"a/b", "x ${y}", true}, {"c", "1"}});
    EXPECT_EQ(error_of([&] { Node::_assert_not_verbatim(root->find("a/b")); }),
              "t.i:1:1: verbatim (triple-quoted) field 'a/b' can only be read as a string via param_str()");
    EXPECT_NO_THROW(Node::_assert_not_verbatim(root->find("c")));
    EXPECT_NO_THROW(Node::_assert_not_verbatim(root->find("a")));
    EXPECT_NO_THROW(Node::_assert_not_verbatim(nullptr));
}

// Both readers take off the outer quotes and split on whitespace, but just the row reader treats ;
// as a separator. For '1 2; 3 4' the token list keeps "2;" whole, while the row list ends a row
// there. Empty rows are dropped, so 1;;2 gives two rows. Inner quotes do not group: 'a b' inside a
// value becomes two tokens.
TEST(Lists, TokensAndRowsOfStoredValues) {
    using Tokens = std::vector<std::string>;
    using Rows = std::vector<Tokens>;
    struct ListCase {
        std::string stored;
        Tokens tokens;
        Rows rows;
    };
    const std::vector<ListCase> cases = {
        {"'1 2 3'", {"1", "2", "3"}, {{"1", "2", "3"}}},
        {"'1 2; 3 4'", {"1", "2;", "3", "4"}, {{"1", "2"}, {"3", "4"}}},
        {"''", {}, {}},
        {"'   '", {}, {}},
        {"'1 2;'", {"1", "2;"}, {{"1", "2"}}},
        {"'; ;1'", {";", ";1"}, {{"1"}}},
        {"'1;;2'", {"1;;2"}, {{"1"}, {"2"}}},
        {"5", {"5"}, {{"5"}}},
        {"\"a b\"", {"a", "b"}, {{"a", "b"}}},
        {"'a\tb\nc\r\vd\fe'", {"a", "b", "c", "d", "e"}, {{"a", "b", "c", "d", "e"}}},
        {"'x 'a b' z'", {"x", "'a", "b'", "z"}, {{"x", "'a", "b'", "z"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stored: [" + c.stored + "]");
        Field f("v", c.stored, false);
        EXPECT_EQ(Node::_token_list(&f), c.tokens);
        EXPECT_EQ(Node::_row_list(&f), c.rows);
    }
}

// x is stored with quotes, yet v splits into a, b and z: the quotes go when the value is inserted,
// and the blank inside it still separates. In w the inserted ; ends a row the same way, so a b; z
// gives {a, b} and {z}.
TEST(Lists, ExpandBeforeSplitting) {
    auto root = value_tree::make({{"x", "'b z'"}, {"y", "b; z"}, {"v", "'a ${x}'"}, {"w", "'a ${y}'"}});
    EXPECT_EQ(Node::_token_list(root->find("v")), (std::vector<std::string>{"a", "b", "z"}));
    EXPECT_EQ(Node::_row_list(root->find("w")), (std::vector<std::vector<std::string>>{{"a", "b"}, {"z"}}));
}

TEST(Lists, NodeWithoutValue) {
    auto root = value_tree::make({{"s/x", "1"}});
    Node* s = root->find("s");
    s->_set_location("t.i", 7, 2);
    EXPECT_EQ(error_of([&] { Node::_token_list(s); }), "t.i:7:2: node has no value");
    EXPECT_EQ(error_of([&] { Node::_row_list(s); }), "t.i:7:2: node has no value");
    EXPECT_EQ(error_of([] { Node::_token_list(nullptr); }), "node has no value");
    EXPECT_EQ(error_of([] { Node::_row_list(nullptr); }), "node has no value");
}

// ---- registry -------------------------------------------------------------

struct Point {
    long x = 0;
    long y = 0;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

// Must stay without a parser: registrations last for the process, and the test of the
// missing-parser report depends on it.
struct Unregistered {};
struct WrongResult {};
struct TextOnly {
    std::string text;
};

// register_parser throws on a repeat, and tests may run alone or in any order. So the tests that
// need this parser call the function themselves, and the static initialiser registers it once per
// process.
void register_point() {
    static const bool once = [] {
        TypeRegistry::register_parser<Point>([](const std::string& text, const Node* ctx) {
            // The two failures take different routes: this Error reaches the caller unchanged,
            // while the invalid_argument below is wrapped in the registry's parse report.
            if (text == "error") throw Error("point parser refused", ctx);
            const auto comma = text.find(',');
            if (comma == std::string::npos) throw std::invalid_argument("expected 'x,y'");
            // For 1,2 the comma is at index 1, so the parts are "1" and "2". A comma does not
            // separate list elements, which is what lets a point be one element.
            return Point{parse_int(text.substr(0, comma), ctx), parse_int(text.substr(comma + 1), ctx)};
        });
        return true;
    }();
    (void)once;
}

TEST(Registry, BuiltInsAreThereFromTheStart) {
    EXPECT_EQ(TypeRegistry::parse<int>("7", nullptr), 7);
    EXPECT_EQ(TypeRegistry::parse<long>("'-7'", nullptr), -7);
    EXPECT_EQ(TypeRegistry::parse<bool>("true", nullptr), true);
    EXPECT_EQ(TypeRegistry::parse<double>("0.5", nullptr), 0.5);
    EXPECT_EQ(TypeRegistry::parse<float>("0.25", nullptr), 0.25f);
    // The registry's string parser returns the text untouched, quotes included; a read through
    // param<std::string> has them removed.
    EXPECT_EQ(TypeRegistry::parse<std::string>("'as is'", nullptr), "'as is'");
    EXPECT_EQ(error_of([] { TypeRegistry::parse<unsigned long>("-1", nullptr); }),
              "'-1' cannot be read as size_t (value is negative)");
}

TEST(Registry, RefusesASecondRegistration) {
    const std::string name = typeid(double).name();
    EXPECT_EQ(error_of([] { TypeRegistry::register_parser<double>([](const std::string&) { return 0.0; }); }),
              "lumox::TypeRegistry: type '" + name + "' is already registered (built-in types cannot be re-registered).");
    // The refused parser would have returned 0.0, so 2.5 shows that the first one is still in
    // place.
    EXPECT_EQ(TypeRegistry::parse<double>("2.5", nullptr), 2.5);

    register_point();
    EXPECT_EQ(error_of([] { TypeRegistry::register_parser<Point>([](const std::string&) { return Point{}; }); }),
              "lumox::TypeRegistry: type '" + std::string(typeid(Point).name()) +
                  "' is already registered (built-in types cannot be re-registered).");
}

TEST(Registry, UnregisteredTypeIsReportedWithoutLocation) {
    Field f("u", "1", false);
    f._set_location("t.i", 1, 1);
    try {
        TypeRegistry::parse<Unregistered>("1", &f);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "lumox::TypeRegistry: no parser registered for type '" +
                                             std::string(typeid(Unregistered).name()) +
                                             "'. Call lumox::TypeRegistry::register_parser<T>() before using param<T>().");
        EXPECT_EQ(e.messages()[0].line, 0);
    }
    // An empty list converts nothing, so it needs no parser.
    auto root = value_tree::make({{"empty", "''"}, {"one", "1"}});
    EXPECT_TRUE(root->param<std::vector<Unregistered>>("empty").empty());
    EXPECT_NE(error_of([&] { root->param<std::vector<Unregistered>>("one"); }), "no error");
}

TEST(Registry, ParserReturningAnotherTypeThrowsBadAnyCast) {
    // Put straight into the store, under WrongResult's key but with an int inside the std::any.
    // The cast back to WrongResult then fails, and bad_any_cast reaches the caller instead of a
    // parse report. emplace leaves an existing entry alone, so a repeated run changes nothing.
    TypeRegistry::_store().emplace(std::type_index(typeid(WrongResult)),
                                   [](const std::string&, const Node*) { return std::any(1); });
    EXPECT_THROW(TypeRegistry::parse<WrongResult>("x", nullptr), std::bad_any_cast);
}

TEST(Registry, UserTypeThroughParam) {
    register_point();
    static const bool once = [] {
        TypeRegistry::register_parser<TextOnly>([](const std::string& text) { return TextOnly{text + "!"}; });
        return true;
    }();
    (void)once;
    // Whitespace and ; split the lists before the parser runs, so it gets 1,2 and 3,4 one at a
    // time. The order of entries matters: bad is fourth and refused fifth, which gives t.i:4:1 and
    // t.i:5:1 below.
    auto root = value_tree::make({{"p", "'1,2'"},
                                  {"ps", "'1,2 3,4'"},
                                  {"grid", "'1,1 1,2; 2,1'"},
                                  {"bad", "1;2"},
                                  {"refused", "error"},
                                  {"t", "\"hi\""}});
    EXPECT_EQ(root->param<Point>("p"), (Point{1, 2}));
    EXPECT_EQ(root->param<std::vector<Point>>("ps"), (std::vector<Point>{{1, 2}, {3, 4}}));
    EXPECT_EQ(root->param<std::vector<std::vector<Point>>>("grid"),
              (std::vector<std::vector<Point>>{{{1, 1}, {1, 2}}, {{2, 1}}}));
    EXPECT_EQ(root->param<TextOnly>("t").text, "hi!");
    // Foreign exceptions become the registry's parse report; Errors pass through.
    EXPECT_EQ(error_of([&] { root->param<Point>("bad"); }),
              "t.i:4:1: failed to parse '1;2' as type '" + std::string(typeid(Point).name()) +
                  "': expected 'x,y'");
    EXPECT_EQ(error_of([&] { root->param<Point>("refused"); }), "t.i:5:1: point parser refused");
}

TEST(Registry, ParseErrorReport) {
    Field f("x", "v", false);
    f._set_location("t.i", 2, 3);
    EXPECT_EQ(error_of([&] { TypeRegistry::_throw_parse_error("v", "T", "because", &f); }),
              "t.i:2:3: failed to parse 'v' as type 'T': because");
}

// ---- param ----------------------------------------------------------------

TEST(Param, ScalarsListsAndTables) {
    auto root = value_tree::make({
        {"flag", "true"},
        {"s/n", "-5"},
        {"s/u", "'7'"},
        {"x", "2.5"},
        {"name", "'a b'"},
        {"bools", "'true false'"},
        {"longs", "'1 2 3'"},
        {"doubles", "'0.5 1e1'"},
        {"strs", "'x 'a' z'"},
        {"table", "'1 2; 3 4'"},
        {"dtable", "'0.5; 1.5 2.5'"},
        {"stable", "'a b; c'"},
        {"ref", "${s/n}"},
    });
    EXPECT_EQ(root->param<bool>("flag"), true);
    EXPECT_EQ(root->param<long>("s/n"), -5);
    EXPECT_EQ(root->param<int>("s/n"), -5);
    EXPECT_EQ(root->param<unsigned int>("s/u"), 7u);
    EXPECT_EQ(root->param<std::size_t>("s/u"), 7u);
    EXPECT_EQ(root->param<double>("x"), 2.5);
    EXPECT_EQ(root->param<float>("x"), 2.5f);
    EXPECT_EQ(root->param<std::string>("name"), "a b");
    EXPECT_EQ(root->find("s")->param<long>("n"), -5);
    EXPECT_EQ(root->find("s/n")->param<long>(""), -5);
    EXPECT_EQ(root->param<long>("ref"), -5);
    EXPECT_EQ(root->param<std::vector<bool>>("bools"), (std::vector<bool>{true, false}));
    EXPECT_EQ(root->param<std::vector<long>>("longs"), (std::vector<long>{1, 2, 3}));
    EXPECT_EQ(root->param<std::vector<double>>("doubles"), (std::vector<double>{0.5, 10.0}));
    // The outer pair is removed once, before splitting; an element with quotes of its own, such as
    // 'a', keeps them.
    EXPECT_EQ(root->param<std::vector<std::string>>("strs"), (std::vector<std::string>{"x", "'a'", "z"}));
    EXPECT_EQ(root->param<std::vector<std::vector<long>>>("table"), (std::vector<std::vector<long>>{{1, 2}, {3, 4}}));
    EXPECT_EQ(root->param<std::vector<std::vector<double>>>("dtable"),
              (std::vector<std::vector<double>>{{0.5}, {1.5, 2.5}}));
    EXPECT_EQ(root->param<std::vector<std::vector<std::string>>>("stable"),
              (std::vector<std::vector<std::string>>{{"a", "b"}, {"c"}}));
    // A scalar read is one token; a list element keeps no outer quotes of the value.
    EXPECT_EQ(root->param<std::vector<long>>("s/u"), (std::vector<long>{7}));
}

TEST(Param, Failures) {
    // The entry v must read back with ${x} in place; there is no x, so expanding it would fail.
    // The entry s/ makes a section without a value.
    auto root = value_tree::make({{"v", "raw ${x}", true}, {"bad", "'1 x 3'"}, {"s/", ""}, {"n", "12"}});
    Node* s = root->find("s");
    s->_set_location("t.i", 9, 1);
    // A missing parameter is located at the node the search starts from: the root has no location
    // here, while s has 9:1.
    EXPECT_EQ(error_of([&] { root->param<long>("a/b"); }), "no parameter 'a/b'");
    EXPECT_EQ(error_of([&] { s->param<long>("a/b"); }), "t.i:9:1: no parameter 'a/b'");
    EXPECT_EQ(error_of([&] { root->param<long>("s"); }), "t.i:9:1: node has no value");
    EXPECT_EQ(error_of([&] { root->param<std::string>("s"); }), "t.i:9:1: node has no value");
    EXPECT_EQ(error_of([&] { root->param<std::vector<long>>("bad"); }), "t.i:2:1: 'x' is not a valid integer");
    EXPECT_EQ(error_of([&] { root->param<int>("n/x"); }), "no parameter 'n/x'");

    // A verbatim field reads only as a string, and then exactly as stored.
    EXPECT_EQ(root->param<std::string>("v"), "raw ${x}");
    const std::string verbatim =
        "t.i:1:1: verbatim (triple-quoted) field 'v' can only be read as a string via param_str()";
    EXPECT_EQ(error_of([&] { root->param<long>("v"); }), verbatim);
    EXPECT_EQ(error_of([&] { root->param<std::vector<std::string>>("v"); }), verbatim);
    EXPECT_EQ(error_of([&] { root->param<std::vector<std::vector<std::string>>>("v"); }), verbatim);
}

}  // namespace
