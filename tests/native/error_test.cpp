/*
 * Checks how error text is built from located messages: a message formats its own location prefix,
 * an Error joins its messages with newlines into what(), and the structured messages keep fields
 * that the text leaves out.
 */
#include "lumox/error.hpp"

#include <gtest/gtest.h>

#include "lumox/node.hpp"

using lumox::Error;
using lumox::ErrorMessage;

// The file name gates the whole prefix and a nonzero line gates the column, so {"", 5, 2} loses
// both numbers.
TEST(ErrorMessage, StrShapes) {
    struct Case {
        ErrorMessage m;
        const char* want;
    } cases[] = {
        {{"a.i", 4, 7, "boom"}, "a.i:4:7: boom"},
        {{"f.i", 3, 0, "boom"}, "f.i:3: boom"},
        {{"f.i", 0, 9, "boom"}, "f.i: boom"},  // column dropped without a line
        {{"", 5, 2, "boom"}, "boom"},          // no file: bare text
        {{"dir/x y.i", 1, 1, ""}, "dir/x y.i:1:1: "},
    };
    for (const auto& c : cases) EXPECT_EQ(c.m.str(), c.want);
}

TEST(Error, FromMessageList) {
    std::vector<ErrorMessage> ms{{"a.i", 1, 2, "one"}, {"", 3, 4, "two"}, {"b.i", 5, 0, "three"}};
    Error e(ms);
    // Newlines only separate messages, with none at the end; 5:0 prints as 5 because column 0
    // means no column.
    EXPECT_STREQ(e.what(), "a.i:1:2: one\ntwo\nb.i:5: three");
    ASSERT_EQ(e.messages().size(), 3u);
    EXPECT_EQ(e.messages()[1].line, 3);
    EXPECT_EQ(lumox::join_messages({}), "");
    // An empty list must still give a real empty string, since EXPECT_STREQ tells a null pointer
    // from "".
    EXPECT_STREQ(Error(std::vector<ErrorMessage>{}).what(), "");
}

TEST(Error, FromTextAndNode) {
    Error plain("bad");
    EXPECT_STREQ(plain.what(), "bad");
    ASSERT_EQ(plain.messages().size(), 1u);
    EXPECT_EQ(plain.messages()[0].line, 0);
    EXPECT_TRUE(plain.messages()[0].filename.empty());

    // A null node is accepted and leaves the location unset.
    Error null_node("bad", nullptr);
    EXPECT_STREQ(null_node.what(), "bad");
    EXPECT_EQ(null_node.messages()[0].column, 0);

    lumox::Field f("x", "1", false);
    f._set_location("in.i", 3, 5);
    Error located("bad", &f);
    EXPECT_STREQ(located.what(), "in.i:3:5: bad");
    EXPECT_EQ(located.messages()[0].filename, "in.i");

    // A node parsed from a string has no file: bare text, but the message keeps line and column.
    f._set_location("", 2, 5);
    Error unnamed("bad", &f);
    EXPECT_STREQ(unnamed.what(), "bad");
    EXPECT_EQ(unnamed.messages()[0].line, 2);
    EXPECT_EQ(unnamed.messages()[0].column, 5);

    Error copy = located;  // copyable
    // Compares characters, not pointers, so the copy may own its buffer.
    EXPECT_STREQ(copy.what(), located.what());
}
