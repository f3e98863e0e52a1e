// The per-thread slabs that the nodes of a parse are carved from. The tree
// builder allocates through a thread's pool directly (inline, one bump of a
// pointer per node); nodes made with `new` come from the heap.
//
// Slabs of kSlabSize bytes are mapped from the system aligned to their size
// (so that a node finds its slab by masking its address; pages are only
// touched as nodes fill them, and a parse that needs more than one slab asks
// huge pages for the others, which saves most of the page faults of a large
// tree). A slab counts its live nodes in one atomic word that starts at
// kReserve, the share of the thread filling it; nodes are handed out without
// touching it, and when the thread moves on it gives back the part of its
// share that no node took. Whoever brings the count to zero (the last node
// freed, or the thread moving on from a slab whose nodes are all gone) frees
// the slab: a few freed slabs are kept for the next ones any thread needs,
// so that a program parsing again and again does not fault the same pages
// in anew each time.
//
// Nodes are carved at multiples of 8 and marked in their parent word (see
// lumox_detail::ParentLink). The blocks of child pointers made during a
// parse come from the slabs too, counted like nodes, at addresses that are 8
// modulo 16; all other blocks are asked of the global operator new aligned
// to 16, which is how a block given back is told from the others.
//
// Under AddressSanitizer every node comes from the global operator new, so
// that each one is checked on its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "detail/huge_pages.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define LUMOX_NODE_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMOX_NODE_POOL 0
#endif
#endif
#ifndef LUMOX_NODE_POOL
#define LUMOX_NODE_POOL 1
#endif

namespace lumox_detail {

inline constexpr std::size_t kSlabSize = kHugePage;
inline constexpr std::size_t kMaxPooled = 512;  // larger nodes (none of ours) go to the heap
// Child blocks of up to this size are carved from the slabs while a parse
// runs (those of up to kMaxPooled are reused when given back during it);
// larger ones are mapped from the system. A parse thus asks the C library's
// allocator for no large blocks, and its time does not depend on the state
// the rest of the program left that allocator's heap in.
inline constexpr std::size_t kMaxSlabBlock = 64 << 10;
/// The alignment of every node and block that does not come from a slab.
inline constexpr std::align_val_t kHeapAlign{16};

struct alignas(16) Slab {
    std::atomic<std::uint32_t> live;
};

inline bool pooled(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15) == 8; }

/// A slab whose nodes are all gone is kept for the next slab any thread
/// needs (up to 64 MiB as they are, as much again with their pages offered
/// to the system for when it runs short of memory), and otherwise given back to the
/// system: a slab mapped anew costs a page fault for each page its nodes
/// touch, one kept costs none (a program that parses again and again reuses
/// the same memory).
void free_slab(void* slab) noexcept;
/// A kept slab (its pages as they were left), or null when none is kept.
void* take_kept_slab() noexcept;

inline Slab* slab_of(const void* p) {
    return reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(p) & ~(kSlabSize - 1));
}

/// `count` nodes or blocks fewer in `slab`; the last one out frees the slab.
inline void release_pooled(Slab* slab, std::uint32_t count) noexcept {
    if (slab->live.fetch_sub(count, std::memory_order_acq_rel) == count) free_slab(slab);
}

/// One node or block fewer in its slab; the last one out frees the slab.
inline void release_pooled(void* p) noexcept { release_pooled(slab_of(p), 1); }

/// Nodes given back a run at a time: nodes of one slab in a row cost one
/// atomic operation for all of them, when the next slab comes or the object
/// ends.
class SlabDrops {
public:
    SlabDrops() = default;
    ~SlabDrops() { flush(); }
    SlabDrops(const SlabDrops&) = delete;
    SlabDrops& operator=(const SlabDrops&) = delete;
    /// `node` (carved from a slab, its destructor run) is gone.
    void add(void* node) noexcept {
        Slab* slab = slab_of(node);
        if (slab != slab_) {
            flush();
            slab_ = slab;
        }
        ++count_;
    }

private:
    void flush() noexcept {
        if (count_) release_pooled(slab_, count_);
        count_ = 0;
    }
    Slab* slab_ = nullptr;
    std::uint32_t count_ = 0;
};

/// A thread's slab and the state of the parse running on it.
struct ThreadPool {
    static constexpr std::uint32_t kReserve = std::uint32_t{1} << 30;

    bool on = false;  // a parse runs on this thread
    char* cur = nullptr;
    char* end = nullptr;
    Slab* slab = nullptr;
    std::uint32_t handed = 0;
    int slabs_this_parse = 0;  // slabs mapped since the parse began
    // Child blocks given back while the parse runs (a list that grows leaves
    // its old block), by size / 16, each list linked through the blocks'
    // first word: the next block of that size takes one instead of new room.
    void* spare[kMaxPooled / 16 + 1] = {};

    ThreadPool() = default;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;
    ~ThreadPool() {
        release_spares();
        retire();
    }

    void release_spares() noexcept {
        for (void*& head : spare)
            while (head) {
                void* p = head;
                head = *static_cast<void**>(p);
                release_pooled(p);
            }
    }

    void retire() noexcept {
        if (!slab) return;
        const std::uint32_t unused = kReserve - handed;
        if (slab->live.fetch_sub(unused, std::memory_order_acq_rel) == unused) free_slab(slab);
        slab = nullptr;
        cur = end = nullptr;
        handed = 0;
    }

    /// `size` bytes (a multiple of 8, at most kMaxPooled) for a node.
    void* allocate_node(std::size_t size) {
        if (static_cast<std::size_t>(end - cur) < size) [[unlikely]]
            next_slab();
        void* p = cur;
        if (!p) __builtin_unreachable();  // spares the null test of a placement new
        cur += size;
        ++handed;
        return p;
    }

    /// `size` bytes (a multiple of 16, at most kMaxSlabBlock) for a child
    /// block, at an address that is 8 modulo 16.
    void* allocate_block(std::size_t size) {
        const std::size_t pad = pooled(cur) ? 0 : 8;
        if (static_cast<std::size_t>(end - cur) < pad + size) [[unlikely]]
            next_slab();  // starts at 8 modulo 16
        else
            cur += pad;
        void* p = cur;
        cur += size;
        ++handed;
        return p;
    }

    void next_slab() {
        retire();
        // A parse that fills more than one slab is a large one: its further
        // slabs take huge pages. Small parses keep to small pages, so that a
        // thread's partly filled slab stays small.
        const bool large = ++slabs_this_parse > 1;
        void* mem = take_kept_slab();
        if (!mem) mem = map_aligned(kSlabSize, large);
        slab = new (mem) Slab{};
        slab->live.store(kReserve, std::memory_order_relaxed);
        cur = static_cast<char*>(mem) + sizeof(Slab) + 8;
        end = static_cast<char*>(mem) + kSlabSize;
    }
};

/// This thread's pool.
ThreadPool& this_thread_pool() noexcept;

/// `size` bytes for a child block or a table of the builder: from this
/// thread's slabs while a parse runs on it, otherwise from the heap; when
/// larger than kMaxSlabBlock, mapped from the system (a few given back are
/// kept for reuse: detail/large_blocks.hpp). So no block a parse
/// needs is asked of the C library's allocator. Given back with
/// free_block(p, size) on any thread.
void* allocate_block(std::size_t size);
void free_block(void* p, std::size_t size) noexcept;

}  // namespace lumox_detail
