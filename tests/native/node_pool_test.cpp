// Nodes made by a parse come from slabs shared by the nodes of the parse
// (and of later parses on the same thread); each node is still owned and
// freed on its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "detail/large_blocks.hpp"
#include "lumox/error.hpp"
#include "lumox/parse.hpp"

namespace {

std::string big_document(int sections) {
    std::string text;
    for (int i = 0; i < sections; ++i) {
        text += "[s" + std::to_string(i) + "]\n";
        for (int k = 0; k < 20; ++k) text += "  f" + std::to_string(k) + " = 'a value that does not fit inline'\n";
        text += "  # comment\n\n[]\n";
    }
    return text;
}

TEST(NodePool, DetachedSubtreesOutliveTheirTree) {
    // Enough nodes for several slabs; the parts kept come from all of them.
    auto root = lumox::parse_text(big_document(3000), {}, {});
    std::vector<std::unique_ptr<lumox::Node>> kept;
    for (int i = 0; i < 3000; i += 500) kept.push_back(root->remove_child(root->find("s" + std::to_string(i))));
    auto copy = root->find("s7")->clone();  // made outside a parse
    root.reset();
    // A later parse fills the rest of the thread's slab.
    auto other = lumox::parse_text("x = 1\n", {}, {});
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSERT_TRUE(kept[i]);
        EXPECT_EQ(kept[i]->fullpath(), "s" + std::to_string(i * 500));
        EXPECT_EQ(kept[i]->child_count(), 22u);
        EXPECT_EQ(static_cast<const lumox::Field*>(kept[i]->find("f19"))->raw_val(),
                  "'a value that does not fit inline'");
    }
    EXPECT_EQ(copy->fullpath(), "s7");
    EXPECT_EQ(other->find("x")->line(), 1);
}

TEST(NodePool, TreesAreFreedOnOtherThreads) {
    std::vector<std::unique_ptr<lumox::Root>> roots;
    for (int i = 0; i < 4; ++i) roots.push_back(lumox::parse_text(big_document(500), {}, {}));
    // Half of each tree goes on another thread, the rest on this one.
    std::vector<std::unique_ptr<lumox::Node>> parts;
    for (auto& r : roots)
        for (int i = 0; i < 500; i += 2) parts.push_back(r->remove_child(r->find("s" + std::to_string(i))));
    std::thread t([&] { parts.clear(); });
    roots.clear();
    t.join();
    // A thread that parses and ends leaves its trees valid.
    std::unique_ptr<lumox::Root> made;
    std::thread maker([&] { made = lumox::parse_text(big_document(10), {}, {}); });
    maker.join();
    EXPECT_EQ(made->child_count(), 10u);
    EXPECT_EQ(made->find("s9/f3")->column(), 3);
}

// The nodes of a parse take their file name from one count taken for all of
// them: nodes dropped while the parse runs, a parse that fails and nodes
// that outlive their tree on another thread all leave the name intact (and,
// under the leak checker, nothing behind).
TEST(NodePool, FileNameSharedByTheNodesOfAParse) {
    const auto dir = std::filesystem::temp_directory_path() / ("lumox-pool-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "doc.i";
    {
        std::ofstream(file) << "x = 1\nx := 2\n[a]\n  y = 3\n[]\na/y := 4\n[b]\n  z = 5\n[]\n";
        std::ofstream(dir / "bad.i") << "x = 1\nx = 2\n";
    }
    auto root = lumox::parse_file(file, {}, {});
    std::unique_ptr<lumox::Node> a = root->remove_child(root->find("a"));
    std::unique_ptr<lumox::Node> b = root->remove_child(root->find("b"));
    root.reset();
    EXPECT_THROW(lumox::parse_file(dir / "bad.i", {}, {}), lumox::Error);
    EXPECT_EQ(a->find("y")->file_location(), file.native() + ":6:1");
    EXPECT_EQ(static_cast<const lumox::Field*>(a->find("y"))->raw_val(), "4");
    std::thread([&] { a.reset(); }).join();
    EXPECT_EQ(b->find("z")->filename(), file);
    b.reset();
    std::filesystem::remove_all(dir);
}

// Lists too long for the slabs take memory of their own, which grows when
// merges add to them and goes with the tree; the builder's working room
// stays with the thread, also after a parse that failed.
TEST(NodePool, LongListsGrowByMergesAcrossParses) {
    const int fields = 12000;  // a block of child pointers larger than any carved from a slab
    std::string text = "[big]\n";
    for (int i = 0; i < fields; ++i) text += "  f" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    text += "[]\n";
    for (int i = 0; i < 3000; ++i) text += "big/g" + std::to_string(i) + " = x\n";
    text += "big/f7 := changed\n";
    auto check = [&](const lumox::Root& root) {
        const lumox::Node* big = root.find("big");
        ASSERT_TRUE(big);
        EXPECT_EQ(big->child_count(), static_cast<std::size_t>(fields + 3000));
        EXPECT_EQ(static_cast<const lumox::Field*>(big->find("f7"))->raw_val(), "changed");
        EXPECT_EQ(static_cast<const lumox::Field*>(big->find("g2999"))->raw_val(), "x");
        EXPECT_EQ(big->find("f11999")->line(), fields + 1);
    };
    auto first = lumox::parse_text(text, {}, {});
    check(*first);
    // A parse that stops midway leaves nothing behind for the next one.
    EXPECT_THROW(lumox::parse_text(text + "[open]\n  a = 1\n  a = 2\n", {}, {}), lumox::Error);
    auto second = lumox::parse_text(text, {}, {});
    check(*second);
    std::unique_ptr<lumox::Node> big = second->remove_child(second->find("big"));
    std::thread([&] { big.reset(); }).join();
    first.reset();
    std::unique_ptr<lumox::Root> elsewhere;
    std::thread([&] { elsewhere = lumox::parse_text(text, {}, {}); }).join();
    check(*elsewhere);
}

// Large blocks given back are kept for later ones of their size class:
// whatever the request that made a kept block, it holds every later request
// of its class.
TEST(NodePool, KeptLargeBlocksHoldEveryRequestOfTheirClass) {
    // The smallest and the largest request of two classes, of a class whose
    // blocks are over the budget of kept bytes, and of requests too large
    // for any class.
    const std::pair<std::size_t, std::size_t> classes[] = {
        {65537, 131072}, {131073, 262144}, {(std::size_t{32} << 20) + 1, std::size_t{64} << 20},
        {(std::size_t{64} << 20) + 1, (std::size_t{64} << 20) + 4097}};
    for (const auto& [smallest, largest] : classes) {
        for (std::size_t request : {smallest, largest, smallest}) {
            void* p = lumox_detail::map_large_block(request);
            std::memset(p, 0x5a, request);
            lumox_detail::unmap_large_block(p, request);
        }
    }
}

}  // namespace

namespace {

// A field's texts live in the node (after it, or in a block of its own once
// the value outgrows its room): every way of making one keeps them through
// edits and past the tree it came from.
TEST(NodeTexts, FieldValuesMoveWithoutLosingTheName) {
    auto parsed = lumox::parse_text("[s]\n  name = '''mid'''\n[]\n", {}, {});
    std::vector<std::unique_ptr<lumox::Field>> fields;
    fields.push_back(std::unique_ptr<lumox::Field>(
        static_cast<lumox::Field*>(parsed->find("s")->remove_child(parsed->find("s/name")).release())));
    parsed.reset();  // the parsed field outlives its tree
    fields.push_back(std::make_unique<lumox::Field>("name", "mid", true));
    fields.push_back(lumox::Field::make("name", "mid", true));
    const std::string nul("a\0b", 3);
    for (auto& f : fields) {
        EXPECT_TRUE(f->verbatim());
        // Shorter (in place), longer (moved out), empty, bytes with a NUL.
        for (const std::string& value : {std::string("m"), std::string("a much longer value than before"),
                                         std::string(), nul}) {
            f->set_val(value);
            EXPECT_EQ(f->name(), "name");
            EXPECT_EQ(f->raw_val(), value);
            EXPECT_TRUE(f->verbatim());
        }
        f->set_val("value");
        f->set_val(f->raw_val().substr(1));  // a part of its own value
        EXPECT_EQ(f->raw_val(), "alue");
        EXPECT_EQ(f->render(0, ""), "name = alue\n");
        EXPECT_EQ(static_cast<lumox::Field&>(*f->clone()).raw_val(), "alue");
    }
}

TEST(NodeTexts, SectionAndCommentFlagsSitBesideTheirTexts) {
    auto s = lumox::Section::make("sec");
    s->set_implicit(true);
    EXPECT_EQ(s->name(), "sec");
    EXPECT_TRUE(s->implicit());
    s->set_implicit(false);
    EXPECT_EQ(s->name(), "sec");
    lumox::Comment c(std::string("# note"), true);
    EXPECT_EQ(c.text(), "# note");
    c.set_inline(false);
    EXPECT_EQ(c.text(), "# note");
    EXPECT_FALSE(c.is_inline());
    EXPECT_EQ(static_cast<lumox::Comment&>(*c.clone()).text(), "# note");
    EXPECT_EQ(lumox::Section(std::string()).name(), "");
}

// Locations are packed into one word when small and kept aside when not:
// both ways give back exactly what was set, through copies and clones.
TEST(NodeStorage, LocationsOfEverySize) {
    const int big = std::numeric_limits<int>::max();
    const std::pair<int, int> cases[] = {{0, 0},     {1, 1},       {(1 << 24) - 1, (1 << 23) - 1}, {1 << 24, 1},
                                         {1, 1 << 23}, {big, big}, {-1, 5},                        {5, -1}};
    auto file = std::make_shared<const std::filesystem::path>("dir/doc.i");
    for (const auto& [line, column] : cases) {
        lumox::Field f("a", "1", false);
        f._set_location(file, 7, 7);
        f._set_location(file, line, column);  // the same file, a new place
        const std::string want = "dir/doc.i:" + std::to_string(line) + ":" + std::to_string(column);
        EXPECT_EQ(f.file_location(), want);
        EXPECT_EQ(f.filename_shared(), file);
        lumox::Comment c("# c", false);
        c._copy_location(f);
        EXPECT_EQ(c.file_location(), want);
        EXPECT_EQ(f.clone()->file_location(), want);
        c._set_location(std::filesystem::path(), 0, 0);
        EXPECT_EQ(c.file_location(), ":0:0");
    }
}

}  // namespace
