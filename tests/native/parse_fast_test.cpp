// The parser's fast path against the LALR parser: for every document both
// must give the same outcome (the same tree, with every location and flag,
// or the same messages), and documents without messages must not fall back.
#include <random>

#include "parse_util.hpp"

namespace {

using lumox::Node;

// What one parse produced. fast tells whether the fast path's result was kept, and root may be
// null.
struct Result {
    bool ok = false;
    bool fast = false;
    std::unique_ptr<lumox::Root> root;
    std::vector<lumox::ErrorMessage> errors;
};

Result parse_with(const std::string& text, bool fast) {
    lumox_detail::ParseDriver d("dir/f.i", text);
    // The switch has to be set before parse, as it decides which way that call takes.
    // took_fast_path is read after it for the same reason.
    d.set_fast_path(fast);
    Result r;
    r.ok = d.parse();
    r.fast = d.took_fast_path();
    // The tree is taken out of the driver so that it outlives d, which ends with this function.
    r.root = d.take_root();
    r.errors = d.errors();
    return r;
}

// Node by node: kind, names, values, flags, locations (file included).
std::string difference(const Node* a, const Node* b) {
    // An explicit stack of node pairs replaces recursion, so the depth of a document does not use
    // up the call stack.
    std::vector<std::pair<const Node*, const Node*>> work{{a, b}};
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        const std::string at = x->fullpath() + " at " + x->file_location();
        // The class is compared and not type(), since include nodes report Blank as well. Equal
        // classes also make the static casts of y below valid.
        if (typeid(*x) != typeid(*y)) return "kind differs: " + at;
        if (x->filename() != y->filename() || x->line() != y->line() || x->column() != y->column())
            return "location differs: " + at + " vs " + y->file_location();
        if (auto* s = dynamic_cast<const lumox::Section*>(x)) {
            auto* t = static_cast<const lumox::Section*>(y);
            if (s->name() != t->name() || s->implicit() != t->implicit()) return "section differs: " + at;
        } else if (auto* f = dynamic_cast<const lumox::Field*>(x)) {
            auto* g = static_cast<const lumox::Field*>(y);
            if (f->name() != g->name() || f->raw_val() != g->raw_val() || f->verbatim() != g->verbatim())
                return "field differs: " + at;
        } else if (auto* c = dynamic_cast<const lumox::Comment*>(x)) {
            auto* e = static_cast<const lumox::Comment*>(y);
            if (c->text() != e->text() || c->is_inline() != e->is_inline()) return "comment differs: " + at;
        } else if (auto* i = dynamic_cast<const lumox_detail::IncludeNode*>(x)) {
            if (i->include_path() != static_cast<const lumox_detail::IncludeNode*>(y)->include_path())
                return "include differs: " + at;
        }
        // The counts must match before the loop, which uses one index for both nodes.
        if (x->child_count() != y->child_count()) return "child count differs: " + at;
        for (std::size_t k = 0; k < x->child_count(); ++k) {
            // Parent pointers are checked from the parent's side, which covers each node of the
            // tree except the two roots.
            if (x->child(k)->parent() != x || y->child(k)->parent() != y) return "parent pointer wrong: " + at;
            work.emplace_back(x->child(k), y->child(k));
        }
    }
    // An empty string means no difference, so a caller can compare with "" and gets the reason
    // printed on a mismatch.
    return {};
}

// Checks one document; returns whether the fast path kept its result.
bool check_same(const std::string& text) {
    // Both runs get the same text and file name, so that locations and messages can be compared
    // directly.
    Result fast = parse_with(text, true);
    Result slow = parse_with(text, false);
    EXPECT_EQ(fast.ok, slow.ok) << text;
    EXPECT_EQ(fast.errors.size(), slow.errors.size()) << text;
    // The shorter list bounds the loop: the size check above does not stop the function, and
    // unequal lists would otherwise be read past their end.
    for (std::size_t i = 0; i < std::min(fast.errors.size(), slow.errors.size()); ++i) {
        const auto &f = fast.errors[i], &s = slow.errors[i];
        EXPECT_EQ(f.filename, s.filename) << text;
        EXPECT_EQ(f.line, s.line) << text;
        EXPECT_EQ(f.column, s.column) << text;
        EXPECT_EQ(f.message, s.message) << text;
    }
    EXPECT_EQ(bool(fast.root), bool(slow.root)) << text;
    // EXPECT checks carry on after a failure, so a missing tree must be ruled out here before it
    // is dereferenced.
    if (fast.ok && slow.ok && fast.root && slow.root) {
        EXPECT_EQ(difference(fast.root.get(), slow.root.get()), "") << text;
    }
    // A document without messages never falls back.
    if (slow.ok) {
        EXPECT_TRUE(fast.fast) << text;
    }
    return fast.fast;
}

TEST(FastPath, SameOutcomeAsTheLalrParser) {
    const char* docs[] = {
        "",
        "x = 1",
        "x = 1\n\n\ny = -2.5e3\n# c\n",
        "[a]\n  x = 1\n  [b/c]\n    y = '1 2;3  4'\n  []\n[]\n",
        "a/b/x = 1\n[a]\nz = 2\n[]\na/b/x := 3\n",
        "x = '''v\n'' ''' \ny = \"\"\"w\"\"\"\nz = 3\n",
        "x = a${b c}d\ny = '${p ${q}}x 1;${r}'\nz = ''\nw = \"\"\n",
        "!include  a b.i  # c\n[s]\n!include x.i\n[]\n",
        "[./a]\nx :override= 1\n[]\n[a]\n[]\n",
        "x = 'a\n  b ;\n c'\r\n# crlf\r\n",
        "/a//x/ = 1\n[//]\n[]\n",
        "x = 1\r\n\r\ny = 2\r\n",
        // Documents with messages: the LALR parser words them.
        "[]",
        "x = 1\nx = 2\n",
        "[a]\nx = 1\nx = 2\n[]\n",
        "x = 1 $",
        "x = ';'",
        "x = '1;'",
        "x = '1;;2'",
        "[a\nx = 1\n[]",
        "x\n",
        "x = '''open",
        "[a]\n",
        "!include\n",
        "x = 1\nx = 2\n[]\n?",
    };
    // The return value is ignored because the list mixes valid and faulty documents, and the
    // latter may fall back.
    for (const char* d : docs) check_same(d);
}

// Long lists, where names move from short lists to tables: sections and
// fields sharing long names, merges, overrides and duplicates at every depth.
TEST(FastPath, LongLists) {
    for (int variant = 0; variant < 4; ++variant) {
        std::string body;
        for (int i = 0; i < 40; ++i) {
            const std::string name = "a_rather_long_name_" + std::to_string(i);
            body += name + " = " + std::to_string(i) + "\n";
            // The section shares its name with the field one line above. The two must be kept
            // apart: a later := on the bare name replaces the field, while a path such as name/y
            // goes into the section.
            body += "[" + name + "]\nx = 1\n[]\n";
            // For i = 0 both conditions hold, for i = 3 only this one and for i = 5 only the next,
            // so the list mixes names with either, both or neither.
            if (i % 3 == 0) body += name + "/y := 2\n";
            if (i % 5 == 0) body += name + " := over\n";
        }
        // Names met again after the list has grown long.
        for (int i = 0; i < 40; i += 4) {
            const std::string name = "a_rather_long_name_" + std::to_string(i);
            body += name + " := late\n" + name + "/z = 1\n";
        }
        // Name 7 is a multiple of neither 5 nor 4, so it is never overridden and its plain second
        // assignment is a duplicate.
        if (variant == 1) body += "a_rather_long_name_7 = dup\n";
        // The section for name 39 already holds x = 1, so this is a duplicate one level down,
        // reached through a path.
        if (variant == 2) body += "a_rather_long_name_39/x = dup\n";
        // The same body is placed at the top level, in outer and in inner/deeper, so a duplicate
        // added above occurs at all three depths.
        std::string doc = body + "[outer]\n" + body + "[inner/deeper]\n" + body + "[]\n[]\n";
        if (variant == 3) doc += "[outer]\n" + body + "[]\nouter/a_rather_long_name_3 := 9\n";
        // Variants 1 and 2 have messages and must end with the LALR parser's result. Variants 0
        // and 3 must keep that of the fast path.
        EXPECT_EQ(check_same(doc), variant != 1 && variant != 2);
    }
}

// Random documents, most of them valid, some with a fault somewhere.
TEST(FastPath, RandomDocuments) {
    // The seed is fixed and the standard defines the numbers mt19937 gives, so a failure can be
    // met again by running the test once more.
    std::mt19937 rng(20261216);
    // Gives an index from 0 to n - 1. n must not be zero, as the remainder would be undefined.
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const char* names[] = {"a", "b", "x", "a/x", "b/c/y", "/x/", "n.1", "a:", "+-"};
    const char* values[] = {"1",       "-2.5",        "3e4",      ".5",     "foo",       "a${b c}d", "x;y",
                            "'1 2'",   "\"1  2;\n3\"", "''",       "'${a}b'", "'''v\n'''", "\"\"\"\"\"\"", "5."};
    const char* ops[] = {" = ", "=", " := ", " :override= "};
    const char* faults[] = {"?", "$", "[]", "x = ';'", "[a b]", "x\n", "x = '1;'", "\x80", "x = '''"};
    int fast_kept = 0;
    const int total = 1500;
    for (int n = 0; n < total; ++n) {
        std::string doc;
        int depth = 0;
        const std::size_t lines = 1 + pick(25);
        const bool faulty = pick(4) == 0;
        // Drawn for valid documents too, where it has no effect.
        const std::size_t fault_at = pick(lines);
        for (std::size_t l = 0; l < lines; ++l) {
            // The fault takes the place of a whole line and leaves depth alone. If it is a [], it
            // may close an open section here, and the closing loop at the end then writes one []
            // too many.
            if (faulty && l == fault_at) {
                doc += faults[pick(std::size(faults))];
                doc += '\n';
                continue;
            }
            doc.append(static_cast<std::size_t>(depth) * 2, ' ');
            // Eight outcomes for six branches: the numbers 5 to 7 fall to default, so three lines
            // in eight are fields.
            switch (pick(8)) {
            case 0:
                doc += std::string("[") + names[pick(std::size(names))] + "]";
                ++depth;
                break;
            case 1:
                // With no section open a [] would be an error, so the line stays empty and the
                // document valid.
                if (depth > 0) {
                    doc += "[]";
                    --depth;
                }
                break;
            case 2:
                doc += "# note";
                break;
            case 3:
                doc += "!include f.i";
                break;
            case 4:
                break;  // an empty line
            default:
                doc += std::string(names[pick(std::size(names))]) + ops[pick(std::size(ops))] +
                       values[pick(std::size(values))];
                if (pick(5) == 0) doc += "  # c";
            }
            // About one line in ten ends in CRLF, so both kinds of line end meet within one
            // document.
            doc += pick(10) == 0 ? "\r\n" : "\n";
        }
        while (depth-- > 0) doc += "[]\n";
        // Documents without a planted fault can fall back as well, since nine names soon repeat
        // and a plain = on a name already set is a duplicate.
        if (check_same(doc)) ++fast_kept;
    }
    // Enough documents went the fast way for the comparison to mean something.
    EXPECT_GT(fast_kept, total / 4);
}

}  // namespace
