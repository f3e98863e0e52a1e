// Byte classes of the scanner and the runs of them: where a name, a value,
// an array element, a section path or a stretch of spacing ends.
//
// A run is measured 16 bytes at a time where SSE2 is there (every x86-64
// processor): each block is compared with the bytes that may end the run,
// and the first such byte is found from the comparison's bit mask (and told
// apart by the table where a few rare members are among them). Fewer than 16
// bytes before the end of the input, and on other processors, the table
// decides byte by byte. Both ways give the same end.
#pragma once

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#define LUMOX_RUNS_SSE2 1
#else
#define LUMOX_RUNS_SSE2 0
#endif

namespace lumox_detail {

// Byte classes.
enum : unsigned char {
    NAME = 1,     // field names
    VALUE = 2,    // unquoted values
    ELEMENT = 4,  // array elements
    HEADER = 8,   // section paths
    DIGIT = 16,
    BRACE_TEXT = 32,  // anything but '$' and '}'
    BLANK = 64,       // space, tab, CR
    SPACE_TAB = 128,  // space, tab
};

constexpr std::array<unsigned char, 256> make_byte_classes() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        unsigned char v = 0;
        bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) v |= NAME;
        for (char n : {'_', '.', '/', ':', '<', '>', '*', '+', '-', '!'})
            if (c == n) v |= NAME;
        bool quoteish = c == '"' || c == '#' || c == '$' || c == '\'' || c == '\\';
        if (!space && !quoteish && c != '[') v |= VALUE;
        if (!space && !quoteish && c != ';') v |= ELEMENT;
        if (!space && c != '[' && c != ']') v |= HEADER;
        if (c >= '0' && c <= '9') v |= DIGIT;
        if (c != '$' && c != '}') v |= BRACE_TEXT;
        if (c == ' ' || c == '\t' || c == '\r') v |= BLANK;
        if (c == ' ' || c == '\t') v |= SPACE_TAB;
        t[static_cast<std::size_t>(c)] = v;
    }
    return t;
}

inline constexpr std::array<unsigned char, 256> byte_classes = make_byte_classes();

inline bool is(const char* p, unsigned char cls) { return (byte_classes[static_cast<unsigned char>(*p)] & cls) != 0; }

namespace runs {

#if LUMOX_RUNS_SSE2
inline __m128i eq(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }

// Bytes in [lo, hi], compared as unsigned.
inline __m128i in_range(__m128i v, unsigned char lo, unsigned char hi) {
    const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(lo)));
    return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(static_cast<char>(hi - lo))), shifted);
}

// Bytes up to `hi`, compared as unsigned.
inline __m128i at_most(__m128i v, unsigned char hi) {
    return _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(hi))), v);
}

// One bit per byte of the block (lowest bit first) that may end a run of
// class `cls`: every byte outside the class, and for some classes a few
// rare members too, which the caller tells apart by the table. Fewer
// comparisons that way.
template <unsigned char cls>
inline unsigned stops(__m128i v) {
    __m128i stop;
    if constexpr (cls == NAME) {
        // Anything but '-' to ':' (digits and "-./:"), letters (ASCII
        // letters folded to lower case) and '_'; so also "!*+<>".
        const __m128i member = _mm_or_si128(
            _mm_or_si128(in_range(v, '-', ':'), in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z')), eq(v, '_'));
        return ~static_cast<unsigned>(_mm_movemask_epi8(member)) & 0xffffu;
    } else if constexpr (cls == VALUE || cls == ELEMENT) {
        // Bytes up to '$' (spacing, control bytes, "!\"#$"), a single quote,
        // '\' and '[' (values) or ';' (elements); so also control bytes
        // other than spacing, and '!'.
        stop = _mm_or_si128(at_most(v, '$'), _mm_or_si128(eq(v, '\''), eq(v, '\\')));
        stop = _mm_or_si128(stop, eq(v, cls == VALUE ? '[' : ';'));
    } else if constexpr (cls == HEADER) {
        // Bytes up to ' ', '[' and ']'; so also control bytes other than
        // spacing.
        stop = _mm_or_si128(at_most(v, ' '), _mm_or_si128(eq(v, '['), eq(v, ']')));
    } else if constexpr (cls == BLANK) {
        const __m128i member = _mm_or_si128(_mm_or_si128(eq(v, ' '), eq(v, '\t')), eq(v, '\r'));
        return ~static_cast<unsigned>(_mm_movemask_epi8(member)) & 0xffffu;
    } else {
        static_assert(cls == SPACE_TAB);
        const __m128i member = _mm_or_si128(eq(v, ' '), eq(v, '\t'));
        return ~static_cast<unsigned>(_mm_movemask_epi8(member)) & 0xffffu;
    }
    return static_cast<unsigned>(_mm_movemask_epi8(stop));
}
#endif

}  // namespace runs

/// The end of the run of bytes of class `cls` that starts at p (p itself
/// when the byte at p is not of the class).
template <unsigned char cls>
inline const char* run(const char* p, const char* end) {
    if constexpr (cls == BLANK || cls == SPACE_TAB) {
        // Spacing is mostly one or two bytes long: looked at before a block is.
        if (p == end || !is(p, cls)) return p;
        if (++p == end || !is(p, cls)) return p;
        ++p;
    }
#if LUMOX_RUNS_SSE2
    if constexpr (cls == NAME || cls == VALUE || cls == ELEMENT || cls == HEADER || cls == BLANK || cls == SPACE_TAB) {
        while (end - p >= 16) {
            unsigned stop = runs::stops<cls>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
            // A member among the stops (rare) is stepped over.
            if constexpr (cls != BLANK && cls != SPACE_TAB)
                while (stop && is(p + __builtin_ctz(stop), cls)) stop &= stop - 1;
            if (stop) return p + __builtin_ctz(stop);
            p += 16;
        }
    }
#endif
    while (p < end && is(p, cls)) ++p;
    return p;
}

/// run<cls>(p, end) where the caller knows that the 16 bytes at p may be
/// read: the first block is looked at without a test of the end (and for
/// spacing, without looking at single bytes first: indentation is mostly
/// longer than the two bytes run() looks at before a block).
template <unsigned char cls>
[[gnu::always_inline]] inline const char* run_from_block(const char* p, const char* end) {
#if LUMOX_RUNS_SSE2
    if constexpr (cls == NAME || cls == VALUE || cls == ELEMENT || cls == HEADER || cls == BLANK || cls == SPACE_TAB) {
        unsigned stop = runs::stops<cls>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        if constexpr (cls != BLANK && cls != SPACE_TAB)
            while (stop && is(p + __builtin_ctz(stop), cls)) stop &= stop - 1;
        if (stop) return p + __builtin_ctz(stop);
        return run<cls>(p + 16, end);
    }
#endif
    return run<cls>(p, end);
}

/// The first byte `c` at or after p, or `end` when there is none.
inline const char* find(const char* p, const char* end, char c) {
#if LUMOX_RUNS_SSE2
    const __m128i wanted = _mm_set1_epi8(c);
    while (end - p >= 16) {
        const unsigned hit = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), wanted)));
        if (hit) return p + __builtin_ctz(hit);
        p += 16;
    }
#endif
    while (p < end && *p != c) ++p;
    return p;
}

/// The first line feed at or after p, or `end` when there is none.
inline const char* line_end(const char* p, const char* end) { return find(p, end, '\n'); }

/// The first '}', '$' or line feed at or after p, or `end` when there is
/// none: where a brace expression's text ends, or stops being a plain one.
inline const char* brace_end(const char* p, const char* end) {
#if LUMOX_RUNS_SSE2
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned hit = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(runs::eq(v, '}'), runs::eq(v, '$')), runs::eq(v, '\n'))));
        if (hit) return p + __builtin_ctz(hit);
        p += 16;
    }
#endif
    while (p < end && *p != '}' && *p != '$' && *p != '\n') ++p;
    return p;
}

/// The first three bytes `d` in a row at or after p, or `end` when there
/// are none.
inline const char* triple_end(const char* p, const char* end, char d) {
    for (;; ++p) {
        p = find(p, end, d);
        if (end - p < 3) return end;
        if (p[1] == d && p[2] == d) return p;
    }
}

}  // namespace lumox_detail
