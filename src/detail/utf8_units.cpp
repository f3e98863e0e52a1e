// UTF-8 from code points: a pass that sizes the result (and finds lone
// surrogates), then one that writes it; runs of ASCII go a word or a block
// at a time.
#include "detail/utf8_units.hpp"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumox_detail {

namespace {

// How many of the units from `in` on (at most `n`) are below 0x80, counted
// a word of 8 bytes at a time: the first word holding another one ends the
// count.
template <typename Unit>
std::size_t ascii_words(const Unit* in, std::size_t n) {
    constexpr std::uint64_t high = sizeof(Unit) == 1   ? 0x8080808080808080ull
                                   : sizeof(Unit) == 2 ? 0xFF80FF80FF80FF80ull
                                                       : 0xFFFFFF80FFFFFF80ull;
    constexpr std::size_t per_word = 8 / sizeof(Unit);
    std::size_t i = 0;
    for (; i + per_word <= n; i += per_word) {
        std::uint64_t w;
        std::memcpy(&w, in + i, 8);
        if (w & high) break;
    }
    return i;
}

// Bytes of the UTF-8 form of in[0, n), or -1 for a lone surrogate.
template <typename Unit>
std::ptrdiff_t utf8_size(const Unit* in, std::size_t n) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < n;) {
        const std::size_t run = ascii_words(in + i, n - i);
        size += run;
        i += run;
        if (i == n) break;
        const std::uint32_t c = in[i++];
        if (c < 0x80) {
            size += 1;
        } else if (c < 0x800) {
            size += 2;
        } else if (c < 0x10000) {
            if (c >= 0xD800 && c < 0xE000) return -1;
            size += 3;
        } else {
            size += 4;
        }
    }
    return static_cast<std::ptrdiff_t>(size);
}

// Writes the UTF-8 form of in[0, n) (no lone surrogate in it) at `out`.
template <typename Unit>
void encode(const Unit* in, std::size_t n, char* out) {
    for (std::size_t i = 0; i < n;) {
        const std::size_t run = ascii_words(in + i, n - i);
        if constexpr (sizeof(Unit) == 1) {
            std::memcpy(out, in + i, run);
            out += run;
        } else {
            for (std::size_t k = 0; k < run; ++k) *out++ = static_cast<char>(in[i + k]);
        }
        i += run;
        if (i == n) break;
        const std::uint32_t c = in[i++];
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<char>(0xC0 | c >> 6);
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = static_cast<char>(0xE0 | c >> 12);
            *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out++ = static_cast<char>(0xF0 | c >> 18);
            *out++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
            *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

template <typename Unit>
int encode_into(const Unit* in, std::size_t n, InputBuffer& out) {
    const std::ptrdiff_t size = utf8_size(in, n);
    if (size < 0) return -1;
    if (!out.reserve(static_cast<std::size_t>(size))) return -2;
    encode(in, n, out.data());
    out.set_size(static_cast<std::size_t>(size));
    return 0;
}

#if defined(__SSE2__)
// One-byte code points (the usual non-ASCII str: ASCII and a few accented
// letters), 64 at a time: a block without a byte of 0x80 or above is copied
// as it is, and the UTF-8 size is the length plus the count of such bytes.
__m128i load16(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

unsigned high_bytes64(const std::uint8_t* p) {
    const __m128i any =
        _mm_or_si128(_mm_or_si128(load16(p), load16(p + 16)), _mm_or_si128(load16(p + 32), load16(p + 48)));
    return static_cast<unsigned>(_mm_movemask_epi8(any));
}

int encode_into(const std::uint8_t* in, std::size_t n, InputBuffer& out) {
    std::size_t size = n, i = 0;
    for (; i + 64 <= n; i += 64) {
        if (!high_bytes64(in + i)) continue;  // most blocks
        for (std::size_t k = i; k < i + 64; ++k) size += in[k] >> 7;
    }
    for (; i < n; ++i) size += in[i] >> 7;
    if (!out.reserve(size)) return -2;
    char* o = out.data();
    i = 0;
    for (; i + 64 <= n; i += 64) {
        if (!high_bytes64(in + i)) {
            std::memcpy(o, in + i, 64);
            o += 64;
            continue;
        }
        for (std::size_t k = i; k < i + 64; k += 16) {
            const __m128i v = load16(in + k);
            if (!_mm_movemask_epi8(v)) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
                o += 16;
                continue;
            }
            for (std::size_t j = k; j < k + 16; ++j) {
                const unsigned c = in[j];
                if (c < 0x80) {
                    *o++ = static_cast<char>(c);
                } else {
                    o[0] = static_cast<char>(0xC0 | c >> 6);
                    o[1] = static_cast<char>(0x80 | (c & 0x3F));
                    o += 2;
                }
            }
        }
    }
    encode(in + i, n - i, o);
    out.set_size(size);
    return 0;
}
#endif

}  // namespace

Utf8Result utf8_of_code_units(int unit_size, const void* data, std::size_t length, InputBuffer& out) {
    int r;
    if (unit_size == 1)
        r = encode_into(static_cast<const std::uint8_t*>(data), length, out);
    else if (unit_size == 2)
        r = encode_into(static_cast<const std::uint16_t*>(data), length, out);
    else
        r = encode_into(static_cast<const std::uint32_t*>(data), length, out);
    return r == 0 ? Utf8Result::ok : r == -1 ? Utf8Result::lone_surrogate : Utf8Result::no_memory;
}

}  // namespace lumox_detail
