// Huge pages for the large buffers of a document, as the tree's node slabs
// get them: a page fault per 4 KiB of a buffer the size of the text costs
// more than what is written into it.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace lumox_document {

/// Asks for huge pages under the whole 2 MiB pages that [data, data + size)
/// covers; only advice, which the system may ignore.
inline void advise_huge_pages(const void* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t huge = std::uintptr_t{1} << 21;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + huge - 1) & ~(huge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(huge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

}  // namespace lumox_document
