// UTF-8 made from code points of one, two and four bytes, held against a
// plain encoder written from the definition of UTF-8.
#include "detail/utf8_units.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using lumox_detail::InputBuffer;
using lumox_detail::Utf8Result;

// Expects code points that are not surrogates: it does not check for them and would encode one as
// three bytes, where the tested function reports an error.
std::string reference(const std::vector<std::uint32_t>& points) {
    std::string out;
    for (std::uint32_t c : points) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // The lead byte marks the length and holds the top bits; each byte after it holds six
            // more. 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Shifts bind tighter than & and |, so no more parentheses are needed: 0x1F600 gives
            // F0 9F 98 80.
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The code points in units of `size` bytes, encoded: the text, or a mark
// for what went wrong.
std::string encoded(const std::vector<std::uint32_t>& points, int size) {
    // Declared outside the branches because data points into one of them until the call below is
    // done.
    std::vector<std::uint8_t> u8;
    std::vector<std::uint16_t> u16;
    const void* data = points.data();
    if (size == 1) {
        // Narrowing drops high bits without notice, so callers must not pass a size smaller than
        // widest() gives.
        u8.assign(points.begin(), points.end());
        data = u8.data();
    } else if (size == 2) {
        u16.assign(points.begin(), points.end());
        data = u16.data();
    }
    InputBuffer out;
    switch (lumox_detail::utf8_of_code_units(size, data, points.size(), out)) {
    case Utf8Result::ok:
        return std::string(out.view());
    case Utf8Result::lone_surrogate:
        return "<surrogate>";
    case Utf8Result::no_memory:
        return "<memory>";
    }
    return "<?>";
}

// The smallest unit size that holds each code point in a single unit: 0xFF gives 1, 0x100 gives 2,
// 0x10000 gives 4, and an empty list gives 1.
int widest(const std::vector<std::uint32_t>& points) {
    std::uint32_t top = 0;
    for (std::uint32_t c : points) top = c > top ? c : top;
    return top < 0x100 ? 1 : top < 0x10000 ? 2 : 4;
}

TEST(Utf8Units, AgreesWithThePlainEncoder) {
    std::vector<std::vector<std::uint32_t>> cases = {
        {},
        {'a'},
        {0x7F, 0x80, 0xFF},
        {0x100, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF},
        {0x10000, 0x1F600, 0x10FFFF, 'z'},
    };
    // Long ASCII runs with one other code point at every place of a block,
    // so that each way through the blocks is taken.
    for (std::uint32_t other : {0xE9u, 0x394u, 0x1F600u})
        for (std::size_t at = 0; at < 130; at += 7) {
            // Steps of 7 share no factor with a power of two, so the odd code point falls at
            // varied offsets within a block.
            std::vector<std::uint32_t> p(200, 'x');
            p[at] = other;
            cases.push_back(p);
        }
    // The fixed seed makes the same cases on every run, so a failure can be repeated.
    std::mt19937 random(7);  // 32-bit results
    for (int i = 0; i < 200; ++i) {
        std::vector<std::uint32_t> p(static_cast<std::size_t>(random() % 300));
        // The three limits give texts that fit units of one, two and four bytes in turn.
        const std::uint32_t limit = i % 3 == 0 ? 0x100 : i % 3 == 1 ? 0xD800 : 0x110000;
        for (auto& c : p) {
            // About three in four are ASCII, which mixes short ASCII runs with longer sequences.
            c = static_cast<std::uint32_t>(random() % 4 ? random() % 0x80 : random() % limit);
            // A surrogate would be refused by the tested function but encoded by reference().
            if (c >= 0xD800 && c < 0xE000) c = 'S';
        }
        cases.push_back(p);
    }
    for (const auto& p : cases)
        for (int size : {1, 2, 4}) {
            if (size < widest(p)) continue;
            EXPECT_EQ(encoded(p, size), reference(p)) << "units of " << size << ", " << p.size();
        }
}

// The code points stand one after another in a single text, in units of four bytes since the
// highest ones fit no smaller unit.
TEST(Utf8Units, EveryCodePointAlone) {
    std::vector<std::uint32_t> all;
    for (std::uint32_t c = 0; c < 0x110000; ++c)
        if (c < 0xD800 || c >= 0xE000) all.push_back(c);
    EXPECT_EQ(encoded(all, 4), reference(all));
}

// The surrogate is tried deep in an ASCII run and as the last unit after a non-ASCII one. A high
// one followed by 'a' or by the end has no partner, nor has a low one with no high one before it.
// One-byte units cannot hold a surrogate.
TEST(Utf8Units, LoneSurrogatesAreRefused) {
    for (std::uint32_t s : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu})
        for (int size : {2, 4}) {
            std::vector<std::uint32_t> p(100, 'a');
            p[70] = s;
            EXPECT_EQ(encoded(p, size), "<surrogate>") << std::hex << s;
            EXPECT_EQ(encoded({0x263A, s}, size), "<surrogate>");
        }
}

}  // namespace
