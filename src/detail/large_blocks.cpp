#include "detail/large_blocks.hpp"

#include <atomic>
#include <bit>

#include "detail/huge_pages.hpp"
#include "detail/node_pool.hpp"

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

std::size_t mapped_bytes(std::size_t size) {
    const int c = class_of(size);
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

class KeptBlocksLock {
public:
    KeptBlocksLock() noexcept {
        while (kept.busy.test_and_set(std::memory_order_acquire)) kept.busy.wait(true, std::memory_order_relaxed);
    }
    ~KeptBlocksLock() {
        kept.busy.clear(std::memory_order_release);
        kept.busy.notify_one();
    }
    KeptBlocksLock(const KeptBlocksLock&) = delete;
    KeptBlocksLock& operator=(const KeptBlocksLock&) = delete;
};

}  // namespace

void* map_large_block(std::size_t size) {
    const int c = class_of(size);
    if (LUMOX_NODE_POOL && c < kClasses) {
        KeptBlocksLock lock;
        if (kept.count[c]) {
            kept.bytes -= mapped_bytes(size);
            return kept.blocks[c][--kept.count[c]];
        }
    }
    return map_pages(mapped_bytes(size));
}

void unmap_large_block(void* p, std::size_t size) noexcept {
    const int c = class_of(size);
    if (LUMOX_NODE_POOL && c < kClasses) {
        KeptBlocksLock lock;
        if (kept.count[c] < kKeptPerClass && kept.bytes + mapped_bytes(size) <= kKeptBytes) {
            kept.bytes += mapped_bytes(size);
            kept.blocks[c][kept.count[c]++] = p;
            return;
        }
    }
    unmap_pages(p, mapped_bytes(size));
}

}  // namespace lumox_detail
