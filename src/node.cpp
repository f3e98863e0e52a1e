// The node tree and its rendering. Everything that walks a subtree or a chain
// of parents runs on an explicit stack so that depth never reaches the call
// stack.
#include "lumox/node.hpp"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <typeinfo>
#include <unordered_map>
#include <utility>

#include "detail/large_blocks.hpp"
#include "detail/node_pool.hpp"
#include "detail/spin_lock.hpp"

namespace lumox {

namespace {

// Child lists at least this long get a name index on their first lookup.
constexpr std::size_t kIndexThreshold = lumox_detail::ChildList::kIndexedCapacity;

const std::filesystem::path& empty_path() {
    static const std::filesystem::path empty;
    return empty;
}

// Roots and sections are the containers whose children render and copy with
// them; both classes are final, so the exact type says it.
bool is_section(const Node& n) { return typeid(n) == typeid(Section); }
bool is_container(const Node& n) { return is_section(n) || typeid(n) == typeid(Root); }

std::string prefix(int indent, const std::string& indent_text) {
    std::string out;
    if (indent > 0 && !indent_text.empty()) {
        out.reserve(static_cast<std::size_t>(indent) * indent_text.size());
        for (int i = 0; i < indent; ++i) out += indent_text;
    }
    return out;
}

void append_prefix(std::string& out, int indent, const std::string& indent_text) {
    if (indent_text.empty()) return;
    for (int i = 0; i < indent; ++i) out += indent_text;
}

// Renders a root or section and everything below it without recursion.
// Leaves (fields, comments, blanks, include nodes) render themselves.
std::string render_tree(const Node& top, int indent, const std::string& indent_text) {
    struct Frame {
        const Node* node;
        std::size_t next;  // index of the next child to render
        int depth;         // depth of the node's children
    };
    std::string out;
    std::vector<Frame> stack;
    auto open = [&](const Node& n, int depth) {
        if (is_section(n)) {
            append_prefix(out, depth, indent_text);
            out += '[';
            out += static_cast<const Section&>(n).name();
            out += "]\n";
            // At the largest int the children stay at the section's depth.
            stack.push_back({&n, 0, depth < std::numeric_limits<int>::max() ? depth + 1 : depth});
        } else {
            stack.push_back({&n, 0, depth});
        }
    };
    open(top, indent);
    while (!stack.empty()) {
        Frame& f = stack.back();
        const auto kids = f.node->child_count();
        if (f.next == kids) {
            if (is_section(*f.node)) {
                append_prefix(out, f.depth - 1, indent_text);
                out += "[]\n";
            }
            stack.pop_back();
            continue;
        }
        const Node& child = *f.node->child(f.next++);
        const int depth = f.depth;
        if (is_container(child))
            open(child, depth);  // may invalidate f
        else
            out += child.render(depth, indent_text);
    }
    return out;
}

}  // namespace

}  // namespace lumox

namespace lumox_detail {

// ---- allocation -----------------------------------------------------------

// The nodes of a parse come from the thread's slabs (the tree builder carves
// and marks them; detail/node_pool.hpp), and so do the child blocks made
// while a parse runs on the thread; every other node and block comes from
// the global operator new aligned to 16.

namespace {

thread_local ThreadPool tls_pool;

// The slabs kept for reuse, behind a spin lock (taken once per 2 MiB slab,
// so never contended for long). Constant-initialized and trivially
// destructible: threads may still free slabs while the program exits.
//
// Up to kKeptAsTheyAre are kept as they are: 64 MiB, as much as glibc's
// allocator may keep at the top of its heap after large frees. Up to kKeptOffered
// more are kept once their pages are marked as free for the system to
// take when it runs short of memory: untaken, they are reused without a page
// fault. A program that parses large documents again and again (or keeps a
// few trees while it parses others) thus does not fault the same memory in
// anew each time.
constexpr int kKeptAsTheyAre = 32;
constexpr int kKeptOffered = 32;
struct KeptSlabs {
    std::atomic_flag busy;
    int as_they_are, offered;  // how many of each kind; those as they are go first
    void* slabs_as_they_are[kKeptAsTheyAre];
    void* slabs_offered[kKeptOffered];
};
constinit KeptSlabs kept_slabs{};

// Whether the node whose destructor ran last on this thread came from a
// slab: its operator delete runs next.
thread_local bool tls_from_slab = false;

}  // namespace

ThreadPool& this_thread_pool() noexcept { return tls_pool; }

void free_slab(void* slab) noexcept {
    bool room;
    {
        SpinLock lock(kept_slabs.busy);
        if (kept_slabs.as_they_are < kKeptAsTheyAre) {
            kept_slabs.slabs_as_they_are[kept_slabs.as_they_are++] = slab;
            return;
        }
        room = kept_slabs.offered < kKeptOffered;
    }
    // The system call is made outside the lock; another thread may take the
    // last place meanwhile.
    if (room && offer_pages(slab, kSlabSize)) {
        SpinLock lock(kept_slabs.busy);
        if (kept_slabs.offered < kKeptOffered) {
            kept_slabs.slabs_offered[kept_slabs.offered++] = slab;
            return;
        }
    }
    unmap_pages(slab, kSlabSize);
}

void* take_kept_slab() noexcept {
    SpinLock lock(kept_slabs.busy);
    if (kept_slabs.as_they_are) return kept_slabs.slabs_as_they_are[--kept_slabs.as_they_are];
    return kept_slabs.offered ? kept_slabs.slabs_offered[--kept_slabs.offered] : nullptr;
}

// Blocks of child pointers and the builder's tables: from the slabs while a
// parse runs on this thread (a small block given back while the parse runs
// waits for the next block of its size), from the heap otherwise, and
// mapped from the system when large.
void* allocate_block(std::size_t size) {
    const std::size_t rounded = (size + 15) & ~std::size_t{15};
    if (LUMOX_NODE_POOL && rounded <= kMaxSlabBlock) {
        ThreadPool& pool = tls_pool;
        if (pool.on) {
            if (rounded <= kMaxPooled) {
                void*& head = pool.spare[rounded / 16];
                if (void* p = head) {
                    head = *static_cast<void**>(p);
                    return p;
                }
            }
            return pool.allocate_block(rounded);
        }
    }
    if (size > kMaxSlabBlock) return map_large_block(size);
    return ::operator new(size, kHeapAlign);
}

void free_block(void* p, std::size_t size) noexcept {
    if (size > kMaxSlabBlock) return unmap_large_block(p, size);
    if (LUMOX_NODE_POOL && pooled(p)) {
        ThreadPool& pool = tls_pool;
        const std::size_t rounded = (size + 15) & ~std::size_t{15};
        if (pool.on && rounded <= kMaxPooled) {
            void*& head = pool.spare[rounded / 16];
            *static_cast<void**>(p) = head;
            head = p;
            return;
        }
        release_pooled(p);
        return;
    }
    ::operator delete(p, kHeapAlign);  // the unsized form: not every compiler enables sized deallocation
}


namespace {

// A node's memory, after its destructor ran (a constructor that throws runs
// the base destructor too, on a node that is never from a slab).
void free_node(void* p) noexcept {
    if (!p) return;
    if (LUMOX_NODE_POOL && tls_from_slab) {
        tls_from_slab = false;
        release_pooled(p);
        return;
    }
    ::operator delete(p, kHeapAlign);
}

}  // namespace

void* SlabAllocated::operator new(std::size_t size) { return ::operator new(size, kHeapAlign); }

void* SlabAllocated::operator new(std::size_t size, Tail tail) {
    if (tail.bytes > std::numeric_limits<std::size_t>::max() - size) throw std::bad_alloc();
    return ::operator new(size + tail.bytes, kHeapAlign);
}

void SlabAllocated::operator delete(void* p, Tail) noexcept { free_node(p); }

void SlabAllocated::operator delete(void* p, std::size_t) noexcept { free_node(p); }

void* SlabAllocated::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new(size, kHeapAlign, std::nothrow);
}

void SlabAllocated::operator delete(void* p, const std::nothrow_t&) noexcept { free_node(p); }

PoolScope::PoolScope() : was_(tls_pool.on) {
    if (!was_) tls_pool.slabs_this_parse = 0;
    tls_pool.on = true;
}

PoolScope::~PoolScope() {
    if (!was_) tls_pool.release_spares();
    tls_pool.on = was_;
}

}  // namespace lumox_detail

namespace lumox {

using lumox_detail::NodeText;

// ---- lifetime -------------------------------------------------------------


Node::~Node() {
    // Destroy the subtree iteratively: each node is emptied of its children
    // before it dies, so no destructor ever recurses.
    if (children_.empty()) {
        children_.release();
        lumox_detail::tls_from_slab = parent_.pooled();
        return;
    }
    // Childless descendants (most of them) go as their list is walked; the
    // others wait on a stack until their own children have gone the same
    // way. Their shares of their slabs and of their file name are given
    // back a run at a time, not one atomic operation per node.
    lumox_detail::FileRef::Drops names;
    lumox_detail::SlabDrops slabs;
    auto free_node = [&names, &slabs](Node* n) {
        names.take(n->filename_);
        const bool from_slab = n->parent_.pooled();
        n->~Node();  // the kind's destructor; the memory goes below, as operator delete would give it
        if (LUMOX_NODE_POOL && from_slab)
            slabs.add(n);
        else
            ::operator delete(static_cast<void*>(n), lumox_detail::kHeapAlign);
    };
    std::vector<Node*> waiting;
    auto free_children = [&](lumox_detail::ChildList& kids) {
        for (Node* kid : kids) {
            if (kid->children_.empty())
                free_node(kid);
            else
                waiting.push_back(kid);
        }
        kids.release();
    };
    free_children(children_);
    while (!waiting.empty()) {
        Node* n = waiting.back();
        waiting.pop_back();
        free_children(n->children_);
        free_node(n);
    }
    lumox_detail::tls_from_slab = parent_.pooled();  // for operator delete, next (after the children)
}

// ---- texts ----------------------------------------------------------------

namespace {


std::uint32_t text_size(std::string_view text) {
    if (text.size() >= NodeText::kMaxSize) throw std::length_error("lumox: text too long for a node");
    return static_cast<std::uint32_t>(text.size());
}

// The bytes of `a` then `b` at `to`.
void copy_texts(char* to, std::string_view a, std::string_view b = {}) {
    if (!a.empty()) std::memcpy(to, a.data(), a.size());
    if (!b.empty()) std::memcpy(to + a.size(), b.data(), b.size());
}

// A heap block holding `a` then `b`.
char* heap_texts(std::string_view a, std::string_view b = {}) {
    char* block = NodeText::allocate(a.size() + b.size());
    copy_texts(block, a, b);
    return block;
}

}  // namespace

// The text member is last and ends the node, so that bytes written from its
// start run on into the tail.
static_assert(sizeof(Section) == sizeof(Node) + 8 + sizeof(NodeText));
static_assert(sizeof(Field) == sizeof(Node) + 8 + sizeof(NodeText));
static_assert(sizeof(Comment) == sizeof(Node) + 8 + sizeof(NodeText));

Section::Section(std::string_view name) : size_(text_size(name)), heap_(true) {
    text_.set_heap(heap_texts(name));
}

Section::~Section() {
    if (heap_) NodeText::release(text_.data(true));
}

std::unique_ptr<Section> Section::make(std::string_view name) {
    (void)text_size(name);
    return std::unique_ptr<Section>(new (Tail{NodeText::tail_for(name.size())}) Section(InTail{}, name));
}

Field::Field(std::string_view name, std::string_view value, bool verbatim)
    : name_bits_(text_size(name) | kTopBit), value_bits_(text_size(value) | (verbatim ? kTopBit : 0)) {
    text_.set_heap(heap_texts(name, value));
}

Field::~Field() {
    if (heap()) NodeText::release(text_.data(true));
}

std::unique_ptr<Field> Field::make(std::string_view name, std::string_view value, bool verbatim) {
    (void)text_size(name);
    (void)text_size(value);
    const std::size_t tail = NodeText::tail_for(name.size() + value.size());
    return std::unique_ptr<Field>(new (Tail{tail}) Field(InTail{}, name, value, verbatim));
}

void Field::set_val(std::string_view value) {
    const std::uint32_t size = text_size(value);
    if (size <= value_size()) {
        // It fits where the value was (memmove: it may be a part of it).
        if (size) std::memmove(text_.data(heap()) + name_size(), value.data(), size);
    } else {
        // A longer value moves both texts to a block of the node's own.
        char* block = heap_texts(name(), value);
        if (heap()) NodeText::release(text_.data(true));
        text_.set_heap(block);
        name_bits_ |= kTopBit;
    }
    value_bits_ = size | (value_bits_ & kTopBit);
}

Comment::Comment(std::string_view text, bool is_inline) : size_(text_size(text)), heap_(true), inline_(is_inline) {
    text_.set_heap(heap_texts(text));
}

Comment::~Comment() {
    if (heap_) NodeText::release(text_.data(true));
}

std::unique_ptr<Comment> Comment::make(std::string_view text, bool is_inline) {
    (void)text_size(text);
    return std::unique_ptr<Comment>(new (Tail{NodeText::tail_for(text.size())}) Comment(InTail{}, text, is_inline));
}

}  // namespace lumox

namespace lumox_detail {

// ---- file names -----------------------------------------------------------

struct FileRef::Record {
    std::shared_ptr<const std::filesystem::path> name;
    std::atomic<std::size_t> refs{1};
};

FileRef::FileRef(std::shared_ptr<const std::filesystem::path> name) {
    if (name && !name->empty()) record_ = new Record{std::move(name)};
}

void FileRef::add_ref(Record* record) noexcept { record->refs.fetch_add(1, std::memory_order_relaxed); }

void FileRef::drop_ref(Record* record) noexcept {
    if (record->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete record;
}

FileRef::Batch::Batch(const FileRef& file) noexcept : record_(file.record_) {
    if (record_) record_->refs.fetch_add(kShare, std::memory_order_relaxed);
}

FileRef::Batch::~Batch() {
    if (!record_) return;
    const std::size_t unused = kShare - handed_;
    if (record_->refs.fetch_sub(unused, std::memory_order_acq_rel) == unused) delete record_;
}

void FileRef::Drops::flush() noexcept {
    if (record_ && count_ && record_->refs.fetch_sub(count_, std::memory_order_acq_rel) == count_) delete record_;
    count_ = 0;
}

const std::shared_ptr<const std::filesystem::path>& FileRef::shared() const {
    static const std::shared_ptr<const std::filesystem::path> none;
    return record_ ? record_->name : none;
}

// ---- child lists ----------------------------------------------------------

using lumox::Node;

struct ChildIndex {
    std::unordered_map<std::string_view, Node*> map;
};

void ChildList::grow(std::size_t need) {
    std::size_t cap = block_ ? block_->capacity : 0;
    std::size_t want = cap < 4 ? 4 : cap * 2;
    if (want < need) want = need;
    reserve(want);
}

void ChildList::reserve(std::size_t n) {
    if (n <= (block_ ? block_->capacity : 0)) return;
    if (n > UINT32_MAX) throw std::length_error("lumox: too many children");
    // During a parse, from the slabs.
    char* start = static_cast<char*>(allocate_block(block_bytes(n)));
    auto* b = reinterpret_cast<Block*>(indexed(n) ? start + sizeof(ChildIndex*) : start);
    b->size = 0;
    b->capacity = static_cast<std::uint32_t>(n);
    ChildIndex* index = nullptr;
    if (block_) {
        std::memcpy(reinterpret_cast<Node**>(b + 1), items(), block_->size * sizeof(Node*));
        b->size = block_->size;
        if (indexed(block_->capacity)) index = index_word();
        free_block(block_start(), block_bytes(block_->capacity));
    }
    block_ = b;
    if (indexed(n)) index_word() = index;
}

void ChildList::assign(Node* const* items, std::size_t n) {
    if (n == 0) return;
    reserve(n);
    Node** to = this->items();
    if (n <= 8) {
        for (std::size_t i = 0; i < n; ++i) to[i] = items[i];  // most lists: a few words, without a call
    } else {
        std::memcpy(to, items, n * sizeof(Node*));
    }
    block_->size = static_cast<std::uint32_t>(n);
}

void ChildList::insert(std::size_t at, Node* node) {
    push_back(node);
    Node** it = items();
    std::memmove(it + at + 1, it + at, (size() - 1 - at) * sizeof(Node*));
    it[at] = node;
}

void ChildList::erase(std::size_t at) {
    Node** it = items();
    std::memmove(it + at, it + at + 1, (size() - 1 - at) * sizeof(Node*));
    --block_->size;
}

void ChildList::clear() {
    if (!block_) return;
    block_->size = 0;
    drop_index();
}

void ChildList::truncate(std::size_t n) {
    if (!block_ || n >= block_->size) return;
    block_->size = static_cast<std::uint32_t>(n);
    drop_index();  // it would still name the children cut off
}

ChildIndex* ChildList::publish_index(ChildIndex* index) const {
    ChildIndex* seen = nullptr;
    if (std::atomic_ref<ChildIndex*>(index_word())
            .compare_exchange_strong(seen, index, std::memory_order_acq_rel, std::memory_order_acquire))
        return index;
    delete index;  // another reader was first: use its index
    return seen;
}

// Safe while other threads publish one: the acquire pairs with
// publish_index's release, so a reader that sees the pointer sees the table
// complete.
ChildIndex* ChildList::index() const {
    if (!block_ || !indexed(block_->capacity)) return nullptr;
    return std::atomic_ref<ChildIndex*>(index_word()).load(std::memory_order_acquire);
}

void ChildList::set_index(ChildIndex* index) {
    if (!block_ || !indexed(block_->capacity)) {
        delete index;
        return;
    }
    delete index_word();
    index_word() = index;
}

void ChildList::release_block() {
    if (indexed(block_->capacity)) delete index_word();
    free_block(block_start(), block_bytes(block_->capacity));
    block_ = nullptr;
}

}  // namespace lumox_detail

namespace lumox {

using NameIndex = lumox_detail::ChildIndex;

std::string Node::path() const { return {}; }

// ---- location -------------------------------------------------------------

void Node::_set_location(const std::filesystem::path& filename, int line, int column) {
    filename_ =
        lumox_detail::FileRef(filename.empty() ? nullptr : std::make_shared<const std::filesystem::path>(filename));
    line_ = line;
    column_ = column;
}

void Node::_set_location(std::shared_ptr<const std::filesystem::path> filename, int line, int column) {
    // The same name keeps its record.
    if (filename != filename_.shared()) filename_ = lumox_detail::FileRef(std::move(filename));
    line_ = line;
    column_ = column;
}

void Node::_copy_location(const Node& other) {
    filename_ = other.filename_;
    line_ = other.line_;
    column_ = other.column_;
}

const std::filesystem::path& Node::filename() const {
    const auto& name = filename_.shared();
    return name ? *name : empty_path();
}

std::string Node::file_location() const {
    return filename().native() + ':' + std::to_string(line_) + ':' + std::to_string(column_);
}

// ---- navigation -----------------------------------------------------------

Node* Node::root() {
    Node* n = this;
    while (n->parent_) n = n->parent_;
    return n;
}

const Node* Node::root() const { return const_cast<Node*>(this)->root(); }

std::vector<Node*> Node::children(NodeType filter) {
    std::vector<Node*> out;
    out.reserve(children_.size());
    for (Node* c : children_)
        if (filter == NodeType::All || c->type() == filter) out.push_back(c);
    return out;
}

std::vector<const Node*> Node::children(NodeType filter) const {
    std::vector<const Node*> out;
    out.reserve(children_.size());
    for (Node* c : children_)
        if (filter == NodeType::All || c->type() == filter) out.push_back(c);
    return out;
}

std::string Node::fullpath() const {
    // Components from this node up to (not including) a Root parent; empty
    // components are dropped, which is what joining with '/' would do.
    std::vector<std::string_view> parts;
    const Node* n = this;
    while (true) {
        std::string_view own = n->key();
        if (!own.empty()) parts.push_back(own);
        if (!n->parent_ || n->parent_->type() == NodeType::Root) break;
        n = n->parent_;
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!out.empty()) out += '/';
        out += *it;
    }
    return out;
}

// Called from const lookups, possibly by several threads at once on one list:
// each may build a table, only the first one published is kept.
NameIndex* Node::build_index() const {
    auto index = std::make_unique<NameIndex>();
    index->map.reserve(children_.size());
    for (Node* c : children_) index->map.try_emplace(c->key(), c);
    return children_.publish_index(index.release());
}

Node* Node::find(const std::string& relpath) {
    Node* n = this;
    std::string_view rest(relpath);
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view head = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        Node* next = nullptr;
        if (n->children_.size() >= kIndexThreshold) {
            NameIndex* index = n->children_.index();
            if (!index) index = n->build_index();
            auto it = index->map.find(head);
            if (it != index->map.end()) next = it->second;
        } else {
            for (Node* c : n->children_)
                if (c->key() == head) {
                    next = c;
                    break;
                }
        }
        if (!next) return nullptr;
        n = next;
    }
    return n;
}

const Node* Node::find(const std::string& relpath) const { return const_cast<Node*>(this)->find(relpath); }

// ---- editing --------------------------------------------------------------

void Node::attach_check(std::unique_ptr<Node>& child) const {
    if (!child) throw std::invalid_argument("lumox: cannot attach a null node");
    // A pointer to a node owned elsewhere is given up, not freed: its owner
    // still holds it.
    if (child->parent_) {
        (void)child.release();
        throw std::invalid_argument("lumox: cannot attach a node that already has a parent");
    }
    if (child.get() == this) {
        (void)child.release();
        throw std::invalid_argument("lumox: cannot attach a node to itself");
    }
}

void Node::add_child(std::unique_ptr<Node> child) {
    attach_check(child);
    Node* c = child.release();
    children_.push_back(c);
    c->parent_ = this;
    if (NameIndex* index = children_.index()) index->map.try_emplace(c->key(), c);
}

void Node::insert_child(std::size_t index, std::unique_ptr<Node> child) {
    if (index > children_.size())
        throw std::out_of_range("lumox: insert_child index " + std::to_string(index) + " is past the end (" +
                                std::to_string(children_.size()) + " children)");
    attach_check(child);
    if (index == children_.size()) return add_child(std::move(child));
    Node* c = child.release();
    c->parent_ = this;
    children_.insert(index, c);
    children_.drop_index();
}

std::unique_ptr<Node> Node::remove_child(Node* child) {
    if (!child || child->parent_ != this) return nullptr;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        if (children_[i] != child) continue;
        children_.erase(i);
        children_.drop_index();
        child->parent_ = nullptr;
        return std::unique_ptr<Node>(child);
    }
    return nullptr;
}

std::vector<std::unique_ptr<Node>> Node::_take_children() {
    std::vector<std::unique_ptr<Node>> out;
    out.reserve(children_.size());
    for (Node* c : children_) {
        c->parent_ = nullptr;
        out.emplace_back(c);
    }
    children_.release();
    return out;
}

void Node::_set_children(std::vector<std::unique_ptr<Node>> children) {
    // Children held before are destroyed, as a vector assignment would.
    std::unique_ptr<Root> old;
    if (!children_.empty()) {
        old = std::make_unique<Root>();
        for (Node* c : children_) {
            c->parent_ = old.get();
            old->children_.push_back(c);
        }
    }
    children_.clear();
    children_.reserve(children.size());
    for (auto& c : children) {
        if (!c) continue;
        c->parent_ = this;
        children_.push_back(c.release());
    }
}

// ---- copying --------------------------------------------------------------

namespace {
// A container copied without its children (clone_children_into adds them).
std::unique_ptr<Node> shallow_copy(const Node& n) {
    if (typeid(n) == typeid(Root)) return std::make_unique<Root>();
    const auto& s = static_cast<const Section&>(n);
    auto copy = Section::make(s.name());
    copy->set_implicit(s.implicit());
    copy->_copy_location(s);
    return copy;
}
}  // namespace

void Node::clone_children_into(Node& copy) const {
    // (source, copy) pairs whose children still have to be copied.
    std::vector<std::pair<const Node*, Node*>> work{{this, &copy}};
    while (!work.empty()) {
        auto [src, dst] = work.back();
        work.pop_back();
        dst->children_.reserve(src->children_.size());
        for (Node* c : src->children_) {
            const bool container = is_container(*c);
            std::unique_ptr<Node> k = container ? shallow_copy(*c) : c->clone();
            k->parent_ = dst;
            if (container && !c->children_.empty()) work.emplace_back(c, k.get());
            dst->children_.push_back(k.release());
        }
    }
}

std::unique_ptr<Node> Root::clone() const {
    auto copy = shallow_copy(*this);
    clone_children_into(*copy);
    return copy;
}

std::unique_ptr<Node> Section::clone() const {
    auto copy = shallow_copy(*this);
    clone_children_into(*copy);
    return copy;
}

std::unique_ptr<Node> Field::clone() const {
    auto copy = Field::make(name(), raw_val(), false);
    copy->_copy_location(*this);
    return copy;
}

std::unique_ptr<Node> Comment::clone() const {
    auto copy = Comment::make(text(), is_inline());
    copy->_copy_location(*this);
    return copy;
}

std::unique_ptr<Node> Blank::clone() const { return std::make_unique<Blank>(); }

// ---- rendering ------------------------------------------------------------

std::string Root::render(int indent, const std::string& indent_text) const {
    return render_tree(*this, indent, indent_text);
}

std::string Section::render(int indent, const std::string& indent_text) const {
    return render_tree(*this, indent, indent_text);
}

std::string Field::render(int indent, const std::string& indent_text) const {
    std::string out = prefix(indent, indent_text);
    out.reserve(out.size() + name_size() + value_size() + 4);
    out += name();
    out += " = ";
    out += raw_val();
    out += '\n';
    return out;
}

std::string Comment::render(int indent, const std::string& indent_text) const {
    std::string out = is_inline() ? std::string(" ") : prefix(indent, indent_text);
    out += text();
    out += '\n';
    return out;
}

std::string Blank::render(int, const std::string&) const { return "\n"; }

}  // namespace lumox

namespace lumox_detail {

std::string IncludeNode::render(int, const std::string&) const { return {}; }

std::unique_ptr<lumox::Node> IncludeNode::clone() const { return std::make_unique<IncludeNode>(include_path_); }

}  // namespace lumox_detail
