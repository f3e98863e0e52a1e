// Source ranges of tokens and grammar constructs.
#pragma once

#include <bit>
#include <cstdint>

namespace lumox_detail {

/// A place in the input: 1-based line and byte column.
struct position {
    int line = 1;
    int column = 1;
};

/// Stores a position in one write of its whole width. A position passed by
/// value is read whole; read right after two writes of its halves, it would
/// wait until both reached the cache instead of being taken from the store.
inline void store_whole(position& to, position from) noexcept {
    if constexpr (std::endian::native == std::endian::little && sizeof(position) == sizeof(std::uint64_t)) {
        const std::uint64_t word = static_cast<std::uint32_t>(from.line) |
                                   std::uint64_t{static_cast<std::uint32_t>(from.column)} << 32;
        to = std::bit_cast<position>(word);
    } else {
        to = from;
    }
}

/// The range of a token or construct: `begin` is its first byte, `end` the
/// position just after its last byte.
struct location {
    position begin;
    position end;
};

}  // namespace lumox_detail
