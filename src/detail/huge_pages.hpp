// Memory mapped straight from the system, aligned to 2 MiB so that it can be
// backed by huge pages: for the node slabs and other large tables, where a
// page fault per 4 KiB would cost more than what is written into them.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace lumox_detail {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

/// `size` bytes of zeroed memory mapped from the system (in whole pages).
/// Throws std::bad_alloc. Given back with unmap_pages(p, size).
inline void* map_pages(std::size_t size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
}
inline void unmap_pages(void* p, std::size_t size) noexcept { ::munmap(p, size); }

/// `size` bytes (a multiple of kHugePage) at an address aligned to
/// kHugePage; with `huge`, backed by huge pages where the system offers them
/// on request (only advice). Throws std::bad_alloc. Given back with
/// unmap_pages(p, size).
inline void* map_aligned(std::size_t size, bool huge) {
    // The size and one page more are mapped, then the unaligned ends are
    // given back.
    void* raw = map_pages(size + kHugePage);
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t tail = aligned + size;
    if (start + size + kHugePage > tail) ::munmap(reinterpret_cast<void*>(tail), start + size + kHugePage - tail);
#ifdef MADV_HUGEPAGE
    if (huge) ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#else
    (void)huge;
#endif
    return reinterpret_cast<void*>(aligned);
}

/// Marks the pages of `size` bytes at `p` (mapped by map_aligned) as free
/// for the system to take when it needs memory; until it does, they keep
/// their contents and are written again without a page fault, and a page
/// it took reads as zero. False where the system offers no such marking
/// (the pages are then as they were).
inline bool offer_pages(void* p, std::size_t size) noexcept {
#ifdef MADV_FREE
    return ::madvise(p, size, MADV_FREE) == 0;
#else
    (void)p;
    (void)size;
    return false;
#endif
}

}  // namespace lumox_detail
