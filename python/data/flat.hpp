// A parsed document as a flat table of its sections and fields, built
// straight from the parser's reports, without a node tree and without
// Python: the fast way from text to plain data.
//
// Sections and fields are wrapped in implicit sections, merged and
// overridden exactly as the tree builder does, include directives replaced
// as the entry points replace them, and field texts expanded as
// Node::_raw_string expands them. What the table does not take on is left to
// the tree: a document with a parse error, a duplicate field, an include
// directive that fails (or any, without an origin), or a brace expression
// that fails or that it does not follow is given up (`build` returns false),
// and the caller loads that document through the tree, which gives the
// result or the located error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumox_data {

/// Memory for the table's large arrays: a block of 4 MiB or more is mapped
/// on its own, aligned to 2 MiB and marked for transparent huge pages, so
/// that it is faulted in a few pages rather than thousands and walks over
/// lists scattered through it miss the address cache less.
void* allocate_large(std::size_t bytes);
void free_large(void* block, std::size_t bytes) noexcept;

template <class T>
struct LargePages {
    using value_type = T;
    LargePages() = default;
    template <class U>
    LargePages(const LargePages<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocate_large(n * sizeof(T))); }
    void deallocate(T* block, std::size_t n) noexcept { free_large(block, n * sizeof(T)); }
    template <class U>
    bool operator==(const LargePages<U>&) const noexcept {
        return true;
    }
};

class Flat {
public:
    enum Kind : std::uint8_t { root, section, field, include };
    enum Flag : std::uint16_t {
        implicit = 1,      // a section made from a slash-separated name
        verbatim = 2,      // a triple-quoted value
        override = 4,      // written with `:=`
        quoted = 8,        // stored text in single quotes (an array)
        ascii = 16,        // the final text holds only ASCII bytes
        dropped = 32,      // replaced by a later `:=`, or merged into another section
        target = 64,       // received children while a list is resolved
        final_text = 128,  // `value` is the field's final text
        expanding = 256,   // the field's text is being expanded
        indexed = 512,     // the list is in the index of references
    };
    /// A section or field. Entry 0 is the root; children are linked in
    /// document order. Two entries fill a cache line.
    struct alignas(32) Entry {
        /// A field's text without outer quotes, then its final text.
        std::string_view value() const { return {text, size}; }
        void set_value(std::string_view v) {
            text = v.data();
            size = static_cast<std::uint32_t>(v.size());
        }

        union {
            const char* text = nullptr;  // a field's or include directive's
            std::uint64_t child_names;   // a section's: a filter of its children's names and kinds
        };
        std::uint32_t size = 0;
        std::uint32_t name = 0;             // index into names()
        std::uint32_t next = 0;             // next sibling (0: none; the root is nobody's sibling)
        std::uint32_t first = 0, last = 0;  // children of a section or the root
        Kind kind = root;
        std::uint16_t flags = 0;
    };
    using Entries = std::vector<Entry, LargePages<Entry>>;
    struct Name {
        std::string_view text;
        bool ascii;
    };

    Flat();
    ~Flat();
    Flat(const Flat&) = delete;
    Flat& operator=(const Flat&) = delete;

    /// Where include directives are resolved: relative paths against `base`;
    /// `file`, when the text was read from one, is not included again.
    struct Origin {
        std::filesystem::path base;
        std::filesystem::path file;
    };

    /// Parses `text` (kept alive by the caller while the table is used),
    /// resolves merges and overrides, replaces include directives by the
    /// items of the files they name (without an origin, a document with
    /// include directives is left to the tree), and gives every field its
    /// final text (flag `final_text`, `ascii` when it is plain ASCII). False
    /// when the document is left to the tree. Called once per table.
    bool build(std::string_view text, const Origin* origin = nullptr);

    const Entries& entries() const { return entries_; }
    const std::vector<Name>& names() const { return names_; }

private:
    class Builder;
    class Expander;
    struct FileId;

    /// Parses `text` into a new list under entry `root`.
    void parse(std::string_view text, std::uint32_t root);
    /// Replaces the include directives in `list` and below it.
    void expand_includes(std::uint32_t list, const std::filesystem::path& base, std::vector<FileId>& active);

    /// The index of `text` in names_, adding it when `add` (else -1 when
    /// it is not there).
    std::int64_t name_id(std::string_view text, bool add);
    /// The same for a name not found among the recent ones.
    std::int64_t name_id_of(std::string_view text, std::uint64_t hash, bool add);
    /// Puts `slot` (the high half of a name's hash, its id + 1) into the
    /// table of names, where the hash's high half says.
    void place(std::uint64_t slot);
    /// A copy of `text` that lives as long as the table.
    std::string_view keep(std::string_view text);

    Entries entries_;
    std::vector<Name> names_;
    std::vector<std::uint64_t> name_table_;  // open addressing by the hash's high half: that half and id + 1
    struct Recent {
        std::uint64_t hash = 0;
        std::string_view text;
        std::uint32_t id = 0;
    };
    static constexpr int recent_bits = 13;
    static constexpr std::size_t recent_size = std::size_t{1} << recent_bits;
    std::vector<Recent> recent_;                   // the last name met of each hash, by the hash's top bits
    std::vector<std::uint32_t> braced_;            // fields whose text holds brace expressions
    bool includes_ = false;                        // an include directive was met
    std::deque<std::string> files_;                // the texts of included files
    std::vector<std::unique_ptr<char[]>> chunks_;  // texts made for the table (arrays, expansions)
    char* room_ = nullptr;                         // free space left in the last chunk
    std::size_t room_size_ = 0;
};

}  // namespace lumox_data
