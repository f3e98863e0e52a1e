// The builder's name tables: names are told apart by their bytes whatever
// their hashes share, through growth from the in-object slots to large
// tables; and the slash test that shares the hash's loads.
#include "detail/name_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumox_detail {
namespace {

// Names that share a length and their first and last eight bytes, or differ
// only in length or in one middle byte: the cases a hash of a few words may
// confuse.
std::vector<std::string> tricky_names(std::size_t count) {
    std::vector<std::string> names{"", "a", "ab", "abc", "abcd", "abcde", "abcdefgh", "abcdefghi"};
    for (std::size_t i = 0; names.size() < count; ++i) {
        std::string middle = std::to_string(i);
        names.push_back("prefix__" + middle + "__suffix");
        names.push_back("prefix__" + std::string(middle.size() + 9, 'x') + middle + "__suffix");
        names.push_back("n_" + middle);
    }
    names.resize(count);
    return names;
}

TEST(NameIndex, FindsEachNameThroughGrowth) {
    for (std::size_t expected : {0, 5000}) {
        const std::vector<std::string> names = tricky_names(5000);
        auto name_at = [&names](std::uint32_t pos) { return std::string_view(names[pos]); };
        NameIndex index(expected);
        EXPECT_TRUE(index.empty());
        for (std::size_t i = 0; i < names.size(); ++i) {
            ASSERT_FALSE(index.contains(names[i], hash_name(names[i]), name_at)) << names[i];
            ASSERT_EQ(index.find_or_insert(names[i], hash_name(names[i]), i, name_at), nullptr) << names[i];
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::uint32_t* at = index.find_or_insert(names[i], hash_name(names[i]), 99999, name_at);
            ASSERT_NE(at, nullptr) << names[i];
            EXPECT_EQ(*at, i) << names[i];
        }
        EXPECT_FALSE(index.contains("prefix__x__suffix", hash_name("prefix__x__suffix"), name_at));
    }
}

TEST(NameIndex, EntriesPlacedByHashAreFoundByName) {
    const std::vector<std::string> names = tricky_names(200);
    auto name_at = [&names](std::uint32_t pos) { return std::string_view(names[pos]); };
    NameIndex index;
    for (std::size_t i = 0; i < names.size(); ++i) index.insert_new(hash_name(names[i]), i);
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_TRUE(index.contains(names[i], hash_name(names[i]), name_at));
}

TEST(NameWords, SlashAnywhere) {
    for (std::size_t size = 1; size <= 40; ++size)
        for (std::size_t at = 0; at < size; ++at) {
            std::string name(size, 'q');
            EXPECT_FALSE(NameWords(name).has_slash()) << size;
            name[at] = '/';
            EXPECT_TRUE(NameWords(name).has_slash()) << size << ' ' << at;
        }
    EXPECT_FALSE(NameWords("").has_slash());
}

}  // namespace
}  // namespace lumox_detail
