// Brace expressions: parsing, expansion, the default evaluator, field text,
// reference chains and cycles.
#include "lumox/brace.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>

#include "lumox/values.hpp"
#include "value_tree.hpp"

using namespace lumox;
using value_tree::error_of;

namespace {

// A parsed node written out: head, then |args|, then each nested node in (),
// e.g. "raw|a,z|(b||)".
std::string show(const BraceNode& n) {
    // Arguments and nested nodes sit in separate lists, so the written form does not show how the
    // two were interleaved in the source.
    std::string out = n.head + "|";
    for (std::size_t i = 0; i < n.args.size(); ++i) out += (i ? "," : "") + n.args[i];
    out += "|";
    for (const BraceNode& sub : n.nested) out += "(" + show(sub) + ")";
    return out;
}

TEST(BraceParse, WordsHeadArgsAndNested) {
    struct ParseCase {
        std::string text;
        std::string shape;
        std::size_t end;
    };
    // `end` is the index just after the closing brace. A nested expression ends the word before
    // it, so a${b}z gives the arguments a and z. When it comes first, the head stays empty and y
    // in "${${x} y}" is an argument. A single '{' is an ordinary character, so "${a {b}}" closes
    // at the first '}' and ends at 7 of its 8 characters. Space, tab and newline separate words;
    // carriage return and vertical tab do not.
    const std::vector<ParseCase> cases = {
        {"${x}", "x||", 4},
        {"${env HOME}", "env|HOME|", 11},
        {"${env  A \t B}", "env|A,B|", 13},
        {"${raw a${b}z}", "raw|a,z|(b||)", 13},
        {"${${x} y}", "|y|(x||)", 9},
        {"${}", "||", 3},
        {"${ \n }", "||", 6},
        {"${a {b}}", "a|{b|", 7},
        {"${a$}", "a$||", 5},
        {"${a\rb\vc}", "a\rb\vc||", 8},
        {"${x}tail", "x||", 4},
        {"${a ${b ${c d}} e}", "a|e|(b||(c|d|))", 18},
        {"${$${x}}", "$||(x||)", 8},
        {"${${a}${b}c}", "|c|(a||)(b||)", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BraceNode node;
        // A leftover head shows that parsing resets the node. Without the reset "${}" would keep
        // "stale" where an empty head is expected.
        node.head = "stale";
        EXPECT_EQ(parse_brace_at(c.text, 0, node), c.end);
        EXPECT_EQ(show(node), c.shape);
        // The whole-text form accepts text after the closing brace as well: "${x}tail" yields the
        // same node as "${x}".
        EXPECT_EQ(show(parse_brace_expr(c.text)), c.shape);
    }
    BraceNode node;
    // The returned end counts from the start of the text, not from the given position: the
    // expression covers 2 to 7, so the result is 8.
    EXPECT_EQ(parse_brace_at("ab${c d}e", 2, node), 8u);
    EXPECT_EQ(show(node), "c|d|");
}

TEST(BraceParse, Failures) {
    // Text too short to hold an opening, such as "" or "$", is reported as a missing '${' rather
    // than as unterminated. In "${a${b}" the one closing brace belongs to the inner expression.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"${", "unterminated brace expression"},
        {"${a", "unterminated brace expression"},
        {"${a${b}", "unterminated brace expression"},
        {"x${a}", "expected '${' at position 0"},
        {"", "expected '${' at position 0"},
        {"$", "expected '${' at position 0"},
        {"{x}", "expected '${' at position 0"},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of([&] { parse_brace_expr(text); }), message) << text;
    BraceNode node;
    EXPECT_EQ(error_of([&] { parse_brace_at("abc", 2, node); }), "expected '${' at position 2");
    // A start beyond the end of the text must give the ordinary error, not a read outside the
    // string.
    EXPECT_EQ(error_of([&] { parse_brace_at("abc", 7, node); }), "expected '${' at position 7");
}

TEST(BraceParse, NestingIsBoundedWithoutRecursion) {
    // A million levels would exhaust the call stack of a parser that recursed once per level.
    const std::size_t depth = 1000000;
    std::string deep;
    // Two characters for each opening, one for each closing brace, and the x in the middle.
    deep.reserve(3 * depth + 1);
    for (std::size_t i = 0; i < depth; ++i) deep += "${";
    deep += "x";
    deep.append(depth, '}');
    const std::string message = "brace expression nested too deeply (more than 1000 levels)";
    EXPECT_EQ(error_of([&] { parse_brace_expr(deep); }), message);
    EXPECT_EQ(error_of([&] { expand_brace_expr(deep, nullptr); }), message);
    // The first 2 * depth characters are openings alone. The text is unterminated too, but the
    // nesting limit is reached first and decides the message.
    EXPECT_EQ(error_of([&] { expand_brace_expr(deep.substr(0, 2 * depth), nullptr); }), message);

    // The deepest nesting allowed evaluates, both through the public evaluator
    // and as a field's text.
    std::string ok;
    // Each "${raw " adds one level and passes on the value inside it, so the x comes out unchanged
    // through the full permitted depth.
    for (std::size_t i = 0; i < max_brace_nesting; ++i) ok += "${raw ";
    ok += "x";
    ok.append(max_brace_nesting, '}');
    EXPECT_EQ(expand_brace_expr(ok, nullptr), "x");
    Field f("f", ok, false);
    EXPECT_EQ(Node::_raw_string(&f), "x");
}

TEST(BraceExpand, TextOutsideExpressionsIsKept) {
    // Answers the same text for any expression, so the results below show just what the expansion
    // does with the text around it.
    struct Marker : Evaluator {
        std::string evaluate(const BraceNode&, const Node*) override { return "[v]"; }
    } marker;
    // Its answer looks like an expression itself, which shows below that evaluated text is
    // inserted without being scanned again.
    struct Dollar : Evaluator {
        std::string evaluate(const BraceNode&, const Node*) override { return "${y}"; }
    } dollar;
    EXPECT_EQ(expand_brace_expr("no expressions", nullptr, &marker), "no expressions");
    EXPECT_EQ(expand_brace_expr("a$b}z", nullptr, &marker), "a$b}z");
    EXPECT_EQ(expand_brace_expr("p${x}q${y}r", nullptr, &marker), "p[v]q[v]r");
    EXPECT_EQ(expand_brace_expr("${x}${y}", nullptr, &marker), "[v][v]");
    // The first '}' closes the expression, so the second one is plain text and stays before the
    // '!'.
    EXPECT_EQ(expand_brace_expr("${a {b}}!", nullptr, &marker), "[v]}!");
    EXPECT_EQ(expand_brace_expr("", nullptr, &marker), "");
    EXPECT_EQ(expand_brace_expr("<${x}>", nullptr, &dollar), "<${y}>");
    // One good expression before the broken one makes no difference: the call throws and no
    // partial text is returned.
    EXPECT_EQ(error_of([&] { expand_brace_expr("ok ${x} ${y", nullptr, &marker); }), "unterminated brace expression");

    EXPECT_TRUE(has_brace_expr("a${"));
    EXPECT_TRUE(has_brace_expr("${x}"));
    EXPECT_TRUE(has_brace_expr("}${"));
    // The two characters must be adjacent and in order, so neither "$ {x}" nor "{$" counts.
    for (const char* text : {"$x", "{x}", "$ {x}", "", "$", "{$"}) EXPECT_FALSE(has_brace_expr(text)) << text;
}

// A derived evaluator sees nested expressions through its own override.
TEST(BraceEvaluate, NestedExpressionsReachTheOverride) {
    struct Shout : DefaultEvaluator {
        std::vector<std::string> seen;
        std::string evaluate(const BraceNode& node, const Node* ctx) override {
            // Recorded before the base class handles the nested nodes, so an outer head comes
            // ahead of the inner ones.
            seen.push_back(node.head);
            if (node.head == "shout") {
                std::string out = node.args.empty() ? "" : node.args.front();
                // toupper is undefined for negative values other than EOF, which a plain char may
                // hold, hence the cast to unsigned char.
                for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                return out;
            }
            return DefaultEvaluator::evaluate(node, ctx);
        }
    } shout;
    // Inside out: shout d gives D, raw c joins it to cD, shout b gives B, and the outer raw joins
    // a, B and cD.
    EXPECT_EQ(expand_brace_expr("<${raw a ${shout b} ${raw c ${shout d}}}>", nullptr, &shout), "<aBcD>");
    EXPECT_EQ(shout.seen, (std::vector<std::string>{"raw", "shout", "raw", "shout"}));

    // Evaluating ${y} leads to x by reference. There shout is no longer a command, so head and
    // argument are joined by a space and looked up as the parameter 'shout no'.
    auto root = value_tree::make({{"x", "${shout no}"}, {"y", "${raw ${x}}"}});
    // A referenced value is expanded with the built-in meaning only.
    EXPECT_EQ(error_of([&] { eval_brace_expr(parse_brace_expr("${y}"), root.get(), &shout); }),
              "brace expression: no parameter 'shout no' found in tree");
    EXPECT_EQ(eval_brace_expr(parse_brace_expr("${shout yes}"), nullptr, &shout), "YES");
}

TEST(BraceEvaluate, EnvAndRaw) {
    ::setenv("LUMOX_T_HOME", "/home/u", 1);
    ::setenv("LUMOX_T_EMPTY", "", 1);
    ::unsetenv("LUMOX_T_NOPE");
    // An unset variable and an empty one both expand to nothing. env takes its first argument as
    // the name and ignores the rest; without arguments the name comes from the nested expression.
    // raw joins its arguments first and its nested values after them, so "${raw ${raw 1} 2 ${raw
    // 3}}" gives 2, then 1, then 3.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"${env LUMOX_T_HOME}", "/home/u"},
        {"${env LUMOX_T_NOPE}", ""},
        {"${env LUMOX_T_EMPTY}", ""},
        {"${env LUMOX_T_HOME extra ${env LUMOX_T_NOPE}}", "/home/u"},
        {"${env ${raw LUMOX_T_ HOME}}", "/home/u"},
        {"${raw a b d}", "abd"},
        {"${raw}", ""},
        {"${raw x ${env LUMOX_T_HOME} y}", "xy/home/u"},
        {"${raw ${raw 1} 2 ${raw 3}}", "213"},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(expand_brace_expr(text, nullptr), value) << text;
    const std::string no_name = "${env} requires a variable name";
    // A name that evaluates to empty text counts as no name, so the last two texts fail like a
    // bare ${env}.
    for (const char* text : {"${env}", "${env ${env LUMOX_T_NOPE}}", "${env ${raw}}"})
        EXPECT_EQ(error_of([&] { expand_brace_expr(text, nullptr); }), no_name) << text;
}

TEST(BraceEvaluate, ParameterReferences) {
    // The entry v carries the flag true and its value is handed on as written, ${x} included. The
    // entry "s2/" leaves a node that exists but has no value.
    auto root = value_tree::make({
        {"s/p", "5"},
        {"q", "${s/p}"},
        {"r", "${p}"},
        {"env", "'e v'"},
        {"a", "${b}"},
        {"b", "3"},
        {"list", "'x y'"},
        {"copy", "${list}"},
        {"v", "${x}", true},
        {"quoted", "\"${s/p}\""},
        {"words", "${raw ${s/p} ${q}}"},
        {"s2/", ""},
    });
    // A field serves as context here, and paths such as s/p are still found from it.
    const Node* q = root->find("q");
    // The parameter called env needs replace, because a bare ${env} means the environment command.
    // The name after replace may be computed: raw joins s/ and p into s/p. Quotes around a
    // referenced value are dropped, so copy gives x y.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"${s/p}", "5"},
        {"${replace s/p}", "5"},
        {"${replace ${raw s/ p}}", "5"},
        {"${replace env}", "e v"},
        {"${replace env ignored}", "e v"},
        {"${a}", "3"},
        {"${v}", "${x}"},
        {"${quoted}", "5"},
        {"${words}", "55"},
        {"[${q}|${copy}]", "[5|x y]"},
    };
    for (const auto& [text, value] : values) EXPECT_EQ(expand_brace_expr(text, q), value) << text;

    // Without a command word the name is the head, a space and the first argument, so "${a b d}"
    // looks for 'a b' and ignores d. With an empty head this leaves ' y', including the space. A
    // nested expression alone gives no name. For "${r}" the message names p, the reference that
    // failed inside r.
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"${p}", "brace expression: no parameter 'p' found in tree"},
        {"${a b d}", "brace expression: no parameter 'a b' found in tree"},
        {"${${x} y}", "brace expression: no parameter ' y' found in tree"},
        {"${}", "brace expression: cannot determine variable name"},
        {"${replace}", "brace expression: cannot determine variable name"},
        {"${${x}}", "brace expression: cannot determine variable name"},
        {"${replace ${raw}}", "brace expression: cannot determine variable name"},
        {"${s2}", "node has no value"},
        {"${r}", "brace expression: no parameter 'p' found in tree"},
    };
    for (const auto& [text, message] : failures) EXPECT_EQ(error_of([&] { expand_brace_expr(text, q); }), message) << text;

    // A parameter reference needs a tree to search, unlike env and raw, which other tests evaluate
    // with a null context.
    EXPECT_EQ(error_of([] { eval_brace_expr(parse_brace_expr("${x}"), nullptr); }),
              "brace expression: no context for parameter lookup of 'x'");
    Node* s2 = root->find("s2");
    // Once the node has a location, the same failure starts with it. The location is that of s2,
    // the node without a value, not that of q, where the lookup began.
    s2->_set_location("t.i", 20, 1);
    EXPECT_EQ(error_of([&] { expand_brace_expr("${s2}", q); }), "t.i:20:1: node has no value");

    EXPECT_EQ(root->param<long>("q"), 5);
    EXPECT_EQ(root->param<long>("a"), 3);
    // The reference is expanded before the text is split, so the two words inside the value of
    // list become two tokens.
    EXPECT_EQ(root->param<std::vector<std::string>>("copy"), (std::vector<std::string>{"x", "y"}));
}

TEST(RawString, QuotesOffExpressionsExpanded) {
    // The value of q has two layers of quotes: the double ones go when q is read, the single ones
    // are part of its value. The entry v is flagged true and keeps everything as written.
    auto root = value_tree::make({{"ab", "'a b'"}, {"v", "'${ab}'", true}, {"n", "\"x${ab}y\""}, {"once", "'${q}'"},
                                  {"q", "\"'in'\""}});
    EXPECT_EQ(Node::_raw_string(root->find("ab")), "a b");
    EXPECT_EQ(Node::_raw_string(root->find("v")), "'${ab}'");
    EXPECT_EQ(Node::_raw_string(root->find("n")), "xa by");
    // The expanded text keeps the quotes its values bring.
    EXPECT_EQ(Node::_raw_string(root->find("once")), "'in'");
    // A root without a value and a null pointer give the same error.
    EXPECT_EQ(error_of([&] { Node::_raw_string(root.get()); }), "node has no value");
    EXPECT_EQ(error_of([] { Node::_raw_string(nullptr); }), "node has no value");
}

// A value that refers back to itself, at any distance, is an Error located at
// the field whose reference closes the cycle and naming the path it refers to.
TEST(ReferenceCycles, AreReportedNotFollowed) {
    std::vector<value_tree::Entry> entries = {
        {"self", "x ${self}"},          // line 1
        {"a", "${b}"},                  // line 2
        {"b", "${s/c}"},                // line 3
        {"s/c", "${raw ${a}}"},         // line 4
        {"l", "'${l} x'"},              // line 5
        {"via_env", "${env ${via_env}}"},  // line 6
        {"dyn", "${replace ${raw d yn}}"},  // line 7
    };
    for (int i = 0; i < 100; ++i)
        entries.push_back({"r" + std::to_string(i), "${r" + std::to_string((i + 1) % 100) + "}"});  // lines 8..107
    auto root = value_tree::make(entries);
    const auto cycle = [](const std::string& at, const std::string& path) {
        return at + ": brace expression: reference cycle: '" + path + "' depends on its own value";
    };
    EXPECT_EQ(error_of([&] { root->param<std::string>("self"); }), cycle("t.i:1:1", "self"));
    EXPECT_EQ(error_of([&] { root->param<std::string>("a"); }), cycle("t.i:4:1", "a"));
    EXPECT_EQ(error_of([&] { root->param<long>("b"); }), cycle("t.i:2:1", "b"));
    EXPECT_EQ(error_of([&] { root->param<std::string>("s/c"); }), cycle("t.i:3:1", "s/c"));
    EXPECT_EQ(error_of([&] { root->param<std::vector<std::string>>("l"); }), cycle("t.i:5:1", "l"));
    // The reference sits inside the argument of env here, and in the next check its path is put
    // together by raw; both still count as links of a cycle.
    EXPECT_EQ(error_of([&] { root->param<std::string>("via_env"); }), cycle("t.i:6:1", "via_env"));
    EXPECT_EQ(error_of([&] { root->param<std::string>("dyn"); }), cycle("t.i:7:1", "dyn"));
    EXPECT_EQ(error_of([&] { root->param<std::string>("r0"); }), cycle("t.i:107:1", "r0"));
    EXPECT_EQ(error_of([&] { expand_brace_expr("${r5}", root.get()); }), cycle("t.i:12:1", "r5"));
}

TEST(ReferenceChains, LongChainsRead) {
    // Long enough to strain an evaluator that goes one native call deeper for each link.
    const int length = 10000;
    std::vector<value_tree::Entry> entries = {{"f0", "'end'"}};
    for (int i = 1; i <= length; ++i) entries.push_back({"f" + std::to_string(i), "${f" + std::to_string(i - 1) + "}"});
    // A failure at the far end, and a cycle of the same length.
    entries.push_back({"k0", "${missing}"});
    for (int i = 1; i <= length; ++i) {
        entries.push_back({"k" + std::to_string(i), "${k" + std::to_string(i - 1) + "}"});
        // The remainder closes the ring: c1 refers to c2, and c10000 refers to c1.
        entries.push_back({"c" + std::to_string(i), "${c" + std::to_string(i % length + 1) + "}"});
    }
    // The same with paths that are computed while evaluating.
    entries.push_back({"h0", "'end'"});
    // raw joins h and the number into the name, so the target of each link is unknown until its
    // expression is evaluated.
    for (int i = 1; i <= length; ++i)
        entries.push_back({"h" + std::to_string(i), "${replace ${raw h " + std::to_string(i - 1) + "}}"});
    // Each step uses the one before twice; it is expanded once per read.
    entries.push_back({"g0", "1"});
    // Each value is twice as long as the one before: g1 is 11 and g20 has 1048576 ones. Expanding
    // every use anew would double the work at each step as well.
    for (int i = 1; i <= 20; ++i) {
        const std::string prev = "g" + std::to_string(i - 1);
        entries.push_back({"g" + std::to_string(i), "${raw ${" + prev + "}}${replace " + prev + "}"});
    }
    auto root = value_tree::make(entries);
    EXPECT_EQ(root->param<std::string>("f" + std::to_string(length)), "end");
    EXPECT_EQ(expand_brace_expr("<${f" + std::to_string(length) + "}>", root.get()), "<end>");
    EXPECT_EQ(root->param<std::vector<std::string>>("f" + std::to_string(length)), (std::vector<std::string>{"end"}));
    EXPECT_EQ(root->param<std::string>("h" + std::to_string(length)), "end");
    // The error from k0 comes through 10000 links unchanged, without text added on the way.
    EXPECT_EQ(error_of([&] { root->param<std::string>("k" + std::to_string(length)); }),
              "brace expression: no parameter 'missing' found in tree");
    // The cycle is closed by the last field of the ring. Its location is asked from the tree,
    // because the k and c entries alternate and its line is awkward to work out by hand.
    EXPECT_EQ(error_of([&] { root->param<long>("c1"); }),
              root->find("c" + std::to_string(length))->file_location() +
                  ": brace expression: reference cycle: 'c1' depends on its own value");
    EXPECT_EQ(root->param<std::string>("g20"), std::string(1u << 20, '1'));
}

}  // namespace

namespace {

// Fields named in an expression may be expanded before it is evaluated; the
// result and the failure reported are still those of left-to-right evaluation.
TEST(ReferenceChains, FailuresKeepEvaluationOrder) {
    ::setenv("LUMOX_T_HOME", "/home/u", 1);
    // Left open here; the loop below appends a thousand references, and the closing brace is added
    // when the entry is made.
    std::string wide = "${raw";
    // The entry bad fails whenever it is evaluated, so each x entry shows whether and when that
    // happens. In x1 the empty env comes first and wins; in x3 bad does. x2 and x7 already have
    // their name and do not evaluate the nested bad. x4 meets the cycle through cyc before it gets
    // to bad. x5 reaches bad by a computed name.
    std::vector<value_tree::Entry> entries = {
        {"bad", "${nope}"},
        {"e", "${raw E}"},
        {"x1", "${raw ${env ${raw}} ${bad}}"},
        {"x2", "${env LUMOX_T_HOME ${bad}}"},
        {"x3", "${raw ${bad} ${env}}"},
        {"x4", "${raw ${cyc} ${bad}}"},
        {"cyc", "${x4}"},  // line 7
        {"x5", "${replace ${raw b ad}}"},
        {"x6", "${raw ${replace ${raw e}} ${e} ${replace ${raw e}}}"},
        {"x7", "${e ${bad}}"},
    };
    // A thousand different fields lead to the same e, so one expression has many references whose
    // chains meet.
    for (int i = 0; i < 1000; ++i) {
        entries.push_back({"d" + std::to_string(i), "${e}"});
        wide += " ${d" + std::to_string(i) + "}";
    }
    entries.push_back({"wide", wide + "}"});
    auto root = value_tree::make(entries);
    const std::string nope = "brace expression: no parameter 'nope' found in tree";
    EXPECT_EQ(error_of([&] { root->param<std::string>("x1"); }), "${env} requires a variable name");
    EXPECT_EQ(root->param<std::string>("x2"), "/home/u");
    EXPECT_EQ(error_of([&] { root->param<std::string>("x3"); }), nope);
    EXPECT_EQ(error_of([&] { root->param<std::string>("x4"); }),
              "t.i:7:1: brace expression: reference cycle: 'x4' depends on its own value");
    EXPECT_EQ(error_of([&] { root->param<std::string>("x5"); }), nope);
    // Reaches e by a computed name, directly, and by a computed name again; each of the three uses
    // contributes one E.
    EXPECT_EQ(root->param<std::string>("x6"), "EEE");
    EXPECT_EQ(root->param<std::string>("x7"), "E");
    EXPECT_EQ(root->param<std::string>("wide"), std::string(1000, 'E'));
}

}  // namespace
