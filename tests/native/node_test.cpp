/*
 * Builds small node trees by hand and checks lookup by path, editing, ownership, cloning,
 * rendering and freeing. Two builders feed many of the tests: one gives a small mixed tree with
 * two sections of the same name, the other a chain of nested sections as deep as asked. Children
 * go in as unique_ptr, so the tests keep raw pointers, taken from the tree or before a move, to
 * look at nodes afterwards. Rendered text often stands in for a comparison of whole trees.
 */
#include "lumox/node.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace lumox;

namespace {

std::unique_ptr<Field> field(const std::string& name, const std::string& value, bool verbatim = false) {
    return std::make_unique<Field>(name, value, verbatim);
}

std::unique_ptr<Section> section(const std::string& name) { return std::make_unique<Section>(name); }

// root: x=1, [a: y=2, # note, [b: z=3]], blank, [a: w=4]
std::unique_ptr<Root> sample() {
    // The sections are filled from the inside out: after std::move the local pointer is empty, so
    // b gets its field before it goes into a, and a before it goes into root.
    auto root = std::make_unique<Root>();
    root->add_child(field("x", "1"));
    auto a = section("a");
    a->add_child(field("y", "2"));
    a->add_child(std::make_unique<Comment>("# note", false));
    auto b = section("b");
    b->add_child(field("z", "3"));
    a->add_child(std::move(b));
    root->add_child(std::move(a));
    root->add_child(std::make_unique<Blank>());
    // The second section repeats the name a. The lookup tests rely on this: a/w must not be found,
    // because w lives in the later one.
    auto a2 = section("a");
    a2->add_child(field("w", "4"));
    root->add_child(std::move(a2));
    return root;
}

// A chain of `depth` nested sections under a root, with a field at the bottom.
std::unique_ptr<Root> chain(int depth) {
    auto root = std::make_unique<Root>();
    Node* at = root.get();
    for (int i = 0; i < depth; ++i) {
        auto s = section("s");
        // The raw pointer is taken before the move empties s. It stays valid afterwards, since the
        // node itself does not move, only its ownership.
        Node* next = s.get();
        at->add_child(std::move(s));
        at = next;
    }
    at->add_child(field("leaf", "1"));
    return root;
}

}  // namespace

TEST(Node, KindsPathsAndFreshState) {
    struct Case {
        std::unique_ptr<Node> node;
        NodeType type;
        const char* path;
    };
    // The table owns its nodes through unique_ptr, which cannot be copied, so the loop below has
    // to take the entries by reference.
    Case cases[] = {
        {std::make_unique<Root>(), NodeType::Root, ""},
        {section("a/b"), NodeType::Section, "a/b"},  // names are stored unchanged
        {field("f", "v"), NodeType::Field, "f"},
        {std::make_unique<Comment>("# c", false), NodeType::Comment, ""},
        {std::make_unique<Blank>(), NodeType::Blank, ""},
        {std::make_unique<lumox_detail::IncludeNode>("x.i"), NodeType::Blank, ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.node->type(), c.type);
        EXPECT_EQ(c.node->path(), c.path);
        EXPECT_EQ(c.node->parent(), nullptr);
        EXPECT_EQ(c.node->child_count(), 0u);
        // The location reads file:line:column, so a node that was never given one shows an empty
        // name and two zeros.
        EXPECT_EQ(c.node->file_location(), ":0:0");
        EXPECT_EQ(c.node->root(), c.node.get());
    }
}

TEST(Node, FindFollowsFirstMatchOnly) {
    auto root = sample();
    Node* a = root->find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(root->find(""), root.get());
    EXPECT_EQ(root->find("a/"), a);  // an empty rest ends at `a`
    // path() gives the node's own name, here z, while fullpath() would give a/b/z.
    EXPECT_EQ(root->find("a/b/z")->path(), "z");
    EXPECT_EQ(root->find("a/w"), nullptr);  // only the first `a` is searched
    EXPECT_EQ(root->find("/a"), nullptr);   // empty component: no named child behind it
    EXPECT_EQ(root->find("a//b"), nullptr);
    EXPECT_EQ(root->find("A"), nullptr);  // case-sensitive
    EXPECT_EQ(root->find("."), nullptr);
    EXPECT_EQ(a->find("b/z"), root->find("a/b/z"));
}

TEST(Node, FindUsesIndexThatFollowsEdits) {
    Root root;
    // The names f0 to f99 hold their own number as value, so a wrong hit shows up in the value
    // that is compared.
    for (int i = 0; i < 100; ++i) root.add_child(field("f" + std::to_string(i), std::to_string(i)));
    // A second f5 at the end must stay hidden behind the first one until that is removed.
    root.add_child(field("f5", "dup"));
    EXPECT_EQ(static_cast<Field*>(root.find("f5"))->raw_val(), "5");  // builds the index
    root.add_child(field("late", "x"));                               // appends keep it
    EXPECT_EQ(static_cast<Field*>(root.find("late"))->raw_val(), "x");
    // The removed field stays alive in first and goes back in at index 0 below. It then stands
    // before the dup field again, so the lookup must switch back to the value 5.
    auto first = root.remove_child(root.find("f5"));  // the next f5 becomes the first
    EXPECT_EQ(static_cast<Field*>(root.find("f5"))->raw_val(), "dup");
    root.insert_child(0, std::move(first));
    EXPECT_EQ(static_cast<Field*>(root.find("f5"))->raw_val(), "5");
    // Taking the children empties the root. A lookup that still used the old index would return a
    // node the root no longer holds, so f1 must be gone until the list is put back.
    auto taken = root._take_children();
    EXPECT_EQ(root.find("f1"), nullptr);
    root._set_children(std::move(taken));
    EXPECT_EQ(static_cast<Field*>(root.find("f1"))->raw_val(), "1");
}

TEST(Node, FullpathAndRoot) {
    auto root = sample();
    EXPECT_EQ(root->find("a/b/z")->fullpath(), "a/b/z");
    EXPECT_EQ(root->find("a")->fullpath(), "a");
    EXPECT_EQ(root->fullpath(), "");
    EXPECT_EQ(root->children(NodeType::Comment).size(), 0u);
    // A comment has an empty path and adds nothing to the full path, not even a slash, so it
    // reports that of its section.
    EXPECT_EQ(root->find("a")->children(NodeType::Comment)[0]->fullpath(), "a");
    EXPECT_EQ(root->find("a/b/z")->root(), root.get());
    Field detached("d", "1", false);
    EXPECT_EQ(detached.fullpath(), "d");
    // Without a Root on top the topmost section counts.
    auto s = section("top");
    s->add_child(field("f", "1"));
    EXPECT_EQ(s->find("f")->fullpath(), "top/f");
}

TEST(Node, ChildrenFilter) {
    auto root = sample();
    root->add_child(std::make_unique<lumox_detail::IncludeNode>("i.i"));
    // The sample has four direct children (x, a, the blank, the second a), and the include node
    // makes five. The nested nodes y, b and z do not count.
    EXPECT_EQ(root->children().size(), 5u);
    EXPECT_EQ(root->children(NodeType::Section).size(), 2u);
    EXPECT_EQ(root->children(NodeType::Blank).size(), 2u);  // include nodes report Blank
    EXPECT_EQ(root->children(NodeType::Root).size(), 0u);
    const Node& croot = *root;
    EXPECT_EQ(croot.children(NodeType::Field).size(), 1u);
}

TEST(Node, InsertAndRemove) {
    Root root;
    // The list grows as b, then b c, then a b c, which covers insertion at the front, at the end
    // and into an empty list.
    root.insert_child(0, field("b", "2"));  // into an empty list
    root.insert_child(1, field("c", "3"));  // index == size appends
    root.insert_child(0, field("a", "1"));
    ASSERT_EQ(root.child_count(), 3u);
    EXPECT_EQ(root.child(0)->path(), "a");
    EXPECT_EQ(root.child(2)->path(), "c");
    EXPECT_EQ(root.child(1)->parent(), &root);

    // The pointer remains usable after the removal because owned keeps the node alive. Dropping
    // the returned owner would free the node and leave b dangling.
    Node* b = root.child(1);
    auto owned = root.remove_child(b);
    EXPECT_EQ(owned.get(), b);
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(root.child(1)->path(), "c");

    // Not a direct child: nothing happens.
    auto s = section("s");
    s->add_child(field("g", "1"));
    // g is fetched while s still points to the section, since the next line moves s away.
    Node* g = s->child(0);
    root.add_child(std::move(s));
    EXPECT_EQ(root.remove_child(g), nullptr);     // grandchild
    EXPECT_EQ(root.remove_child(&root), nullptr);  // itself
    EXPECT_EQ(root.remove_child(owned.get()), nullptr);
    EXPECT_EQ(root.remove_child(nullptr), nullptr);
    // The three left are a, c and s. The four refused removals must not have changed the list.
    EXPECT_EQ(root.child_count(), 3u);
}

TEST(Node, CallerMistakesAreRefusedWithoutChange) {
    auto root = sample();
    const std::string before = root->render(0, "  ");
    // The sample has four children, so 4 would still append and 5 is the first index out of range.
    EXPECT_THROW(root->insert_child(5, field("f", "1")), std::out_of_range);
    EXPECT_THROW(root->add_child(nullptr), std::invalid_argument);
    EXPECT_THROW(root->insert_child(0, nullptr), std::invalid_argument);
    // A node that still has a parent, or the node itself, is refused and
    // left to its owner.
    EXPECT_THROW(root->add_child(std::unique_ptr<Node>(root->find("x"))), std::invalid_argument);
    // The temporary is a second owner of a node that the tree already owns. The refusal has to
    // release the pointer without deleting it, or root would keep a dangling child and the render
    // below would read freed memory.
    EXPECT_THROW(root->insert_child(0, std::unique_ptr<Node>(root->find("a/b"))), std::invalid_argument);
    Node* a = root->find("a");
    // Accepting this would make a its own child: the tree would contain a loop and no longer be
    // reachable from root.
    EXPECT_THROW(a->add_child(std::unique_ptr<Node>(a)), std::invalid_argument);
    EXPECT_EQ(root->render(0, "  "), before);
}

TEST(Node, CloneRules) {
    auto root = sample();
    Node* a = root->find("a");
    // The flag and the location are set by hand because the text comparison alone might not show
    // that a clone had lost them.
    static_cast<Section*>(a)->set_implicit(true);
    a->_set_location("doc.i", 4, 1);
    auto copy = a->clone();
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(copy->render(0, "\t"), a->render(0, "\t"));
    EXPECT_TRUE(static_cast<Section*>(copy.get())->implicit());
    EXPECT_EQ(copy->file_location(), "doc.i:4:1");
    // The parent pointers must lead into the copy. One that still pointed to the source would
    // dangle once the source is freed.
    EXPECT_EQ(copy->find("b/z")->parent(), copy->find("b"));
    EXPECT_NE(copy->find("b/z"), a->find("b/z"));

    Field verbatim("v", "text", true);
    verbatim._set_location("f.i", 2, 3);
    auto vcopy = verbatim.clone();
    // The verbatim flag is deliberately absent from a clone, although the location next to it is
    // kept.
    EXPECT_FALSE(static_cast<Field*>(vcopy.get())->verbatim());
    EXPECT_EQ(vcopy->file_location(), "f.i:2:3");

    verbatim.add_child(field("inner", "1"));  // children of a field are not copied
    EXPECT_EQ(verbatim.clone()->child_count(), 0u);

    Comment c("# c", true);
    EXPECT_TRUE(static_cast<Comment*>(c.clone().get())->is_inline());

    Blank blank;
    blank._set_location("f.i", 1, 1);
    // Blanks and include nodes come back from clone without their location, unlike sections and
    // fields.
    EXPECT_EQ(blank.clone()->file_location(), ":0:0");
    lumox_detail::IncludeNode inc("sub/x.i");
    inc._set_location("f.i", 1, 1);
    auto inc_copy = inc.clone();
    EXPECT_EQ(static_cast<lumox_detail::IncludeNode*>(inc_copy.get())->include_path(), "sub/x.i");
    EXPECT_EQ(inc_copy->file_location(), ":0:0");

    auto rcopy = root->clone();
    EXPECT_EQ(rcopy->type(), NodeType::Root);
    EXPECT_EQ(rcopy->render(0, "  "), root->render(0, "  "));
}

TEST(Render, Kinds) {
    auto root = sample();
    // A section prints its children one level deeper and closes with [] at its own level. The
    // empty line between the two a sections is the blank.
    EXPECT_EQ(root->render(0, "  "),
              "x = 1\n[a]\n  y = 2\n  # note\n  [b]\n    z = 3\n  []\n[]\n\n[a]\n  w = 4\n[]\n");
    struct Case {
        std::unique_ptr<Node> node;
        int indent;
        const char* text;
        const char* want;
    };
    // The indent text is repeated indent times, so 2 with a dash gives two dashes. Inline comments
    // get one space whatever the indent, blanks get no prefix, and a line break inside a value is
    // written as it is, with no indent after it.
    Case cases[] = {
        {std::make_unique<Root>(), 0, "  ", ""},
        {section("e"), 0, "  ", "[e]\n[]\n"},
        {field("f", "'1 2; 3'"), 2, "-", "--f = '1 2; 3'\n"},
        {field("v", "a\nb"), 0, "  ", "v = a\nb\n"},
        {std::make_unique<Comment>("# c", false), 1, "  ", "  # c\n"},
        {std::make_unique<Comment>("# c", true), 3, "  ", " # c\n"},
        {std::make_unique<Blank>(), 5, "  ", "\n"},
        {std::make_unique<lumox_detail::IncludeNode>("i.i"), 1, "  ", ""},
        {field("f", "1"), -3, "  ", "f = 1\n"},
    };
    for (auto& c : cases) EXPECT_EQ(c.node->render(c.indent, c.text), c.want);
}

TEST(Render, SectionIndentation) {
    auto s = section("s");
    s->add_child(field("f", "1"));
    s->add_child(std::make_unique<Blank>());
    auto inner = section("t");
    inner->add_child(std::make_unique<Comment>("# i", true));
    s->add_child(std::move(inner));
    // The section stands at two tabs and its children at three. The inline comment inside t would
    // be at four, but keeps its single space.
    EXPECT_EQ(s->render(2, "\t"), "\t\t[s]\n\t\t\tf = 1\n\n\t\t\t[t]\n # i\n\t\t\t[]\n\t\t[]\n");
    // A negative indent: the children are at indent + 1, still without prefix.
    EXPECT_EQ(s->render(-1, "\t"), "[s]\nf = 1\n\n[t]\n # i\n[]\n[]\n");
}

TEST(Deep, MillionLevelChain) {
    // A method that called itself once for each level would need a million stack frames here, far
    // more than a usual stack holds.
    constexpr int depth = 1'000'000;
    auto root = chain(depth);
    Node* leaf = root.get();
    for (int i = 0; i < depth; ++i) leaf = leaf->child(0);
    // After depth steps the walk is at the innermost section, so one more step reaches the field.
    leaf = leaf->child(0);
    EXPECT_EQ(leaf->root(), root.get());
    const std::string full = leaf->fullpath();
    // Each section adds two characters, s and a slash, and the name leaf adds four: 2,000,004 in
    // all.
    EXPECT_EQ(full.size(), static_cast<std::size_t>(depth) * 2 + 4);
    std::string rel;
    for (int i = 0; i < 1000; ++i) rel += "s/";
    EXPECT_NE(root->find(rel + "s"), nullptr);
    // The indent text is empty on purpose. With one character a level, the prefixes alone would
    // come to about 10^12 characters.
    const std::string text = root->render(0, "");
    // A section costs seven characters, four for its opening line and three for its closing one,
    // and the line leaf = 1 costs nine with its newline.
    EXPECT_EQ(text.size(), static_cast<std::size_t>(depth) * 7 + 9);
    auto copy = root->clone();
    EXPECT_EQ(copy->render(0, ""), text);
    copy.reset();  // destruction must not recurse either
}

// Freeing a subtree gives back its file-name references a run at a time:
// nodes without a name, or with names of other records, between them must
// not shift a count onto a record that a node outside still holds.
TEST(Node, FreeingSubtreeKeepsFileNamesHeldOutside) {
    const auto name = std::make_shared<const std::filesystem::path>("plant.i");
    const auto other = std::make_shared<const std::filesystem::path>("zones.i");
    auto keeper = field("keeper", "1");
    keeper->_set_location(name, 1, 1);
    auto held = section("held");
    held->add_child(field("bare", "2"));  // no file name
    // The order bare, same, elsewhere repeats, so neighbours never share a record and a run of
    // equal names ends after one node.
    for (int i = 0; i < 3; ++i) {
        auto same = field("same", "3");
        // This shares the record that keeper already holds, where _set_location below is handed
        // the name itself.
        same->_copy_location(*keeper);
        held->add_child(std::move(same));
        auto elsewhere = field("elsewhere", "4");
        elsewhere->_set_location(other, 2, 1);
        held->add_child(std::move(elsewhere));
        held->add_child(field("bare", "5"));
    }
    // The count is read while the three sharing nodes are still alive. That it stays equal after
    // the reset shows they held no reference of their own to name.
    const long before = name.use_count();
    held.reset();
    EXPECT_EQ(name.use_count(), before);  // the record keeper shares is still there
    EXPECT_EQ(keeper->filename(), "plant.i");
    // What remains is the local variable, so the freed nodes have given back their references to
    // this name.
    EXPECT_EQ(other.use_count(), 1);      // the others' records are gone
}
