// Blocks too large for the slabs (child lists and builder tables over
// kMaxSlabBlock bytes), mapped from the system. A few given back are kept
// for the next block of their size class, so that a program parsing large
// documents again and again does not fault in and zero the same pages anew
// each time.
#pragma once

#include <cstddef>

namespace lumox_detail {

/// At least `size` bytes, mapped from the system or kept from an earlier
/// block of the same size class (its bytes then as they were left). Throws
/// std::bad_alloc.
void* map_large_block(std::size_t size);
/// Gives back a block of map_large_block(size).
void unmap_large_block(void* p, std::size_t size) noexcept;

}  // namespace lumox_detail
