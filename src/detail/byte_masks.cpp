// The window of stop masks: classified 64 bytes at a time by the best way
// the processor has, the last bytes of the input through a copy padded with
// line feeds (a stop of every kind).
#include "detail/byte_masks.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#if LUMOX_RUNS_SSE2
#include <immintrin.h>
#endif

namespace lumox_detail {

namespace {

using Masks = unsigned char[ByteMasks::kind_count][ByteMasks::mask_bytes];
// Classifies `blocks` blocks of 64 bytes from `src` into the masks' bytes
// from block `at` on.
using Classifier = void (*)(const char* src, std::size_t blocks, Masks& bits, std::size_t at);

// Handles eight source bytes per round and gives each mask one byte, with bit j standing for
// source byte j. This layout is what the vector versions must reproduce: for `at` = 1 and i = 2,
// source bytes 16 to 23 of `src` land in mask byte 10. A set bit means the byte stops a run of
// that kind, so the three class tests are negated while line feeds and array stops are tested
// directly.
void by_table(const char* src, std::size_t blocks, Masks& bits, std::size_t at) {
    for (std::size_t i = 0; i < blocks * 8; ++i) {
        unsigned name = 0, value = 0, space_tab = 0, line_feed = 0, array = 0;
        for (unsigned j = 0; j < 8; ++j) {
            const unsigned char c = static_cast<unsigned char>(src[i * 8 + j]);
            const unsigned char cls = byte_classes[c];
            const unsigned bit = 1u << j;
            if (!(cls & NAME)) name |= bit;
            if (!(cls & VALUE)) value |= bit;
            if (!(cls & SPACE_TAB)) space_tab |= bit;
            if (c == '\n') line_feed |= bit;
            if (c == '"' || c == '#' || c == '$' || c == '\'' || c == '\\' || c == ';' || c == '\n') array |= bit;
        }
        bits[ByteMasks::name_stops][at * 8 + i] = static_cast<unsigned char>(name);
        bits[ByteMasks::value_stops][at * 8 + i] = static_cast<unsigned char>(value);
        bits[ByteMasks::space_tab_stops][at * 8 + i] = static_cast<unsigned char>(space_tab);
        bits[ByteMasks::line_feeds][at * 8 + i] = static_cast<unsigned char>(line_feed);
        bits[ByteMasks::array_stops][at * 8 + i] = static_cast<unsigned char>(array);
    }
}

#if LUMOX_RUNS_SSE2
// Writes the mask word with its lowest byte first, as x86 stores integers, so bit 0 falls in the
// same place as in by_table. The copy also avoids any alignment demand on `byte`, which advances
// by only two or four.
template <typename Word>
inline void store(Masks& bits, ByteMasks::Kind k, std::size_t byte, Word w) {
    std::memcpy(&bits[k][byte], &w, sizeof w);
}

void with_sse2(const char* src, std::size_t blocks, Masks& bits, std::size_t at) {
    for (std::size_t i = 0; i < blocks * 64; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i line_feed = runs::eq(v, '\n');
        const __m128i space_tab = _mm_or_si128(runs::eq(v, ' '), runs::eq(v, '\t'));
        // Values: spacing, line feeds, "\"#$", a single quote, '\' and '['.
        // Arrays: the same but spacing and '[', and ';'.
        const __m128i quoteish = _mm_or_si128(_mm_or_si128(runs::in_range(v, '"', '$'), runs::eq(v, '\'')),
                                              _mm_or_si128(runs::eq(v, '\\'), line_feed));
        __m128i value = _mm_or_si128(_mm_or_si128(space_tab, quoteish), runs::eq(v, '\r'));
        value = _mm_or_si128(value, runs::eq(v, '['));
        const __m128i array = _mm_or_si128(quoteish, runs::eq(v, ';'));
        // "*+-./", digits, ":<>" (from '*' to '>' but ",;="), letters, '_'
        // and '!'.
        const __m128i not_name = _mm_or_si128(_mm_or_si128(runs::eq(v, ','), runs::eq(v, ';')), runs::eq(v, '='));
        __m128i name = _mm_andnot_si128(not_name, runs::in_range(v, '*', '>'));
        // Setting bit 0x20 folds upper case onto lower case, so one range test covers both. The
        // neighbours stay out: '@' becomes '`' and '[' becomes '{', both just outside 'a' to 'z'.
        name = _mm_or_si128(name, runs::in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'));
        name = _mm_or_si128(name, _mm_or_si128(runs::eq(v, '_'), runs::eq(v, '!')));
        // Sixteen source bytes fill two mask bytes, so i = 48 in block 1 writes bytes 14 and 15.
        const std::size_t byte = at * 8 + i / 8;
        // `name` and `space_tab` mark the bytes that belong to a run, so their masks are inverted;
        // the other three mark stops already. The cast drops the upper bits that the inversion
        // sets.
        store(bits, ByteMasks::name_stops, byte, static_cast<std::uint16_t>(~_mm_movemask_epi8(name)));
        store(bits, ByteMasks::value_stops, byte, static_cast<std::uint16_t>(_mm_movemask_epi8(value)));
        store(bits, ByteMasks::space_tab_stops, byte, static_cast<std::uint16_t>(~_mm_movemask_epi8(space_tab)));
        store(bits, ByteMasks::line_feeds, byte, static_cast<std::uint16_t>(_mm_movemask_epi8(line_feed)));
        store(bits, ByteMasks::array_stops, byte, static_cast<std::uint16_t>(_mm_movemask_epi8(array)));
    }
}

// With AVX2 a byte's classes come from two table lookups, by its low and by
// its high four bits, and'ed: each bit of the result is a set of bytes of
// the form (high half in H) and (low half in L), and a class is an 'or' of
// such bits. First table: the stops of values and arrays (all but ';' stop
// values; the quotes, '#', '$', '\', ';' and the line feed, bit 7, stop
// arrays).
struct NibbleTables {
    std::array<unsigned char, 16> low{}, high{};

    // `bit` for the bytes whose high half is among `highs` and low half
    // among `lows`.
    constexpr void put(unsigned char bit, std::initializer_list<int> highs, std::initializer_list<int> lows) {
        for (int h : highs) high[static_cast<std::size_t>(h)] |= bit;
        for (int l : lows) low[static_cast<std::size_t>(l)] |= bit;
    }
};

// '#' is 0x23: high[2] holds 2 and 8, low[3] holds 8, and their 'and' leaves 8. ';' and '[' share
// the low half 0xb but differ in the high half, so 0x3b gives 64 and 0x5b gives 16.
constexpr NibbleTables stop_tables() {
    NibbleTables t;
    t.put(1, {0x0}, {0x9});                     // tab
    t.put(2, {0x2}, {0x0});                     // space
    t.put(4, {0x0}, {0xd});                     // CR
    t.put(8, {0x2}, {0x2, 0x3, 0x4, 0x7});      // "\"#$'"
    t.put(16, {0x5}, {0xb});                    // '['
    t.put(32, {0x5}, {0xc});                    // '\\'
    t.put(64, {0x3}, {0xb});                    // ';'
    // The line feed must keep bit 7, because with_avx2 reads its mask straight from the sign bits.
    t.put(128, {0x0}, {0xa});                   // line feed
    return t;
}

constexpr NibbleTables name_tables() {
    NibbleTables t;
    t.put(1, {0x2}, {0x1, 0xa, 0xb, 0xd, 0xe, 0xf});                                   // "!*+-./"
    t.put(2, {0x3}, {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xa, 0xc, 0xe});  // digits, ":<>"
    t.put(4, {0x4, 0x6}, {0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xa, 0xb, 0xc, 0xd, 0xe, 0xf});  // A-O, a-o
    t.put(8, {0x5, 0x7}, {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xa});  // P-Z, p-z
    // '_' needs a bit of its own: adding 0xf to the lows of the line above would also accept 0x7f.
    t.put(16, {0x5}, {0xf});                                                         // '_'
    return t;
}

constexpr NibbleTables stop_nibbles = stop_tables();
constexpr NibbleTables name_nibbles = name_tables();

// The byte shuffle looks up within each 128-bit half separately, so both halves need a copy of the
// table.
[[gnu::target("avx2")]] __m256i table_of(const std::array<unsigned char, 16>& t) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.data())));
}

// Compiled for AVX2 whatever the rest of the build targets, so it may run only where
// has(Way::avx2) is true. Bytes from 0x80 up find empty entries in both high tables: they stop
// names and spacing but not values or arrays.
[[gnu::target("avx2")]] void with_avx2(const char* src, std::size_t blocks, Masks& bits, std::size_t at) {
    const __m256i stop_low = table_of(stop_nibbles.low), stop_high = table_of(stop_nibbles.high);
    const __m256i name_low = table_of(name_nibbles.low), name_high = table_of(name_nibbles.high);
    const __m256i nibble = _mm256_set1_epi8(0x0f), zero = _mm256_setzero_si256();
    for (std::size_t i = 0; i < blocks * 64; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i low = _mm256_and_si256(v, nibble);
        // The shift works on 16-bit units and pulls in bits of the neighbouring byte; the mask
        // removes them and keeps the index within 0 to 15.
        const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
        const __m256i stop =
            _mm256_and_si256(_mm256_shuffle_epi8(stop_low, low), _mm256_shuffle_epi8(stop_high, high));
        const __m256i name =
            _mm256_and_si256(_mm256_shuffle_epi8(name_low, low), _mm256_shuffle_epi8(name_high, high));
        const __m256i space_tab = _mm256_and_si256(stop, _mm256_set1_epi8(1 | 2));
        // Leaves out bit 64, the ';', which ends a row of an array but is ordinary in a value.
        const __m256i value = _mm256_and_si256(stop, _mm256_set1_epi8(static_cast<char>(~64)));
        const __m256i array = _mm256_and_si256(stop, _mm256_set1_epi8(static_cast<char>(8 | 32 | 64 | 128)));
        const std::size_t byte = at * 8 + i / 8;
        // A zero result means the byte is in no name class, which is a stop, so this comparison
        // needs no inversion. For values and arrays zero means no stop, hence the '~' there.
        store(bits, ByteMasks::name_stops, byte,
              static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(name, zero))));
        store(bits, ByteMasks::value_stops, byte,
              ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(value, zero))));
        store(bits, ByteMasks::space_tab_stops, byte,
              static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(space_tab, zero))));
        store(bits, ByteMasks::line_feeds, byte, static_cast<std::uint32_t>(_mm256_movemask_epi8(stop)));
        store(bits, ByteMasks::array_stops, byte,
              ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(array, zero))));
    }
}
#endif

// Does not ask whether the processor supports `way`; that is up to the caller. Without SSE2 in the
// build, each way falls back to the table.
Classifier classifier(ByteMasks::Way way) {
#if LUMOX_RUNS_SSE2
    if (way == ByteMasks::Way::avx2) return with_avx2;
    if (way == ByteMasks::Way::sse2) return with_sse2;
#endif
    (void)way;
    return by_table;
}

ByteMasks::Way best_way() {
    if (ByteMasks::has(ByteMasks::Way::avx2)) return ByteMasks::Way::avx2;
    if (ByteMasks::has(ByteMasks::Way::sse2)) return ByteMasks::Way::sse2;
    return ByteMasks::Way::table;
}

}  // namespace

bool ByteMasks::has(Way way) {
    switch (way) {
    case Way::table:
        return true;
    case Way::sse2:
        return LUMOX_RUNS_SSE2;
    case Way::avx2:
#if LUMOX_RUNS_SSE2
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    }
    return false;
}

// Needs `p` <= `end`. With 150 bytes in reach, two blocks are classified in place, the remaining
// 22 go through the padded copy as block 2, and mask bytes from 24 on become 0xff. With no bytes
// left, all masks are stops, so a scan cannot run past the input.
void ByteMasks::fill(const char* p, const char* end) {
    // The processor is queried once, on the first call, and the choice is kept for later ones.
    static const Classifier classify_blocks = classifier(best_way());
    base_ = p;
    span_ = span;
    limit_ = span + 8;
    const std::size_t size = std::min(reach, static_cast<std::size_t>(end - p));
    const std::size_t whole = size / 64;
    classify_blocks(p, whole, bits_, 0);
    std::size_t done = whole;
    if (size % 64 != 0) {
        char last[64];
        std::memset(last, '\n', sizeof last);
        std::memcpy(last, p + whole * 64, size % 64);
        // The classifiers load whole blocks, so reading the tail in place could pass the end of
        // the input.
        classify_blocks(last, 1, bits_, done++);
    }
    for (auto& mask : bits_) std::memset(mask + done * 8, 0xff, mask_bytes - done * 8);
}

// Classifies up to 64 bytes in a way the caller picks, which the processor must support, and
// returns one integer per kind with bit j for byte j. Shorter input is padded with line feeds, so
// the bits past `end` are set in every mask.
void ByteMasks::classify(Way way, const char* block, const char* end, std::uint64_t (&masks)[kind_count]) {
    char bytes[64];
    std::memset(bytes, '\n', sizeof bytes);
    std::memcpy(bytes, block, static_cast<std::size_t>(std::min<std::ptrdiff_t>(64, end - block)));
    Masks bits;
    classifier(way)(bytes, 1, bits, 0);
    for (int k = 0; k < kind_count; ++k) {
        std::memcpy(&masks[k], bits[k], 8);
        // Mask byte 0 covers the first eight source bytes and has to be the lowest byte of the
        // integer, which a plain copy gives only on little-endian machines.
        if constexpr (std::endian::native == std::endian::big) masks[k] = __builtin_bswap64(masks[k]);
    }
}

}  // namespace lumox_detail
