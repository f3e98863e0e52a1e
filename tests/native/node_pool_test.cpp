// Nodes made by a parse come from slabs shared by the nodes of the parse
// (and of later parses on the same thread); each node is still owned and
// freed on its own.
#include <gtest/gtest.h>

#include <thread>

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

}  // namespace
