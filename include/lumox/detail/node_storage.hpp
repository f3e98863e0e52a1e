// How nodes are stored, as far as the node classes' layout needs it: where
// nodes are allocated, how a node holds its children and where it keeps its
// texts. Not part of the API: <lumox/node.hpp> includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

namespace lumox {
class Node;
}

namespace lumox_detail {

/// Base of lumox::Node that gives every node kind its allocation functions.
///
/// The nodes a parse makes are carved from slabs that the parsing thread
/// fills in order (by the tree builder, which marks each one in its parent
/// word), so that one parse makes few allocations and its nodes lie
/// together; every node made with `new` comes from the global operator new.
/// Each node is still freed on its own (a slab is released when its last
/// node goes), so detached subtrees may outlive the rest of the tree, on any
/// thread: lumox::Node's destructor, the last to run, passes the mark to
/// operator delete, which runs next on the same thread.
class SlabAllocated {
public:
    /// Extra bytes allocated right after a node, for the texts it keeps
    /// there: `new (Tail{n}) Kind(...)`.
    struct Tail {
        std::size_t bytes;
    };
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, Tail tail);
    static void operator delete(void* p, Tail) noexcept;
    static void operator delete(void* p, std::size_t size) noexcept;
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

protected:
    SlabAllocated() = default;
};

/// A node's parent pointer (not owning), with the mark of a node carved from
/// a slab in its lowest bit, which no assignment of a parent changes.
class ParentLink {
public:
    ParentLink() = default;
    ParentLink(const ParentLink&) = delete;
    ParentLink& operator=(const ParentLink&) = delete;

    ParentLink& operator=(lumox::Node* parent) noexcept {
        bits_ = (bits_ & kMarks) | reinterpret_cast<std::uintptr_t>(parent);
        return *this;
    }
    operator lumox::Node*() const noexcept { return reinterpret_cast<lumox::Node*>(bits_ & ~kMarks); }
    lumox::Node* operator->() const noexcept { return *this; }

    bool pooled() const noexcept { return (bits_ & kPooled) != 0; }
    /// The word of a node just made, in one store: its parent and whether
    /// it was carved from a slab (no other mark).
    void set_made(lumox::Node* parent, bool pooled) noexcept {
        bits_ = reinterpret_cast<std::uintptr_t>(parent) | (pooled ? kPooled : 0);
    }
    /// Marks the tree builder keeps on the nodes of its parse: a field made
    /// from a `:=` line, and a duplicate already reported.
    bool from_override() const noexcept { return (bits_ & kOverride) != 0; }
    void set_from_override() noexcept { bits_ |= kOverride; }
    bool reported() const noexcept { return (bits_ & kReported) != 0; }
    void set_reported() noexcept { bits_ |= kReported; }

private:
    // Nodes lie at multiples of 8: the three low bits of a parent's address
    // are free for marks.
    static constexpr std::uintptr_t kPooled = 1, kOverride = 2, kReported = 4, kMarks = 7;
    std::uintptr_t bits_ = 0;
};

/// While one exists, the child lists made on this thread come from the slabs.
class PoolScope {
public:
    PoolScope();
    ~PoolScope();
    PoolScope(const PoolScope&) = delete;
    PoolScope& operator=(const PoolScope&) = delete;

private:
    bool was_;
};

/// Name -> first child of that name, for long child lists (defined with the
/// node tree).
struct ChildIndex;

/// The owned children of a node as one pointer to a block: count, capacity,
/// the name index and the child pointers. A node without children (most of
/// them) allocates nothing. The block does not delete the children: the
/// node's destructor does, iteratively.
class ChildList {
public:
    ChildList() = default;
    ~ChildList() { release(); }
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;

    std::size_t size() const { return block_ ? block_->size : 0; }
    bool empty() const { return size() == 0; }
    lumox::Node* operator[](std::size_t i) const { return items()[i]; }
    lumox::Node* const* begin() const { return items(); }
    lumox::Node* const* end() const { return items() + size(); }
    lumox::Node*& back() { return items()[size() - 1]; }
    void reserve(std::size_t n);
    /// Takes `n` children from `items` into a block of exactly that size
    /// (the list is empty before).
    void assign(lumox::Node* const* items, std::size_t n);
    void push_back(lumox::Node* node) {
        if (!block_ || block_->size == block_->capacity) grow(size() + 1);
        items()[block_->size++] = node;
    }
    void insert(std::size_t at, lumox::Node* node);
    void erase(std::size_t at);
    /// Forgets every child (without deleting them) and the index.
    void clear();
    /// Keeps the first `n` children (the others are forgotten).
    void truncate(std::size_t n);
    lumox::Node** data() { return items(); }
    /// The index, or null (defined with the node tree); safe while other
    /// threads publish one.
    ChildIndex* index() const;
    /// Installs `index` (a list of at least kIndexedCapacity children)
    /// unless another thread did first; returns the one in
    /// place (`index` is deleted when it lost).
    ChildIndex* publish_index(ChildIndex* index) const;
    /// For edits (the caller holds the tree exclusively).
    void set_index(ChildIndex* index);
    void drop_index() { set_index(nullptr); }
    void release() {
        if (block_) release_block();
    }

    /// Blocks of at least this capacity have room for a name index (kept
    /// in the word before the block); smaller ones have none.
    static constexpr std::size_t kIndexedCapacity = 16;

private:
    struct Block {
        std::uint32_t size;
        std::uint32_t capacity;
    };
    static bool indexed(std::size_t capacity) { return capacity >= kIndexedCapacity; }
    // The index's word (name -> first child of that name, or null).
    ChildIndex*& index_word() const { return reinterpret_cast<ChildIndex**>(block_)[-1]; }
    // The bytes of a block of `capacity` and where they start.
    static std::size_t block_bytes(std::size_t capacity) {
        return sizeof(Block) + capacity * sizeof(lumox::Node*) + (indexed(capacity) ? sizeof(ChildIndex*) : 0);
    }
    void* block_start() const {
        return indexed(block_->capacity) ? static_cast<void*>(&index_word()) : static_cast<void*>(block_);
    }
    lumox::Node** items() const { return block_ ? reinterpret_cast<lumox::Node**>(block_ + 1) : nullptr; }
    void grow(std::size_t need);
    void release_block();

    Block* block_ = nullptr;
};

/// The file name a node carries: one pointer to a counted record that the
/// nodes of a parse share (the name itself is held by a shared pointer, which
/// is what lumox::Node::filename_shared hands out). Copies may be made and
/// dropped on any thread.
class FileRef {
public:
    FileRef() = default;
    /// No record for a null or empty name.
    explicit FileRef(std::shared_ptr<const std::filesystem::path> name);
    FileRef(const FileRef& other) noexcept : record_(other.record_) {
        if (record_) add_ref(record_);
    }
    FileRef& operator=(const FileRef& other) noexcept {
        if (other.record_) add_ref(other.record_);
        release();
        record_ = other.record_;
        return *this;
    }
    FileRef(FileRef&& other) noexcept : record_(other.record_) { other.record_ = nullptr; }
    FileRef& operator=(FileRef&& other) noexcept {
        if (this != &other) {
            release();
            record_ = other.record_;
            other.record_ = nullptr;
        }
        return *this;
    }
    ~FileRef() { release(); }

    /// The shared name; null when there is none.
    const std::shared_ptr<const std::filesystem::path>& shared() const;

    /// Copies of one reference for the many nodes of a parse, each without
    /// an atomic operation.
    class Batch;
    /// References given up many at a time (a tree being freed).
    class Drops;

private:
    struct Record;
    static void add_ref(Record* record) noexcept;
    static void drop_ref(Record* record) noexcept;
    void release() noexcept {
        if (record_) drop_ref(record_);
        record_ = nullptr;
    }

    Record* record_ = nullptr;
};

/// The batch takes a large share of counts at once and gives back, when it
/// ends, the part no copy took. Copies live and die like any other (on any
/// thread, before or after the batch).
class FileRef::Batch {
public:
    explicit Batch(const FileRef& file) noexcept;
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    /// One more reference to the batch's record, into `empty` (which holds none).
    void give(FileRef& empty) noexcept {
        ++handed_;
        empty.record_ = record_;
    }

private:
    static constexpr std::size_t kShare = std::size_t{1} << 40;
    Record* record_;
    std::size_t handed_ = 0;
};

/// Copies of one record given up in a row cost one atomic operation for
/// all of them, when the next record comes or the object ends.
class FileRef::Drops {
public:
    Drops() = default;
    ~Drops() { flush(); }
    Drops(const Drops&) = delete;
    Drops& operator=(const Drops&) = delete;
    /// Takes the reference `ref` holds (it then holds none).
    void take(FileRef& ref) noexcept {
        if (ref.record_ != record_) {
            flush();
            record_ = ref.record_;
        }
        ++count_;
        ref.record_ = nullptr;
    }

private:
    void flush() noexcept;
    Record* record_ = nullptr;
    std::size_t count_ = 0;
};

/// Where a node keeps its texts (a field's name and value, one after the
/// other; a section's name; a comment's text): the node's last member. For
/// a node made by a parse or by a `make` function the bytes start in it and
/// run on into the node's tail, allocated with the node, so they live and
/// die with it; for a node made by a public constructor, or a field whose
/// value outgrew its room, it holds the address of a heap block the node
/// owns. The node records which (its "heap" bit) and frees the block.
class NodeText {
public:
    /// Bytes held in the node itself, before its tail.
    static constexpr std::size_t kInline = 8;
    /// Texts are shorter than this: their sizes leave the top bit of 32 to
    /// a flag.
    static constexpr std::size_t kMaxSize = std::size_t{1} << 31;
    /// The tail a node needs for `size` bytes of text.
    static constexpr std::size_t tail_for(std::size_t size) { return size > kInline ? size - kInline : 0; }

    const char* data(bool heap) const { return heap ? u_.heap : reinterpret_cast<const char*>(this); }
    char* data(bool heap) { return heap ? u_.heap : reinterpret_cast<char*>(this); }
    /// Where bytes kept in the node start (they run on into its tail).
    char* in_place() { return reinterpret_cast<char*>(this); }
    void set_heap(char* block) { u_.heap = block; }

    /// Copies `n` bytes from `from` to `to`; texts of up to 16 bytes (most
    /// names and values) without a library call.
    static void put(char* to, const char* from, std::size_t n) noexcept {
        if (n >= 8) {
            if (n > 16) {
                std::memcpy(to, from, n);
                return;
            }
            // Two words that overlap in the middle.
            std::uint64_t a, b;
            std::memcpy(&a, from, 8);
            std::memcpy(&b, from + n - 8, 8);
            std::memcpy(to, &a, 8);
            std::memcpy(to + n - 8, &b, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, from, 4);
            std::memcpy(&b, from + n - 4, 4);
            std::memcpy(to, &a, 4);
            std::memcpy(to + n - 4, &b, 4);
        } else if (n > 0) {
            to[0] = from[0];
            to[n / 2] = from[n / 2];
            to[n - 1] = from[n - 1];
        }
    }

    /// A heap block of `size` bytes (null for none), freed by release.
    static char* allocate(std::size_t size) { return size ? static_cast<char*>(::operator new(size)) : nullptr; }
    static void release(char* block) { ::operator delete(block); }

private:
    union {
        char* heap;
        char bytes[kInline];
    } u_;
};

}  // namespace lumox_detail
