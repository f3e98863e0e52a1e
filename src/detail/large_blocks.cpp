#include "detail/large_blocks.hpp"

#include <atomic>
#include <bit>
#include <cstddef>

#include "detail/huge_pages.hpp"
#include "detail/node_pool.hpp"
#include "detail/spin_lock.hpp"

namespace lumox_detail {

namespace {

// A block is mapped in the size of its class, the next power of two: a
// block kept for reuse then fits any later request of its class. Pages the
// request does not reach are never touched, so the rounding costs address
// space, not memory.
constexpr int kSmallestClass = 17;  // 128 KiB: every large block is over kMaxSlabBlock (64 KiB)
constexpr int kClasses = 10;        // up to 64 MiB; larger blocks are neither rounded nor kept
constexpr int kKeptPerClass = 16;
constexpr std::size_t kKeptBytes = std::size_t{32} << 20;  // at most, of all classes together
static_assert(kMaxSlabBlock < (std::size_t{1} << kSmallestClass));

int class_of(std::size_t size) {
    const int c = static_cast<int>(std::bit_width(size - 1));  // 2^c >= size
    return c < kSmallestClass ? 0 : c - kSmallestClass;
}

// The bytes mapped for a request of `size` bytes, of class `c`.
std::size_t mapped_bytes(int c, std::size_t size) {
    return c < kClasses ? std::size_t{1} << (c + kSmallestClass) : size;
}

// The kept blocks, behind a spin lock (taken once per large block: never
// contended for long). Constant-initialized and trivially destructible:
// threads may still give blocks back while the program exits. Under
// AddressSanitizer none are kept, so that a block used after it was given
// back faults.
struct KeptBlocks {
    std::atomic_flag busy;
    int count[kClasses];
    std::size_t bytes;
    void* blocks[kClasses][kKeptPerClass];
};
constinit KeptBlocks kept{};

}  // namespace

void* map_large_block(std::size_t size) {
    const int c = class_of(size);
    const std::size_t bytes = mapped_bytes(c, size);
    if (LUMOX_NODE_POOL && c < kClasses) {
        SpinLock lock(kept.busy);
        if (kept.count[c]) {
            kept.bytes -= bytes;
            return kept.blocks[c][--kept.count[c]];
        }
    }
    return map_pages(bytes);
}

void unmap_large_block(void* p, std::size_t size) noexcept {
    const int c = class_of(size);
    const std::size_t bytes = mapped_bytes(c, size);
    if (LUMOX_NODE_POOL && c < kClasses) {
        SpinLock lock(kept.busy);
        if (kept.count[c] < kKeptPerClass && kept.bytes + bytes <= kKeptBytes) {
            kept.bytes += bytes;
            kept.blocks[c][kept.count[c]++] = p;
            return;
        }
    }
    unmap_pages(p, bytes);
}

}  // namespace lumox_detail
