// Section merging, `:=` overrides and duplicate fields.
#include <functional>
#include <set>

#include "parse_util.hpp"

namespace {

using parse_test::run;
using V = std::vector<std::string>;

// In the wanted trees a star marks an implicit section, one that a slash path made without a
// header. Sections of one name merge only if at least one is implicit. With "a/y = 2" before
// "[a]", the node keeps its place 1:1 but loses the star. Two headers named a stay apart, and a
// later "a/z = 3" joins the second of them, the one at 4:1.
TEST(Merge, Rules) {
    struct Case {
        const char* input;
        const char* want;
    } cases[] = {
        {"x = 1\nx := 2", "F x=2 2:1\n"},
        {"x = 1\nx := 2\nx := 3", "F x=3 3:1\n"},
        {"x := 1", "F x=1 1:1\n"},                                             // nothing to override
        {"y = 0\nx = 1\nz = 0\nx := 2", "F y=0 1:1\nF z=0 3:1\nF x=2 4:1\n"},  // the override keeps its place
        {"a/x = 1\na/x := 2", "S* a 1:1\n  F x=2 2:1\n"},
        {"[a]\nx = 1\n[]\na/y = 2", "S a 1:1\n  F x=1 2:1\n  F y=2 4:1\n"},
        {"a/y = 2\n[a]\nx = 1\n[]", "S a 1:1\n  F y=2 1:1\n  F x=1 3:1\n"},
        {"a/y = 2\na/z = 3", "S* a 1:1\n  F y=2 1:1\n  F z=3 2:1\n"},
        {"[a]\nx = 1\n[]\n[a]\nx = 2\n[]", "S a 1:1\n  F x=1 2:1\nS a 4:1\n  F x=2 5:1\n"},
        {"[a]\nx = 1\n[]\n[a]\ny = 2\n[]\na/z = 3", "S a 1:1\n  F x=1 2:1\nS a 4:1\n  F y=2 5:1\n  F z=3 7:1\n"},
        {"[a]\nx = 1\n[]\na/x := 5", "S a 1:1\n  F x=5 4:1\n"},
        {"x = 1\n[x]\n[]\nx/y = 2", "F x=1 1:1\nS x 2:1\n  F y=2 4:1\n"},
        // Merges reach down: the merged bodies are resolved again.
        {"[a]\n[b]\nx = 1\n[]\n[]\na/b/x := 2\na/b/c/d = 3\na/b/c/e = 4",
         "S a 1:1\n  S b 2:1\n    F x=2 6:1\n    S* c 7:1\n      F d=3 7:1\n      F e=4 8:1\n"},
        // Pre-resolved bodies: an override inside a section body.
        {"[s]\nx = 1\nx := 2\n[]", "S s 1:1\n  F x=2 3:1\n"},
    };
    for (const auto& c : cases) {
        auto o = run(c.input);
        EXPECT_TRUE(o.ok) << c.input;
        EXPECT_EQ(o.messages, V{}) << c.input;
        EXPECT_EQ(o.tree, c.want) << c.input;
    }
}

TEST(Merge, Duplicates) {
    struct Case {
        const char* input;
        V want;
    } cases[] = {
        {"x = 1\nx = 2", {"2:1 duplicate field 'x': use ':=' to override"}},
        {"x := 1\nx = 2", {"2:1 duplicate field 'x': use ':=' to override"}},
        {"x = 1\nx = 2\nx := 3", {"2:1 duplicate field 'x': use ':=' to override"}},
        // Reported once, though the body is met again at every enclosing level
        // and again after a merge into it.
        {"[a]\n[b]\nx = 1\nx = 2\n[]\n[]", {"4:1 duplicate field 'x': use ':=' to override"}},
        {"[a]\nx = 1\nx = 2\n[]\na/y = 1", {"3:1 duplicate field 'x': use ':=' to override"}},
        // A merge brings two fields together; the level's own fields are
        // checked before the merged bodies. The parse goes on after both.
        // Fields replaced by an override are gone; fields made later (even at
        // a reused address) are not taken for overrides.
        {"[s]\nx = 1\nx := 2\nx := 3\n[]\ny = 1\ny = 2\nz = 1\nz = 2\n",
         {"7:1 duplicate field 'y': use ':=' to override", "9:1 duplicate field 'z': use ':=' to override"}},
        {"[s]\nx := 1\nx := 2\nx := 3\n[]\ny = 1\ny = 2\nz = 1\nz = 2\n",
         {"7:1 duplicate field 'y': use ':=' to override", "9:1 duplicate field 'z': use ':=' to override"}},
        {"a/x = 1\n[a]\nx = 2\n[]\ny = 1\ny = 2\n?",
         {"7:1 unexpected character '?'", "6:1 duplicate field 'y': use ':=' to override",
          "3:1 duplicate field 'x': use ':=' to override"}},
    };
    for (const auto& c : cases) {
        auto o = run(c.input);
        EXPECT_FALSE(o.ok) << c.input;
        EXPECT_EQ(o.messages, c.want) << c.input;
    }
}

// A complete section that receives children later is resolved again
// through what the build kept of its names: the old children that a new
// one's name meets are found by name, also after fields were replaced (their
// positions move), in long lists (tables), through implicit sections and
// nested merges; lists that repeat a name are looked at whole.
TEST(Merge, IntoCompleteSections) {
    struct Case {
        const char* input;
        const char* want;
        V messages;
    } cases[] = {
        // Replaced fields before the merge: the kept positions are moved.
        {"[s]\nx = 1\n# c\nx := 2\ny = 3\n\nz = 4\n[]\ns/z := 5\ns/y := 6\ns/w = 7",
         "S s 1:1\n  C # c 3:1\n  F x=2 4:1\n  B\n  F z=5 9:1\n  F y=6 10:1\n  F w=7 11:1\n", {}},
        {"[s]\nx = 1\nx := 2\nx := 3\ny = 1\n[]\ns/x := 4\ns/y = 5",
         "", {"8:1 duplicate field 'y': use ':=' to override"}},
        // A new section meets an old implicit one, an old explicit one, or none.
        {"[s]\nt/x = 1\n[u]\n[]\n[]\ns/t/y = 2\n[s/u]\nz = 3\n[]\ns/v/w = 4",
         "S s 1:1\n  S* t 2:1\n    F x=1 2:1\n    F y=2 6:1\n  S u 3:1\n  S u 7:1\n    F z=3 8:1\n  S* v 10:1\n"
         "    F w=4 10:1\n",
         {}},
        // Nested: the merged section's own children meet again.
        {"[a]\n[b]\nx = 1\ny = 2\n[]\nc = 0\n[]\na/b/x := 3\na/b/z = 4\na/c := 5\na/b/y := 6",
         "S a 1:1\n  S b 2:1\n    F x=3 8:1\n    F z=4 9:1\n    F y=6 11:1\n  F c=5 10:1\n", {}},
        // A section merged into an earlier one at its end keeps no names of its own.
        {"a/x = 1\n[a]\ny = 2\n[]\na/y := 3\na/x := 4", "S a 1:1\n  F y=3 5:1\n  F x=4 6:1\n", {}},
        // A header with a slash: the section is inside an implicit one.
        {"[p/q]\nx = 1\n[]\np/q/x := 2\np/r = 3", "S* p 1:1\n  S q 1:1\n    F x=2 4:1\n  F r=3 5:1\n", {}},
        // Two explicit sections of one name: merges reach the later one.
        {"[s]\n[t]\nx = 1\n[]\n[t]\nx = 2\n[]\n[]\ns/t/x := 3",
         "S s 1:1\n  S t 2:1\n    F x=1 3:1\n  S t 5:1\n    F x=3 9:1\n", {}},
        // Duplicates: reported once, in list order; after one, the list is
        // looked at whole (a field replaced again goes, as it always did).
        {"[s]\na = 1\na = 2\na := 3\n[]\ns/a = 4",
         "", {"3:1 duplicate field 'a': use ':=' to override", "6:1 duplicate field 'a': use ':=' to override"}},
        // A field resolved at once into the section just closed, met again.
        {"[s]\nx = 1\ny = 2\n[]\ns/x := 3\ns/x = 4\ns/y := 5",
         "", {"6:1 duplicate field 'x': use ':=' to override"}},
        {"[s]\na = 1\nb = 1\nb = 2\n[]\ns/a = 3\ns/b := 4",
         "", {"4:1 duplicate field 'b': use ':=' to override", "6:1 duplicate field 'a': use ':=' to override"}},
    };
    for (const auto& c : cases) {
        auto o = run(c.input);
        EXPECT_EQ(o.ok, c.messages.empty()) << c.input;
        EXPECT_EQ(o.messages, c.messages) << c.input;
        if (o.ok) {
            EXPECT_EQ(o.tree, c.want) << c.input;
        }
    }
}

// The merge result equals that of resolving every section body when it is
// built and again, in full, at every enclosing level, on random documents.
namespace literal {

struct Ctx {
    // Non-owning addresses of the fields written with ":=". An entry must go when its field is
    // destroyed, or a new field at that address would pass for an override.
    std::set<const lumox::Field*> overrides;
    // May hold the same message several times, since a clash is found again at each enclosing
    // level.
    V messages;
};

// Splits at slashes and drops empty pieces. For "a/b" the second search finds no slash, so the end
// is clamped to 3 and "b" is taken; start then becomes 4, past the size, and the loop ends.
std::vector<std::string> pieces(const std::string& name) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = std::min(name.find('/', start), name.size());
        if (slash > start) out.push_back(name.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

// Resolves one complete list in place, in three passes: merge sections, settle fields, then
// descend into the sections that are left. Descending last means that this level's clashes are
// reported before those inside merged bodies.
void apply(Ctx& ctx, std::vector<std::unique_ptr<lumox::Node>>& items) {
    std::vector<std::unique_ptr<lumox::Node>> kept;
    // Maps a name to the latest section kept under it. The raw pointers survive the moves between
    // vectors, because only the owning pointers move and not the nodes.
    std::map<std::string, lumox::Section*> sections;
    for (auto& item : items) {
        auto* s = dynamic_cast<lumox::Section*>(item.get());
        if (!s) {
            kept.push_back(std::move(item));
            continue;
        }
        auto it = sections.find(std::string(s->name()));
        // Two explicit sections fail this test, so the second is kept and becomes the target for
        // later merges.
        if (it != sections.end() && (s->implicit() || it->second->implicit())) {
            for (auto& c : s->_take_children()) it->second->add_child(std::move(c));
            // A header met after a slash path makes the merged section explicit; its location
            // stays that of the first mention.
            if (!s->implicit()) it->second->set_implicit(false);
            continue;
        }
        sections[std::string(s->name())] = s;
        kept.push_back(std::move(item));
    }
    items = std::move(kept);
    // Maps a name to the index of the field now in force. Replaced fields are only flagged in
    // drop, so the indices stay valid during the pass.
    std::map<std::string, std::size_t> fields;
    std::vector<char> drop(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto* f = dynamic_cast<lumox::Field*>(items[i].get());
        if (!f) continue;
        auto it = fields.find(std::string(f->name()));
        if (it == fields.end()) {
            fields[std::string(f->name())] = i;
        } else if (ctx.overrides.count(f)) {
            // Forgotten once destroyed: a later field may reuse the address.
            ctx.overrides.erase(static_cast<const lumox::Field*>(items[it->second].get()));
            // For x = 1 at index 0 and x := 2 at index 1, index 0 is flagged and the map moves to
            // 1, so a third x is compared with the override.
            drop[it->second] = 1;
            it->second = i;
        } else {
            // Both fields stay in the list and the map keeps the first, so resolving the list
            // again at an outer level repeats this message.
            ctx.messages.push_back(std::to_string(f->line()) + ":1 duplicate field '" + std::string(f->name()) +
                                   "': use ':=' to override");
        }
    }
    // A moved-from vector has an unspecified content, so it is emptied before reuse.
    kept.clear();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!drop[i]) kept.push_back(std::move(items[i]));
    items = std::move(kept);
    for (auto& item : items) {
        if (item->type() != lumox::NodeType::Section) continue;
        auto children = item->_take_children();
        apply(ctx, children);
        item->_set_children(std::move(children));
    }
}

// Wraps the node in one implicit section per leading piece, from the inside out. For a/b/a, i runs
// 1, 0: b goes around the node, then a around b. A single piece returns the node unchanged. There
// must be at least one piece, or size() - 1 would wrap around.
std::unique_ptr<lumox::Node> wrap(const std::vector<std::string>& p, std::unique_ptr<lumox::Node> n, int line) {
    for (std::size_t i = p.size() - 1; i-- > 0;) {
        auto s = std::make_unique<lumox::Section>(p[i]);
        s->set_implicit(true);
        s->_set_location("", line, 1);
        s->add_child(std::move(n));
        n = std::move(s);
    }
    return n;
}

}  // namespace literal

// Each round writes a random document and, from the same random choices, builds the tree and
// messages it should give, without using the parser. The fixed seed repeats the same documents on
// every run.
TEST(Merge, SameResultAsResolvingEveryLevelInFull) {
    std::uint32_t seed = 7;
    auto rnd = [&](unsigned n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 16) % n;
    };
    // With only two letters, names clash often, and one name can be both a field and a section.
    const char* names[] = {"a", "b", "a/b", "b/a", "a/a", "a/b/a"};
    int parsed = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        int line = 0;
        literal::Ctx ctx;
        // Writes a body of random items and returns its literal resolution.
        std::function<std::vector<std::unique_ptr<lumox::Node>>(int)> body = [&](int depth) {
            std::vector<std::unique_ptr<lumox::Node>> items;
            unsigned count = rnd(5);
            for (unsigned k = 0; k < count; ++k) {
                std::string name = names[rnd(6)];
                // Tracks the line of each item as it is written, for the expected locations; the
                // closing "[]" below counts as a line too.
                int at = ++line;
                // Headers open only at depths 0 to 2, which bounds the recursion.
                if (depth < 3 && rnd(3) == 0) {
                    text += "[" + name + "]\n";
                    auto inner = body(depth + 1);
                    text += "[]\n";
                    ++line;
                    // Resolves the body as soon as it is closed; the enclosing levels will resolve
                    // it again through their own apply.
                    literal::apply(ctx, inner);
                    auto p = literal::pieces(name);
                    auto s = std::make_unique<lumox::Section>(p.back());
                    s->_set_location("", at, 1);
                    s->_set_children(std::move(inner));
                    items.push_back(literal::wrap(p, std::move(s), at));
                } else {
                    bool over = rnd(3) == 0;
                    // The value is the field's own line number, so the dumped tree shows which of
                    // several fields of one name survived.
                    text += name + (over ? " := " : " = ") + std::to_string(at) + "\n";
                    auto p = literal::pieces(name);
                    auto f = std::make_unique<lumox::Field>(p.back(), std::to_string(at), false);
                    f->_set_location("", at, 1);
                    // The address is taken before the field is moved into its wrappers, which
                    // leaves it unchanged.
                    if (over) ctx.overrides.insert(f.get());
                    items.push_back(literal::wrap(p, std::move(f), at));
                }
            }
            return items;
        };
        auto top = body(0);
        literal::apply(ctx, top);
        lumox::Root want;
        want._set_children(std::move(top));

        auto o = run(text);
        if (ctx.messages.empty()) {
            ++parsed;
            EXPECT_TRUE(o.ok) << text;
            EXPECT_EQ(o.tree, parse_test::dump(want)) << text;
        } else {
            // The parser reports each clash once, so repeats are removed here, keeping the order
            // of first appearance.
            V distinct;
            for (const auto& m : ctx.messages)
                if (std::find(distinct.begin(), distinct.end(), m) == distinct.end()) distinct.push_back(m);
            EXPECT_FALSE(o.ok) << text;
            EXPECT_EQ(o.messages, distinct) << text;
        }
    }
    // Guards against a run where nearly every document has a clash and the trees are hardly
    // compared.
    EXPECT_GT(parsed, 500);
}

// Merges of deeply nested implicit sections stay iterative.
TEST(Merge, DeepMerge) {
    const int depth = 100000;
    std::string path;
    for (int i = 0; i < depth; ++i) path += "a/";
    lumox_detail::ParseDriver d("", path + "x = 1\n" + path + "y = 2\n" + path + "x := 3\n");
    ASSERT_TRUE(d.parse());
    auto root = d.take_root();
    lumox::Node* n = root.get();
    int levels = 0;
    // Stops at the innermost section, which has two children: y and the overriding x.
    while (n->child_count() == 1 && n->child(0)->type() == lumox::NodeType::Section) {
        n = n->child(0);
        ++levels;
    }
    EXPECT_EQ(levels, depth);
    ASSERT_EQ(n->child_count(), 2u);
    // Moves the two fields to a fresh root, so that the dump covers them alone and not 100000
    // levels around them.
    lumox::Root tail;
    tail._set_children(n->_take_children());
    EXPECT_EQ(parse_test::dump(tail), "F y=2 2:1\nF x=3 3:1\n");
}

}  // namespace

// Long sibling lists (looked up through a table rather than a short list):
// overrides, merges and duplicates among hundreds of names.
TEST(Merge, LongSiblingLists) {
    // Rounds up: (300 + 6) / 7 = 43 fields are overridden, f0 to f294. The lines are therefore 1
    // to 300 for the fields, 301 to 600 for the x paths, 601 to 643 for the overrides and 644 to
    // 943 for the y paths.
    const int n = 300, every = 7, overridden = (n + every - 1) / every;
    std::string text;
    for (int i = 0; i < n; ++i) text += "f" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    for (int i = 0; i < n; ++i) text += "s" + std::to_string(i) + "/x = 1\n";
    for (int i = 0; i < n; i += every) text += "f" + std::to_string(i) + " := o\n";
    for (int i = 0; i < n; ++i) text += "s" + std::to_string(i) + "/y := 2\n";
    auto at = [](int line) { return " " + std::to_string(line) + ":1\n"; };
    // The replaced fields go; each overriding field stays where it was
    // written; the implicit sections merge into the first of their name.
    std::string want;
    for (int i = 0; i < n; ++i)
        if (i % every) want += "F f" + std::to_string(i) + "=" + std::to_string(i) + at(i + 1);
    // Each section keeps the line of its x path, while y carries its own: for s0 these are 301 and
    // 644.
    for (int i = 0; i < n; ++i)
        want += "S* s" + std::to_string(i) + at(n + i + 1) + "  F x=1" + at(n + i + 1) + "  F y=2" +
                at(2 * n + overridden + i + 1);
    for (int k = 0; k < overridden; ++k) want += "F f" + std::to_string(k * every) + "=o" + at(2 * n + k + 1);
    auto o = run(text);
    ASSERT_TRUE(o.ok) << (o.messages.empty() ? "" : o.messages[0]);
    EXPECT_EQ(o.tree, want);

    const int end = 3 * n + overridden;
    auto bad = run(text + "f5 = again\ns9/x = again\n");
    EXPECT_EQ(bad.messages, (V{std::to_string(end + 1) + ":1 duplicate field 'f5': use ':=' to override",
                               std::to_string(end + 2) + ":1 duplicate field 'x': use ':=' to override"}));
}
