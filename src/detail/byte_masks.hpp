// Bit masks of the bytes that end the runs whole items are made of, over a
// window of the input: one bit per byte, made once for the whole window.
//
// A run measured through the masks is a shift and a bit scan of eight bytes
// of mask at a place of its own, so the steps of a line (indentation, name,
// value) no longer wait each on a block of the input loaded and compared at
// the place the previous one found. The window is classified in one pass
// with no such waits: 32 bytes at a time with AVX2 where the processor has
// it, 16 with SSE2 on other x86-64 processors, through the byte table
// elsewhere. All three give the same masks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "detail/byte_runs.hpp"

namespace lumox_detail {

class ByteMasks {
public:
    /// The kinds of stops, one mask each: bytes that are not of a name, not
    /// of an unquoted value, neither space nor tab, line feeds, and the bytes
    /// a quoted array is read up to (quotes, '#', '$', '\\', ';', line feeds).
    enum Kind : unsigned char { name_stops, value_stops, space_tab_stops, line_feeds, array_stops, kind_count };
    /// How far after its start a window serves the runs of items that begin
    /// in it, and how many bytes it classifies: a run that starts in the
    /// first `span + 8` bytes is measured 57 bytes at a time at least.
    static constexpr std::size_t span = 2048;
    static constexpr std::size_t reach = span + 64;
    /// The stops a word of mask holds: those of the 57 bytes from its place.
    static constexpr unsigned word_bytes = 57;
    /// The bits of a word that are sure stops: those of its first `word_bytes` bytes.
    static constexpr std::uint64_t word_held = (std::uint64_t{1} << word_bytes) - 1;
    static constexpr std::size_t mask_bytes = reach / 8;

    /// Whether items that begin at p (at or after the window's start) may be
    /// read through the window.
    bool covers(const char* p) const { return static_cast<std::size_t>(p - base_) < span_; }
    /// Makes the window start at p, on the input that ends at `end`. Bytes
    /// after the end (which are not read) stop every run.
    void fill(const char* p, const char* end);
    /// Whether a word of mask may be read at p (at or after the window's
    /// start).
    bool holds(const char* p) const { return static_cast<std::size_t>(p - base_) < limit_; }
    /// The stops of kind k among the bytes from p on, lowest bit first, where
    /// holds(p): those of the first `word_bytes` bytes at least (the bits
    /// above them are stops of the bytes that follow, or zero). Bytes past
    /// the end of the input count as stops of every kind.
    template <Kind k>
    [[gnu::always_inline]] std::uint64_t word(const char* p) const {
        const std::size_t off = static_cast<std::size_t>(p - base_);
        std::uint64_t w;
        std::memcpy(&w, &bits_[k][off >> 3], 8);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        return w >> (off & 7);
    }

    /// The ends of runs that begin at p, in the window (p at or after its
    /// start): where run<NAME>, run<VALUE>, run<SPACE_TAB> and line_end()
    /// end them.
    const char* name_end(const char* p, const char* end) const {
        return stop<name_stops>(p, end, [](const char* q, const char* e) { return run<NAME>(q, e); });
    }
    const char* value_end(const char* p, const char* end) const {
        return stop<value_stops>(p, end, [](const char* q, const char* e) { return run<VALUE>(q, e); });
    }
    const char* space_tab_end(const char* p, const char* end) const {
        return stop<space_tab_stops>(p, end, [](const char* q, const char* e) { return run<SPACE_TAB>(q, e); });
    }
    const char* line_feed(const char* p, const char* end) const {
        return stop<line_feeds>(p, end, [](const char* q, const char* e) { return line_end(q, e); });
    }

    /// The ways of classifying the input: by the byte table, with SSE2, with
    /// AVX2. fill() takes the best one the processor has.
    enum class Way : unsigned char { table, sse2, avx2 };
    static bool has(Way way);
    /// The stops of the 64 bytes at `block` as one mask each (lowest bit
    /// first), bytes at or after `end` counted as stops, found the given way
    /// (which the processor has): for the tests.
    static void classify(Way way, const char* block, const char* end, std::uint64_t (&masks)[kind_count]);

private:
    // The first stop of kind k at or after p. Past the bytes a word holds and
    // outside the window, the run goes on by `rest`.
    template <Kind k, typename Rest>
    [[gnu::always_inline]] const char* stop(const char* p, const char* end, Rest rest) const {
        if (!holds(p)) [[unlikely]]
            return rest(p, end);
        if (const std::uint64_t w = word<k>(p)) [[likely]]
            return p + static_cast<unsigned>(std::countr_zero(w));
        return rest(p + word_bytes, end);
    }

    const char* base_ = nullptr;  // the input byte of each mask's first bit
    // Offsets from base_ below which items may start and words be read: 0
    // before the first window.
    std::size_t span_ = 0;
    std::size_t limit_ = 0;
    alignas(64) unsigned char bits_[kind_count][mask_bytes];
};

}  // namespace lumox_detail
