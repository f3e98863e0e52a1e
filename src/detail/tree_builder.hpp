// The builder of document trees: nodes for every construct, implicit
// sections around slash-separated names, section merging, `:=` overrides and
// duplicate fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detail/builder.hpp"
#include "detail/messages.hpp"
#include "detail/name_index.hpp"
#include "detail/node_pool.hpp"
#include "lumox/node.hpp"

namespace lumox_detail {

/// The non-empty pieces of a slash-separated name; the whole name when there
/// are none (an empty name or only slashes).
std::vector<std::string_view> split_path(std::string_view name);
/// The same into `pieces` (its former content is dropped).
void split_path(std::string_view name, std::vector<std::string_view>& pieces);

/// Builds one tree. Merges, overrides and duplicates are resolved as each
/// item is added to its section or to the top level, with the decisions a
/// pass over the complete list would make: a section takes the merge target
/// its name has at that point of the list, a field the earlier field its
/// name has at that point. A merged section is emptied into its target at
/// once. When a list is complete (its section closed, or the document
/// finished) its duplicates are reported in list order, the fields replaced
/// by a later `:=` are dropped, and the sections that received children are
/// resolved again, depth first in document order. A child that reaches into
/// the section completed last (a line right after the section's end) is
/// mostly resolved at once instead, through what the build kept of that
/// section's names.
class TreeBuilder final : public Builder {
public:
    /// Locations carry the file of `messages`; duplicates are reported there.
    explicit TreeBuilder(Messages& messages);
    ~TreeBuilder() override;
    TreeBuilder(const TreeBuilder&) = delete;
    TreeBuilder& operator=(const TreeBuilder&) = delete;

    void open_section(std::string_view path, position at) override;
    void close_section() override;
    void field(std::string_view name, bool is_override, std::string_view value, bool verbatim, position at) override;
    void field(std::string_view name, bool is_override, std::string&& value, position at) override;
    void array_field(std::string_view name, bool is_override, std::string_view stored, position at) override;
    void comment(std::string_view text, position at) override;
    void blank() override;
    void include(std::string_view path, position at) override;
    void finish() override;

    /// The finished tree (empty before finish).
    std::unique_ptr<lumox::Root> take_root() { return std::move(done_); }
    /// Whether the tree holds an include directive.
    bool built_includes() const { return built_includes_; }
    /// `hook(context)` runs after each section header and section end is
    /// built. Nothing the builder keeps refers to the input.
    void set_progress_hook(void (*hook)(void*), void* context) {
        hook_ = hook;
        hook_context_ = context;
    }

private:
    // A name in a short list: its hash and kind, and the position of its
    // item, through which the name itself is compared.
    struct Named {
        std::uint64_t hash;
        std::uint32_t pos;
        bool section;
    };
    // The short lists of the open lists, each list's above its parent's: a
    // stack whose usual push is one store, without a call.
    class NamedStack {
    public:
        NamedStack() = default;
        NamedStack(NamedStack&& other) noexcept
            : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)),
              capacity_(std::exchange(other.capacity_, 0)) {}
        NamedStack& operator=(NamedStack&& other) noexcept {
            data_ = std::move(other.data_);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
            return *this;
        }
        std::size_t size() const { return size_; }
        std::size_t capacity() const { return capacity_; }
        Named* data() { return data_.get(); }
        const Named& operator[](std::size_t i) const { return data_[i]; }
        /// Room for `n` names in all.
        void reserve(std::size_t n) {
            if (n > capacity_) grow(n);
        }
        /// Appends `named` where room is left.
        void push_unchecked(const Named& named) { data_[size_++] = named; }
        /// Keeps the first `n` names (`n` within the room).
        void set_size(std::size_t n) { size_ = n; }
        void clear() { size_ = 0; }

    private:
        void grow(std::size_t need);
        std::unique_ptr<Named[]> data_;
        std::size_t size_ = 0, capacity_ = 0;
    };
    // The names of a list too long for a short list, by kind, in one block.
    // The block comes from where the parse's other blocks come from (the
    // slabs): the tables of complete sections go many at once when their
    // list completes, and so many frees in a row to the C library's
    // allocator could make it sort out every small block the rest of the
    // program gave back.
    struct Tables {
        NameIndex sections, fields;
    };
    struct FreeTables {
        void operator()(Tables* tables) const noexcept {
            tables->~Tables();
            free_block(tables, sizeof(Tables));
        }
    };
    using TablesPtr = std::unique_ptr<Tables, FreeTables>;
    static TablesPtr make_tables() { return TablesPtr(new (allocate_block(sizeof(Tables))) Tables()); }
    // A list being built: a section body or the top level. Items are only
    // ever added to the innermost open list, so the items themselves (until
    // the list is complete and moves to a block of its exact size), the
    // short name lists, the replaced positions, the merge targets and the
    // duplicates of all open lists share stacks, each list's part lying
    // above its parent's; a list with more names than a short list holds
    // moves them to tables of its own. The memory of an open list is thus a
    // few words plus what it holds, also when sections are nested hundreds
    // of thousands deep.
    //
    // The innermost list's short list is always the top of named, with
    // room for a full short list reserved when the list opens: a new name
    // goes in with no test of the stack's room.
    struct Level {
        Level(std::unique_ptr<lumox::Node>&& node, bool slashed, position at, std::size_t items,
              std::size_t names, std::size_t replaced, std::size_t grown, std::size_t duplicates, std::size_t kept,
              std::size_t kept_tables) noexcept
            : node(std::move(node)), slashed(slashed), at(at), items(items), names(names), replaced(replaced),
              grown(grown), duplicates(duplicates), kept(kept), kept_tables(kept_tables) {}
        std::unique_ptr<lumox::Node> node;  // the section or the root
        bool slashed;                       // a section whose header name holds a slash (the top of paths)
        position at;
        std::size_t items;                  // first of its items in items
        std::size_t names;                  // first of its short list's names in named
        std::size_t replaced;               // ... in replaced
        std::size_t grown;                  // ... in grown
        std::size_t duplicates;             // ... in duplicates
        std::size_t kept;                   // ... of its sections' records in kept
        std::size_t kept_tables;            // ... of their tables in kept_tables
        std::uint64_t seen = 0;             // one bit per name hash in its short list
        TablesPtr tables;                   // once the short list is full
        std::uint32_t named = 0;            // the names in its short list
        bool repeats = false;               // two sections of one name that stay apart
    };
    static constexpr std::size_t short_list = 16;
    // What the build knew of the names of a complete section that stands in
    // an open list: its short list (copied to kept_named) or its tables, whose
    // positions count the fields replaced by a later `:=` (in
    // kept_replaced, ascending), which its children no longer hold. Kept
    // only for a list whose every section and field is found there, each
    // name once (no duplicate, no two sections of one name), so that a
    // section resolved again after a merge finds the old children that a
    // new child's name meets without reading the others. The record of the
    // section completed last grows with the children added to it at once
    // (add_to_kept), and stays exact while its size is the list's.
    struct Kept {
        lumox::Section* section;
        std::size_t pos;   // its position in its list (before that list's replaced fields were dropped)
        std::size_t size;  // its children when it was complete
        std::uint64_t seen;
        std::size_t names;  // its short list in kept_named
        std::uint32_t named, replaced_count;
        std::size_t replaced;  // its replaced positions in kept_replaced
        Tables* tables;  // owned by kept_tables
        std::size_t moves = 0;  // items moved in its list by fields taken out after it was complete
    };
    // No position, no record, no size (not a merge target).
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // A section that received children by a merge: its position in its
    // list, how many children it had before (those were resolved), and its
    // record in kept, if it has one.
    struct Grown {
        std::size_t pos;
        lumox::Section* section;
        std::size_t old_size;
        std::size_t kept = kNone;
    };

public:
    /// The containers a build works in, empty between builds. A thread
    /// keeps one set (unless it grew very large) for its next build.
    struct Stacks {
        std::vector<Level> levels;  // innermost last
        std::vector<std::string> paths;  // copies of the open sections' header names that hold a slash
        std::vector<lumox::Node*> items;  // the items of the open lists (owned), each list above its parent's
        NamedStack named;
        std::vector<std::size_t> replaced;  // positions of fields replaced by a later `:=`
        std::vector<Grown> grown;  // merge targets that received children
        std::vector<lumox::Field*> duplicates;  // repeated fields, reported when the list completes
        // Fields made from a `:=` line, and duplicates already reported (each
        // is reported once), carry marks in their parent word
        // (lumox_detail::ParentLink).
        // Working room kept from one use to the next: the pieces of a slash
        // path, the sections to resolve again and those still waiting, the
        // marks of dropped items and merge targets' sizes.
        std::vector<std::string_view> pieces;
        std::vector<Grown> regrown, work;
        std::vector<char> marked;
        std::vector<std::size_t> target_size;
        // The records of the complete sections of the open lists (each
        // list's above its parent's), their short lists, tables and replaced
        // positions.
        std::vector<Kept> kept;
        std::vector<Named> kept_named;
        std::vector<TablesPtr> kept_tables;
        std::vector<std::size_t> kept_replaced;
        // Working room: the old children that new ones meet, by kind.
        std::vector<std::size_t> old_sections, old_fields;
        /// Empties every container, keeping its room; false when the room
        /// is too large to keep.
        bool clear() noexcept;
    };

private:

    // A node of kind T with `tail` bytes after it for its texts, made in
    // place in the thread's slab and marked as such (on the heap when it is
    // too large for a slab). The constructors used here throw nothing: the
    // texts are checked to fit before any memory is taken. Its parent is the
    // innermost list's node: every node made here starts as an item of that
    // list, or is moved into a section later.
    template <class T, class... Args>
    T* emplace(std::size_t tail, Args&&... args) {
        static_assert(noexcept(T(std::forward<Args>(args)...)));
        const std::size_t bytes = sizeof(T) + tail;
        lumox::Node* const parent = s_.levels.back().node.get();
#if LUMOX_NODE_POOL
        if (bytes <= kMaxPooled) [[likely]] {
            T* node = new (pool_.allocate_node((bytes + 7) & ~std::size_t{7})) T(std::forward<Args>(args)...);
            node->parent_.set_made(parent, true);
            return node;
        }
#endif
        T* node = new (SlabAllocated::operator new(bytes)) T(std::forward<Args>(args)...);
        node->parent_.set_made(parent, false);
        return node;
    }
    void locate(lumox::Node& node, position at) noexcept {
        files_.give(node.filename_);
        node.line_ = at.line;
        node.column_ = at.column;
    }
    std::unique_ptr<lumox::Field> make_field(std::string_view name, std::string_view value, bool verbatim,
                                             position at);
    std::unique_ptr<lumox::Section> make_section(std::string_view name, position at);

    void open(std::unique_ptr<lumox::Node> node, bool slashed, position at);
    /// The position stored for `name` (`hash` its hash_name) among the
    /// sections (or fields) of the innermost list; when there is none,
    /// stores `pos` for it and returns null. Only the hash and the position
    /// are kept: names are read through the items.
    std::uint32_t* find_or_insert(std::string_view name, std::uint64_t hash, bool section, std::size_t pos);
    std::uint32_t* find_or_insert_slow(std::string_view name, std::uint64_t hash, bool section, std::size_t pos);
    /// The name of the innermost list's item at `pos`, a section or a field.
    std::string_view item_name(std::size_t pos, bool section) const;
    /// Adds a section (merged into an earlier one where the rules say so).
    void add_section(std::unique_ptr<lumox::Node>&& node);
    /// Adds a field named `name` (`hash` its hash_name; a `:=` field when
    /// `is_override`).
    [[gnu::always_inline]] void add_field_node(std::unique_ptr<lumox::Field>&& field, std::string_view name,
                                               std::uint64_t hash, bool is_override);
    /// Appends to the innermost list an item whose name was looked up
    /// already and whose parent is that list's node.
    void add_unchecked(std::unique_ptr<lumox::Node>&& node) {
        s_.items.push_back(node.get());
        (void)node.release();
    }
    /// Completes the innermost list (see the class comment) and closes it.
    std::unique_ptr<lumox::Node> complete();
    [[gnu::always_inline]] void add_field(std::string_view name, bool is_override, std::string_view value,
                                          bool verbatim, position at);
    /// A field named by a slash path.
    void add_path_field(std::string_view name, bool is_override, std::string_view value, bool verbatim,
                        position at);
    /// `node` inside implicit sections named by all pieces but the last.
    std::unique_ptr<lumox::Node> wrap_in_sections(std::span<const std::string_view> pieces,
                                                  std::unique_ptr<lumox::Node> node, position at);
    void report_duplicate(lumox::Field& field);
    /// Drops the items whose mark is set, keeping the order of the others,
    /// and returns how many are left; the dropped nodes are destroyed.
    std::size_t drop_marked(lumox::Node** at, std::size_t size, const std::vector<char>& marked);
    /// Moves the children of `from` to the end of `into`'s (a merge); `into`
    /// stays implicit only if `from` was implicit too.
    static void merge_section(lumox::Section& from, lumox::Section& into);
    /// Resolves again, depth first, the sections that received children
    /// (regrown, in document order).
    void resolve_grown();
    /// One pass of merges, overrides and duplicates over a complete list.
    /// `kept`, when not null, holds the names of the first `old_size` items.
    void resolve_children(lumox::Node& parent, std::size_t old_size, const Kept* kept, std::vector<Grown>& grown);
    /// The position of the old child named `name` (`hash` its hash_name),
    /// a section or a field, of a section whose names were kept, or kNone.
    std::size_t find_kept(const Kept& kept, const lumox::Node& parent, std::string_view name, std::uint64_t hash,
                          bool section);
    /// The same as the slot of the record that holds the child's position
    /// (counting the fields dropped since), or null.
    std::uint32_t* kept_slot(const Kept& kept, const lumox::Node& parent, std::string_view name, std::uint64_t hash,
                             bool section);
    /// The child that `pos` (counting the fields dropped since) names now.
    std::size_t kept_index(const Kept& kept, std::size_t pos) const;
    /// Adds `child` (a field or a section) to `earlier`, a complete section
    /// of the innermost list whose record is that list's last (most often
    /// the section completed last), resolved at once when the record allows
    /// (the cases are listed where it is defined), and takes it; false,
    /// with nothing changed, when the child is left to the pass that
    /// resolves grown sections again.
    bool add_to_kept(lumox::Section& earlier, lumox::Node& child);
    /// The same for `field`, named by a path of `pieces` (`earlier`'s name,
    /// then at least one more section's), into the section `pieces[1]` of
    /// `earlier`; takes the field (leaving `field` empty) on success.
    bool add_to_kept_sections(lumox::Section& earlier, std::span<const std::string_view> pieces,
                              std::unique_ptr<lumox::Field>& field, position at);
    /// The innermost list's last record of a complete section, when it is
    /// `section`'s; null otherwise.
    Kept* last_record(const lumox::Section& section) {
        if (s_.kept.size() <= s_.levels.back().kept || s_.kept.back().section != &section) return nullptr;
        return &s_.kept.back();
    }
    /// Forgets the records of the sections of `level`'s list.
    void drop_kept(const Level& level) noexcept;
    /// Notes that `earlier`, at `pos` in the innermost list, receives children.
    void note_growth(lumox::Section& earlier, std::size_t pos);
    /// Forgets the record made for the section just completed.
    void drop_pending() noexcept;

    PoolScope pool_scope_;  // first in, last out: every node of the parse comes from the slabs
    ThreadPool& pool_;
    Messages& messages_;
    FileRef file_;          // the file name every node of the parse shares
    FileRef::Batch files_;  // ... handed to the nodes
    // The builder's working stacks and tables, held here while it builds
    // and kept on the thread from one parse to the next (see Stacks): after
    // a thread's first parse, building asks the C library's allocator for no
    // large blocks.
    Stacks s_;
    // The record of the section just completed, until it is added to its list.
    Kept pending_{};
    TablesPtr pending_tables_;
    std::unique_ptr<lumox::Root> done_;
    bool built_includes_ = false;
    void (*hook_)(void*) = nullptr;
    void* hook_context_ = nullptr;
};

}  // namespace lumox_detail
