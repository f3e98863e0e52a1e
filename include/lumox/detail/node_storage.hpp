// How nodes are stored, as far as the node classes' layout needs it: where
// nodes are allocated, how a node holds its children and where it keeps its
// texts. Not part of the API: <lumox/node.hpp> includes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>

namespace lumox {
class Node;
}

namespace lumox_detail {

/// Base of lumox::Node that gives every node kind its allocation functions.
///
/// Nodes made while a parse runs are carved from slabs that the parsing
/// thread fills in order, so that one parse makes few allocations and its
/// nodes lie together; every other node comes from the global operator
/// new. Each node is still freed on its own (a slab is released when its
/// last node goes), so detached subtrees may outlive the rest of the tree,
/// on any thread.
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

/// While one exists, nodes made on this thread come from the slabs.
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
    /// Installs `index` unless another thread did first; returns the one in
    /// place (`index` is deleted when it lost).
    ChildIndex* publish_index(ChildIndex* index) const;
    /// For edits (the caller holds the tree exclusively).
    void set_index(ChildIndex* index);
    void drop_index() { set_index(nullptr); }
    void release();

private:
    struct Block {
        std::uint32_t size;
        std::uint32_t capacity;
        ChildIndex* index;  // name -> first child of that name, or null
    };
    lumox::Node** items() const { return block_ ? reinterpret_cast<lumox::Node**>(block_ + 1) : nullptr; }
    void grow(std::size_t need);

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

/// The bytes of a node's texts (a field's name and value, one after the
/// other; a section's name; a comment's text) and two flags of the node's,
/// in one word. The bytes lie in the node's tail (allocated with the node,
/// so they live and die with it) or, for nodes made by the public
/// constructors and for values that outgrew their room, in a heap block
/// the node owns. Either place is aligned to 8, which leaves the low three
/// bits of the address for the flags and for telling the two apart.
class NodeText {
public:
    NodeText() = default;
    NodeText(const NodeText&) = delete;
    NodeText& operator=(const NodeText&) = delete;
    ~NodeText() { release(); }

    const char* data() const { return reinterpret_cast<const char*>(bits_ & ~kMask); }
    char* data() { return reinterpret_cast<char*>(bits_ & ~kMask); }
    bool flag_a() const { return (bits_ & kFlagA) != 0; }
    bool flag_b() const { return (bits_ & kFlagB) != 0; }
    void set_flag_a(bool on) { bits_ = on ? bits_ | kFlagA : bits_ & ~kFlagA; }
    void set_flag_b(bool on) { bits_ = on ? bits_ | kFlagB : bits_ & ~kFlagB; }

    /// Points at `tail`, the room after the node (aligned to 8).
    void use_tail(char* tail) { place(tail, false); }
    /// A heap block of `size` bytes for adopt_heap (null for none).
    static char* allocate(std::size_t size) {
        return size ? static_cast<char*>(::operator new(size, kAlign)) : nullptr;
    }
    /// Makes `block` (from allocate) the node's; the heap block held before,
    /// if any, is freed.
    void adopt_heap(char* block) {
        release();
        place(block, block != nullptr);
    }

private:
    static constexpr std::uintptr_t kHeap = 1, kFlagA = 2, kFlagB = 4, kMask = 7;
    static constexpr std::align_val_t kAlign{8};
    void place(char* where, bool heap) {
        bits_ = reinterpret_cast<std::uintptr_t>(where) | (bits_ & (kFlagA | kFlagB)) | (heap ? kHeap : 0);
    }
    void release() {
        if (bits_ & kHeap) ::operator delete(data(), kAlign);
        bits_ &= kFlagA | kFlagB;
    }

    std::uintptr_t bits_ = 0;
};

}  // namespace lumox_detail
