// The line reader's stop masks: every way of classifying must mark the stops
// the byte table gives, and runs measured through a window must end where
// the runs measured on the input end them, near the window's and the
// input's end too.
#include "detail/byte_masks.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace lumox_detail {
namespace {

// Holds ByteMasks to slower, simpler answers at two levels. Single 64-byte blocks go through
// classify() and are compared bit by bit with stops(), which takes names and values from
// byte_classes and spells the other kinds out as character comparisons. Then a window is filled
// over mixed text, and the run ends it gives are compared with run<>() and line_end() on the same
// pointers. The window must be filled before it is asked anything.
bool stops(ByteMasks::Kind k, unsigned char c) {
    switch (k) {
    case ByteMasks::name_stops:
        return !(byte_classes[c] & NAME);
    case ByteMasks::value_stops:
        return !(byte_classes[c] & VALUE);
    case ByteMasks::space_tab_stops:
        return c != ' ' && c != '\t';
    case ByteMasks::line_feeds:
        return c == '\n';
    default:
        return c == '"' || c == '#' || c == '$' || c == '\'' || c == '\\' || c == ';' || c == '\n';
    }
}

TEST(ByteMasks, EveryWayMarksTheStopsOfTheTable) {
    using Way = ByteMasks::Way;
    for (Way way : {Way::table, Way::sse2, Way::avx2}) {
        // A way that has() turns down is skipped without a failure, so a pass says nothing about
        // that way.
        if (!ByteMasks::has(way)) continue;
        for (int b = 0; b < 256; ++b) {
            for (std::size_t at = 0; at < 64; ++at) {
                // The first size makes the tested byte the last of the input, the second leaves a
                // full block.
                for (std::size_t size : {at + 1, std::size_t{64}}) {
                    std::string block(64, 'x');
                    block[at] = static_cast<char>(b);
                    std::uint64_t masks[ByteMasks::kind_count];
                    ByteMasks::classify(way, block.data(), block.data() + size, masks);
                    for (int k = 0; k < ByteMasks::kind_count; ++k) {
                        for (std::size_t i = 0; i < 64; ++i) {
                            const auto byte = static_cast<unsigned char>(block[i]);
                            // Bits at or past the end count as stops for each kind. With at = 5
                            // and size = 6, bits 6 to 63 must be set even for line_feeds, though
                            // the block holds 'x' there.
                            const bool want = i >= size || stops(static_cast<ByteMasks::Kind>(k), byte);
                            ASSERT_EQ((masks[k] >> i) & 1, want ? 1u : 0u)
                                << "way " << int(way) << ", kind " << k << ", byte " << b << " at " << at << " of "
                                << size << ", bit " << i;
                        }
                    }
                }
            }
        }
    }
}

// Texts of short and long runs of names, values, spacing and line ends.
std::string mixed_text(std::mt19937& random, std::size_t size) {
    // The runs of 70 and 90 are longer than one 64-bit mask. The NUL needs the count constructor,
    // since a "\0" literal would convert to an empty string.
    static const std::string pieces[] = {"name_1", " = ", "=", "  ", "\t", "\n", "value/x", "'", "\"", "#",
                                         "$",      ";",   "[", "\r", "\x01", "\xc3\xa9", std::string(70, ' '),
                                         std::string(90, 'n'), std::string(1, '\0')};
    std::string text;
    while (text.size() < size) text += pieces[random() % std::size(pieces)];
    // The last piece may overshoot, so it is cut, possibly between the two bytes of "\xc3\xa9".
    text.resize(size);
    return text;
}

TEST(ByteMasks, RunsEndWhereTheInputsRunsEnd) {
    // The fixed seed repeats the same texts on each run.
    std::mt19937 random(7);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{65}, std::size_t{200},
                             ByteMasks::reach - 1, ByteMasks::reach, ByteMasks::reach + 1, std::size_t{5000}}) {
        for (int round = 0; round < 4; ++round) {
            const std::string text = mixed_text(random, size);
            const char* const begin = text.data();
            const char* const end = begin + size;
            ByteMasks masks;
            for (std::size_t start : {std::size_t{0}, std::size_t{3}, ByteMasks::span - 1}) {
                // Size 0 therefore asserts nothing, and size 1 only tries start 0.
                if (start >= size) continue;
                // One object is refilled for each start, so marks left from the previous fill
                // would show up as wrong ends.
                masks.fill(begin + start, end);
                // Goes up to 80 bytes beyond the reach, where answers must still match.
                for (const char* p = begin + start; p < end && p < begin + start + ByteMasks::reach + 80; ++p) {
                    const auto at = p - begin;
                    // Compares addresses, not the text behind them.
                    ASSERT_EQ(masks.name_end(p, end), run<NAME>(p, end)) << "name at " << at << " of " << size;
                    ASSERT_EQ(masks.value_end(p, end), run<VALUE>(p, end)) << "value at " << at << " of " << size;
                    ASSERT_EQ(masks.space_tab_end(p, end), run<SPACE_TAB>(p, end)) << "spacing at " << at;
                    ASSERT_EQ(masks.line_feed(p, end), line_end(p, end)) << "line end at " << at << " of " << size;
                }
            }
        }
    }
}

}  // namespace
}  // namespace lumox_detail
