// The flat table of a document: the parser's reports resolved the way the
// tree builder resolves them, then every field's final text.
#include "flat.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "detail/builder.hpp"
#include "detail/driver.hpp"
#include "detail/huge_pages.hpp"
#include "detail/messages.hpp"
#include "detail/parser.hpp"
#include "detail/scanner.hpp"
#include "lumox/brace.hpp"

namespace lumox_data {

namespace {

// Thrown wherever the table leaves the document to the tree.
struct GiveUp {};

// What a text holds: a byte outside ASCII, byte `c`. A word at a time, for
// the short texts of names and values.
struct Bytes {
    bool ascii;
    bool found;
};

[[gnu::always_inline]] inline Bytes scan_bytes(std::string_view s, char c) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const std::uint64_t wanted = ones * static_cast<unsigned char>(c);
    std::uint64_t high = 0, found = 0;
    // A byte equal to `c` is a zero byte of w ^ wanted, which sets its high
    // bit in (x - ones) & ~x (bytes above a zero byte may be set too, but
    // only when there is one).
    const auto word = [&](std::uint64_t w) {
        high |= w;
        const std::uint64_t x = w ^ wanted;
        found |= (x - ones) & ~x;
    };
    const char* p = s.data();
    const std::size_t n = s.size();
    // Words, the last one overlapping the one before; a shorter text in
    // two overlapping halves or its first, middle and last bytes.
    std::uint64_t w;
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            std::memcpy(&w, p + i, 8);
            word(w);
        }
        std::memcpy(&w, p + n - 8, 8);
    } else if (n >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        w = lo | (std::uint64_t{hi} << 32);
    } else {
        const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
        w = wanted ^ ones;  // bytes that are neither `c` nor beyond ASCII
        if (n > 0) w = (w << 24) | byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
    }
    word(w);
    return Bytes{(high & highs) == 0, (found & highs) != 0};
}

bool all_ascii(std::string_view s) { return scan_bytes(s, 0).ascii; }

[[gnu::always_inline]] inline std::uint64_t hash_name(std::string_view name) {
    const char* p = name.data();
    std::size_t n = name.size();
    std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
        h ^= h >> 31;
    }
    // The last bytes, read in at most two loads (overlapping what came before).
    std::uint64_t w = 0;
    if (n > 0 && name.size() >= 8) {
        std::memcpy(&w, name.data() + name.size() - 8, 8);
    } else if (n >= 4) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        w = lo | (std::uint64_t{hi} << 32);
    } else if (n > 0) {
        const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
        w = byte(0) | (byte(n / 2) << 8) | (byte(n - 1) << 16);
    }
    // Every bit mixed into both halves: the table of names takes its slot
    // from the high half (and keeps it, to be placed again without the
    // text), the recent names from the top bits.
    h = (h ^ w) * 0x94d049bb133111ebull;
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    return h ^ (h >> 32);
}

// Whether `n` bytes at p and q are equal, for sizeof(Word) <= n <=
// 2 * sizeof(Word): the first and the last word, which may overlap.
template <class Word>
[[gnu::always_inline]] inline bool same_ends(const char* p, const char* q, std::size_t n) {
    Word x0, x1, y0, y1;
    std::memcpy(&x0, p, sizeof(Word));
    std::memcpy(&y0, q, sizeof(Word));
    std::memcpy(&x1, p + n - sizeof(Word), sizeof(Word));
    std::memcpy(&y1, q + n - sizeof(Word), sizeof(Word));
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
}

// Whether two names are equal: short ones (most) compared in a few loads
// instead of a call.
[[gnu::always_inline]] inline bool same_name(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
    const char *p = a.data(), *q = b.data();
    if (n >= 8) return same_ends<std::uint64_t>(p, q, n);
    if (n >= 4) return same_ends<std::uint32_t>(p, q, n);
    for (std::size_t i = 0; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}

// The non-empty pieces of a slash-separated name; the whole name when there
// are none (as the tree builder splits it).
void split_path(std::string_view name, std::vector<std::string_view>& pieces) {
    pieces.clear();
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        if (slash > start) pieces.push_back(name.substr(start, slash - start));
        start = slash + 1;
    }
    if (pieces.empty()) pieces.push_back(name);
}

}  // namespace

namespace {

// Smaller tables come from the heap.
constexpr std::size_t mapped_from = std::size_t{4} << 20;

std::size_t whole_pages(std::size_t bytes) {
    return (bytes + lumox_detail::kHugePage - 1) / lumox_detail::kHugePage * lumox_detail::kHugePage;
}

}  // namespace

void* allocate_large(std::size_t bytes) {
    if (bytes < mapped_from) return ::operator new(bytes);
    return lumox_detail::map_aligned(whole_pages(bytes), true);
}

void free_large(void* block, std::size_t bytes) noexcept {
    if (bytes < mapped_from)
        ::operator delete(block);
    else
        lumox_detail::unmap_pages(block, whole_pages(bytes));
}

Flat::Flat() = default;
Flat::~Flat() = default;

[[gnu::always_inline]] inline std::int64_t Flat::name_id(std::string_view text, bool add) {
    const std::uint64_t h = hash_name(text);
    // The names met often are found in a small table that stays in the
    // cache; the table of all names is as large as the document's names.
    const Recent& recent = recent_[h >> (64 - recent_bits)];
    if (recent.hash == h && same_name(recent.text, text)) return recent.id;
    return name_id_of(text, h, add);
}

std::int64_t Flat::name_id_of(std::string_view text, std::uint64_t h, bool add) {
    Recent& recent = recent_[h >> (64 - recent_bits)];
    const std::uint64_t tag = h & ~std::uint64_t{0xffffffff};
    const std::size_t mask = name_table_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h >> 32) & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = name_table_[i];
        if (slot == 0) break;
        const std::uint32_t id = static_cast<std::uint32_t>(slot) - 1;
        if ((slot & ~std::uint64_t{0xffffffff}) == tag && same_name(names_[id].text, text)) {
            recent = Recent{h, names_[id].text, id};
            return id;
        }
    }
    if (!add) return -1;
    const auto id = static_cast<std::uint32_t>(names_.size());
    // A copy, so that the names compared lie together.
    names_.push_back(Name{keep(text), all_ascii(text)});
    // Most names met for the first time are never met again: a name takes
    // the place of a recent one only once it comes back, so that the
    // everyday names stay.
    if (!recent.text.data()) recent = Recent{h, names_.back().text, id};
    if (names_.size() * 2 > name_table_.size()) {
        // Twice the size, every name placed again (from its slot alone).
        std::vector<std::uint64_t> old(name_table_.size() * 2, 0);
        old.swap(name_table_);
        for (std::uint64_t slot : old)
            if (slot != 0) place(slot);
    }
    place(tag | (id + 1));
    return id;
}

void Flat::place(std::uint64_t slot) {
    const std::size_t mask = name_table_.size() - 1;
    std::size_t i = static_cast<std::size_t>(slot >> 32) & mask;
    while (name_table_[i] != 0) i = (i + 1) & mask;
    name_table_[i] = slot;
}

std::string_view Flat::keep(std::string_view text) {
    constexpr std::size_t chunk = std::size_t{1} << 20;
    if (text.size() > room_size_) {
        const std::size_t size = std::max(chunk, text.size());
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        room_ = chunks_.back().get();
        room_size_ = size;
    }
    if (!text.empty()) std::memcpy(room_, text.data(), text.size());
    const std::string_view kept(room_, text.size());
    room_ += text.size();
    room_size_ -= text.size();
    return kept;
}

// ---- building ----------------------------------------------------------------------

// The tree builder's decisions on entries: a section takes the merge target
// its name has at that point of its list, a field the earlier field its name
// has; a merged section is emptied into its target at once, and when a list
// is complete the fields replaced by a later `:=` go and the sections that
// received children are resolved again, depth first in document order (only
// those where a child received may meet a name it can merge with or
// replace: a filter of child names per section tells).
//
// The name a list holds at each point is kept in one slot per name and kind,
// stamped with the list it belongs to: items are only ever added to the
// innermost open list, and a list's slots are put back as they were when it
// completes, so every open list sees its own.
class Flat::Builder final : public lumox_detail::Builder {
public:
    // Builds the list of `root`, an entry of its own.
    Builder(Flat& flat, std::uint32_t root) : flat_(flat), e_(flat.entries_) { open(root, {}); }

    void open_section(std::string_view path, lumox_detail::position) override {
        std::string_view name = path;
        if (path.find('/') != std::string_view::npos) {
            split_path(path, pieces_);
            name = pieces_.back();
        }
        open(new_entry(Flat::section, name), path);
    }

    void close_section() override {
        const std::string_view path = levels_.back().path;
        std::uint32_t entry = complete();
        if (path.find('/') != std::string_view::npos) {
            split_path(path, pieces_);
            entry = wrap(entry);
        }
        add(entry);
    }

    void field(std::string_view name, bool is_override, std::string_view value, bool is_verbatim,
               lumox_detail::position) override {
        add_field(name, is_override, value, is_verbatim);
    }

    void field(std::string_view name, bool is_override, std::string&& value, lumox_detail::position) override {
        add_field(name, is_override, flat_.keep(value), false);
    }

    // A tidy array's stored text is its slice of the input, which the table
    // keeps: no copy.
    void array_field(std::string_view name, bool is_override, std::string_view stored,
                     lumox_detail::position) override {
        add_field(name, is_override, stored, false);
    }

    void comment(std::string_view, lumox_detail::position) override {}
    void blank() override {}
    // An include directive stays in its list, as in the tree, until the
    // document is complete.
    void include(std::string_view path, lumox_detail::position) override {
        const std::uint32_t entry = new_entry(Flat::include, {});
        e_[entry].set_value(path);
        flat_.includes_ = true;
        link(levels_.back().entry, entry);
    }
    void finish() override { complete(); }

private:
    struct Slot {
        std::uint32_t stamp = 0;
        std::uint32_t entry = 0;
    };
    struct Undo {
        std::size_t slot;
        Slot old;
    };
    struct Level {
        std::uint32_t entry;
        std::string_view path;  // a section's header name
        std::uint32_t stamp;
        std::size_t undo, grown;
        bool replaced;
    };

    [[gnu::always_inline]] std::uint32_t new_entry(Kind kind, std::string_view name) {
        const auto id = static_cast<std::uint32_t>(flat_.name_id(name, true));
        if (slots_.size() < 2 * (static_cast<std::size_t>(id) + 1))
            slots_.resize(2 * (static_cast<std::size_t>(id) + 1) + 64);
        Entry& e = e_.emplace_back();
        e.kind = kind;
        e.name = id;
        return static_cast<std::uint32_t>(e_.size() - 1);
    }

    void open(std::uint32_t entry, std::string_view path) {
        levels_.push_back(Level{entry, path, ++stamps_, undo_.size(), grown_.size(), false});
    }

    // The slot of a name in the list stamped `stamp`, or null.
    Slot* find(std::uint32_t name, bool is_section, std::uint32_t stamp) {
        Slot& s = slots_[2 * static_cast<std::size_t>(name) + is_section];
        return s.stamp == stamp ? &s : nullptr;
    }
    void set(std::uint32_t name, bool is_section, std::uint32_t stamp, std::uint32_t entry) {
        const std::size_t i = 2 * static_cast<std::size_t>(name) + is_section;
        if (slots_[i].stamp != stamp) undo_.push_back(Undo{i, slots_[i]});
        slots_[i] = Slot{stamp, entry};
    }
    void restore(std::size_t mark) {
        while (undo_.size() > mark) {
            slots_[undo_.back().slot] = undo_.back().old;
            undo_.pop_back();
        }
    }

    // The bit of an entry's name and kind in its section's child_names: two
    // entries with different bits can neither merge nor replace each other.
    static std::uint64_t child_bit(const Entry& e) {
        const std::uint64_t h = (2 * std::uint64_t{e.name} + (e.kind == Flat::section)) * 0x9e3779b97f4a7c15ull;
        return std::uint64_t{1} << (h >> 58);
    }

    void link(std::uint32_t parent, std::uint32_t child) {
        Entry& p = e_[parent];
        if (p.kind == Flat::section) p.child_names |= child_bit(e_[child]);
        if (p.first)
            e_[p.last].next = child;
        else
            p.first = child;
        p.last = child;
    }

    // Drops the children marked `dropped` from `parent`'s list; with
    // `targets`, also moves those marked `target` there, in list order, and
    // clears the mark (one walk over a long list instead of two).
    void compact(std::uint32_t parent, std::vector<std::uint32_t>* targets = nullptr) {
        std::uint32_t last = 0;
        Entry& p = e_[parent];
        std::uint32_t c = p.first;
        p.first = 0;
        while (c) {
            Entry& e = e_[c];
            const std::uint32_t next = e.next;
            if (targets && (e.flags & target)) {
                e.flags &= static_cast<std::uint16_t>(~target);
                targets->push_back(c);
            }
            if (!(e.flags & dropped)) {
                if (last)
                    e_[last].next = c;
                else
                    e_[parent].first = c;
                last = c;
            }
            c = next;
        }
        if (last) e_[last].next = 0;
        e_[parent].last = last;
    }

    // Wraps `entry` in implicit sections named by pieces_ but the last.
    std::uint32_t wrap(std::uint32_t entry) {
        for (std::size_t i = pieces_.size() - 1; i-- > 0;) {
            const std::uint32_t s = new_entry(Flat::section, pieces_[i]);
            e_[s].flags = implicit;
            e_[s].first = e_[s].last = entry;
            e_[s].child_names = child_bit(e_[entry]);
            entry = s;
        }
        return entry;
    }

    void add_field(std::string_view name, bool is_override, std::string_view value, bool is_verbatim) {
        const bool slashed = scan_bytes(name, '/').found;
        if (slashed) {
            split_path(name, pieces_);
            name = pieces_.back();
        }
        std::uint32_t entry = new_entry(Flat::field, name);
        // The text param_str reads, unless brace expressions are to be
        // expanded once the table is complete.
        auto flags = static_cast<std::uint16_t>((is_override ? override : 0) | (is_verbatim ? verbatim : 0));
        if (!is_verbatim && value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            // One pair of outer quotes goes.
            if (value.front() == '\'') flags |= quoted;
            value = value.substr(1, value.size() - 2);
        }
        const Bytes bytes = scan_bytes(value, '$');
        if (is_verbatim || !bytes.found || value.find("${") == std::string_view::npos)
            flags = static_cast<std::uint16_t>(flags | final_text | (bytes.ascii ? ascii : 0));
        else
            flat_.braced_.push_back(entry);
        e_[entry].set_value(value);
        e_[entry].flags = flags;
        if (slashed && pieces_.size() >= 2) entry = wrap(entry);
        add(entry);
    }

    // Moves the children of `from` to the end of `into`'s; `into` stays
    // implicit only if `from` was implicit too. True when the list of
    // `into` is to be resolved again: when a child moved may share its name
    // and kind with one already there (the children of `from` share none
    // among them, their list being resolved).
    bool merge(std::uint32_t from, std::uint32_t into) {
        Entry& f = e_[from];
        Entry& t = e_[into];
        const bool again = (f.child_names & t.child_names) != 0;
        t.child_names |= f.child_names;
        if (f.first) {
            if (t.first)
                e_[t.last].next = f.first;
            else
                t.first = f.first;
            t.last = f.last;
        }
        f.first = f.last = 0;
        if (!(f.flags & implicit)) t.flags &= static_cast<std::uint16_t>(~implicit);
        return again;
    }

    [[gnu::always_inline]] void add(std::uint32_t entry) {
        Level& level = levels_.back();
        Entry& e = e_[entry];
        if (e.kind == Flat::section) {
            // An implicit section merges into the same-named section before
            // it, and so does any section into an implicit one before it.
            if (Slot* s = find(e.name, true, level.stamp)) {
                const std::uint32_t earlier = s->entry;
                if ((e.flags | e_[earlier].flags) & implicit) {
                    if (merge(entry, earlier)) grown_.push_back(earlier);
                    e_[entry].flags |= dropped;
                    return;
                }
                s->entry = entry;
            } else {
                set(e.name, true, level.stamp, entry);
            }
        } else if (Slot* s = find(e.name, false, level.stamp)) {
            // A `:=` field replaces the same-named field before it; any other
            // repeated name is a duplicate, which the tree reports.
            if (!(e.flags & override)) throw GiveUp{};
            e_[s->entry].flags |= dropped;
            level.replaced = true;
            s->entry = entry;
        } else {
            set(e.name, false, level.stamp, entry);
        }
        link(level.entry, entry);
    }

    // Completes the innermost list and closes it; returns its entry.
    std::uint32_t complete() {
        const Level level = levels_.back();
        levels_.pop_back();
        if (level.replaced) compact(level.entry);
        // The merge targets, in list order: the items of one list are added
        // in the order of their entries.
        std::vector<std::uint32_t> grown(grown_.begin() + static_cast<std::ptrdiff_t>(level.grown), grown_.end());
        grown_.resize(level.grown);
        restore(level.undo);
        if (!grown.empty()) {
            std::sort(grown.begin(), grown.end());
            grown.erase(std::unique(grown.begin(), grown.end()), grown.end());
            resolve_grown(grown);
        }
        return level.entry;
    }

    // Resolves again, depth first in document order, the sections that
    // received children.
    void resolve_grown(const std::vector<std::uint32_t>& grown) {
        std::vector<std::uint32_t> work(grown.rbegin(), grown.rend());
        std::vector<std::uint32_t> more;
        while (!work.empty()) {
            const std::uint32_t s = work.back();
            work.pop_back();
            more.clear();
            resolve_children(s, more);
            work.insert(work.end(), more.rbegin(), more.rend());
        }
    }

    // The merges, then the overrides and duplicates, of a complete list;
    // the merge targets go to `grown` in list order. Merging moves sections
    // out of the list and children into other lists, never a field of this
    // list, so both are decided in one walk. Its slots are its own, stamped
    // afresh for each list: nothing else is looked up meanwhile.
    void resolve_children(std::uint32_t parent, std::vector<std::uint32_t>& grown) {
        if (!e_[parent].first || e_[parent].first == e_[parent].last) return;
        if (list_slots_.size() < slots_.size()) list_slots_.resize(slots_.size());
        const std::uint32_t stamp = ++stamps_;
        bool merged = false, replaced = false;
        for (std::uint32_t c = e_[parent].first; c; c = e_[c].next) {
            Entry& e = e_[c];
            if (e.kind == Flat::include) continue;
            const bool is_section = e.kind == Flat::section;
            Slot& s = list_slots_[2 * static_cast<std::size_t>(e.name) + is_section];
            if (s.stamp != stamp) {
                s = Slot{stamp, c};
                continue;
            }
            if (is_section) {
                const std::uint32_t earlier = s.entry;
                if (!((e.flags | e_[earlier].flags) & implicit)) {
                    s.entry = c;
                    continue;
                }
                if (merge(c, earlier)) e_[earlier].flags |= target;
                e_[c].flags |= dropped;
                merged = true;
            } else if (e.flags & override) {
                e_[s.entry].flags |= dropped;
                s.entry = c;
                replaced = true;
            } else {
                throw GiveUp{};  // a duplicate
            }
        }
        if (merged || replaced) compact(parent, merged ? &grown : nullptr);
    }

    Flat& flat_;
    Entries& e_;
    std::vector<Slot> slots_;       // two per name: field, section
    std::vector<Slot> list_slots_;  // the same, for resolving a complete list
    std::vector<Undo> undo_;
    std::vector<Level> levels_;
    std::vector<std::uint32_t> grown_;  // merge targets of the open lists
    std::vector<std::string_view> pieces_;
    std::uint32_t stamps_ = 0;
};

// ---- field texts -------------------------------------------------------------------

// Field texts as Node::_raw_string gives them: the stored text without one
// pair of outer quotes, brace expressions expanded with the built-in meaning
// (environment variables, joined words, references to other fields looked up
// from the root). Every failure, a reference cycle and a chain deeper than
// the table follows give up; the tree then reports what went wrong.
class Flat::Expander {
public:
    explicit Expander(Flat& flat) : flat_(flat), e_(flat.entries_) {}

    // The final text of field `f`.
    std::string_view text(std::uint32_t f) {
        Entry& e = e_[f];
        if (e.flags & final_text) return e.value();
        // The text without its outer quotes, which holds brace expressions.
        if (e.flags & expanding) throw GiveUp{};  // a reference cycle
        e.flags |= expanding;
        const std::string_view stored = e.value();
        std::uint16_t done = final_text;
        if (const std::string_view path = whole_reference(stored); !path.empty()) {
            // A text that is one reference is the referenced text itself,
            // which lives as long as the table: nothing is copied.
            Deeper deeper(depth_);
            const std::uint32_t found = referenced(path);
            const std::string_view out = text(found);
            if (out.size() > lumox::max_expanded_size) throw GiveUp{};
            e_[f].set_value(out);
            done = static_cast<std::uint16_t>(done | (e_[found].flags & ascii));
        } else {
            const std::string out = expand(stored);
            e_[f].set_value(flat_.keep(out));
            if (all_ascii(out)) done = static_cast<std::uint16_t>(done | ascii);
        }
        e_[f].flags = static_cast<std::uint16_t>((e_[f].flags & ~expanding) | done);
        return e_[f].value();
    }

private:
    // Frames of expansion and evaluation, at most: a document that needs
    // more is left to the tree, which follows chains on a stack of its own.
    static constexpr int max_depth = 2000;

    struct Deeper {
        explicit Deeper(int& depth) : depth_(depth) {
            if (++depth_ > max_depth) throw GiveUp{};
        }
        ~Deeper() { --depth_; }
        Deeper(const Deeper&) = delete;
        Deeper& operator=(const Deeper&) = delete;
        int& depth_;
    };

    static void append(std::string& out, std::string_view piece) {
        if (out.size() + piece.size() > lumox::max_expanded_size) throw GiveUp{};
        out.append(piece);
    }

    std::string expand(std::string_view text) {
        Deeper deeper(depth_);
        std::string out;
        std::string whole;  // the text as the expression parser takes it, once needed
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t start = text.find("${", pos);
            if (start == std::string_view::npos) break;
            append(out, text.substr(pos, start - pos));
            // The everyday `${path}` is read here.
            if (const std::string_view word = simple_reference(text, start); !word.empty()) {
                append(out, reference(word));
                pos = start + word.size() + 3;
                continue;
            }
            if (whole.empty()) whole.assign(text);
            lumox::BraceNode node;
            pos = lumox::parse_brace_at(whole, start, node);
            append(out, evaluate(node));
        }
        if (pos < text.size()) append(out, text.substr(pos));
        return out;
    }

    static bool is_special(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '{' || c == '}' || c == '$'; }

    // The path of a `${path}` at `start` of `text` (one word without
    // spacing, braces or dollars, and no command); empty for any other
    // expression.
    static std::string_view simple_reference(std::string_view text, std::size_t start) {
        std::size_t end = start + 2;
        while (end < text.size() && !is_special(text[end])) ++end;
        const std::string_view word = text.substr(start + 2, end - start - 2);
        if (end == text.size() || text[end] != '}' || word == "env" || word == "raw" || word == "replace") return {};
        return word;
    }

    // The path when `text` is one `${path}` and nothing else, or empty.
    static std::string_view whole_reference(std::string_view text) {
        if (text.size() < 4 || text[0] != '$' || text[1] != '{' || text.back() != '}') return {};
        const std::string_view word = simple_reference(text, 0);
        return word.size() + 3 == text.size() ? word : std::string_view();
    }

    // The field at `path`.
    std::uint32_t referenced(std::string_view path) {
        const std::uint32_t found = find(path);
        if (e_[found].kind != field) throw GiveUp{};
        return found;
    }

    // The text of the field at `path`.
    std::string_view reference(std::string_view path) { return text(referenced(path)); }

    std::string evaluate(const lumox::BraceNode& node) {
        Deeper deeper(depth_);
        if (node.head == "env") {
            std::string name;
            if (!node.args.empty())
                name = node.args.front();
            else if (!node.nested.empty())
                name = evaluate(node.nested.front());
            if (name.empty()) throw GiveUp{};
            if (name.find('\0') != std::string::npos) return {};
            const char* value = std::getenv(name.c_str());
            return value ? std::string(value) : std::string();
        }
        if (node.head == "raw") {
            std::string joined;
            for (const std::string& arg : node.args) append(joined, arg);
            for (const lumox::BraceNode& sub : node.nested) append(joined, evaluate(sub));
            return joined;
        }
        std::string path;
        if (node.head == "replace") {
            if (!node.args.empty())
                path = node.args.front();
            else if (!node.nested.empty())
                path = evaluate(node.nested.front());
        } else {
            path = node.head;
            if (!node.args.empty()) {
                path += ' ';
                path += node.args.front();
            }
        }
        return std::string(reference(path));
    }

    // The node at `path` from the root, as Node::find walks it: at each
    // slash-separated step the first child of that name, section or field.
    // An empty step would also meet comments and blank lines, which the
    // table does not keep.
    std::uint32_t find(std::string_view path) {
        if (path.empty()) throw GiveUp{};
        std::uint32_t n = 0;
        while (!path.empty()) {
            const std::size_t slash = path.find('/');
            const std::string_view head = path.substr(0, slash);
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
            if (head.empty()) throw GiveUp{};
            const std::int64_t id = flat_.name_id(head, false);
            if (id < 0) throw GiveUp{};
            n = child(n, static_cast<std::uint32_t>(id));
        }
        return n;
    }

    // The first child of `parent` named `name`. A short list is searched;
    // a long one is indexed the first time it is looked into, in one walk,
    // in a hashed index of (list, name) pairs shared by all lists.
    std::uint32_t child(std::uint32_t parent, std::uint32_t name) {
        if (!(e_[parent].flags & indexed)) {
            constexpr int short_list = 64;
            int seen = 0;
            std::uint32_t c = e_[parent].first;
            for (; c && seen < short_list; c = e_[c].next, ++seen)
                if (e_[c].name == name) return c;
            if (!c) throw GiveUp{};
            index(parent);
        }
        const std::uint64_t key = (std::uint64_t{parent} << 32) | name;
        const std::size_t mask = index_.size() - 1;
        for (std::size_t i = slot_of(key) & mask;; i = (i + 1) & mask) {
            const Indexed& at = index_[i];
            if (!at.child) throw GiveUp{};
            if (at.key == key) return at.child;
        }
    }

    struct Indexed {
        std::uint64_t key = 0;    // list entry and name
        std::uint32_t child = 0;  // 0: a free slot (the root is nobody's child)
    };

    static std::size_t slot_of(std::uint64_t key) {
        key *= 0x9e3779b97f4a7c15ull;
        return static_cast<std::size_t>(key ^ (key >> 32));
    }

    // Adds the first child of each name in `parent`'s list.
    void index(std::uint32_t parent) {
        e_[parent].flags |= indexed;
        for (std::uint32_t c = e_[parent].first; c; c = e_[c].next) {
            if ((indexed_ + 1) * 2 > index_.size()) grow();
            const std::uint64_t key = (std::uint64_t{parent} << 32) | e_[c].name;
            const std::size_t mask = index_.size() - 1;
            std::size_t i = slot_of(key) & mask;
            while (index_[i].child && index_[i].key != key) i = (i + 1) & mask;
            if (index_[i].child) continue;  // a later child of a name met before
            index_[i] = Indexed{key, c};
            ++indexed_;
        }
    }

    void grow() {
        std::vector<Indexed> old(std::max<std::size_t>(std::size_t{1} << 14, index_.size() * 2));
        old.swap(index_);
        const std::size_t mask = index_.size() - 1;
        for (const Indexed& at : old) {
            if (!at.child) continue;
            std::size_t i = slot_of(at.key) & mask;
            while (index_[i].child) i = (i + 1) & mask;
            index_[i] = at;
        }
    }

    Flat& flat_;
    Entries& e_;
    std::vector<Indexed> index_;  // open addressing
    std::size_t indexed_ = 0;
    int depth_ = 0;
};

struct Flat::FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

namespace {

// The whole regular file at `path`, and its identity; anything else (a file
// that cannot be opened or read, a pipe, a device) is left to the tree.
std::string read_file(const std::filesystem::path& path, dev_t& dev, ino_t& ino) {
    if (path.native().find('\0') != std::string::npos) throw GiveUp{};
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw GiveUp{};
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::size_t>(st.st_size) <= lumox_detail::ParseDriver::max_input_size;
    std::string out;
    if (ok) {
        dev = st.st_dev;
        ino = st.st_ino;
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (ok && got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                ok = false;  // the file shrank, or cannot be read
            else
                got += static_cast<std::size_t>(n);
        }
        char more;
        if (ok && ::read(fd, &more, 1) != 0) ok = false;  // the file grew
    }
    ::close(fd);
    if (!ok) throw GiveUp{};
    return out;
}

}  // namespace

void Flat::parse(std::string_view text, std::uint32_t root) {
    if (text.size() > lumox_detail::ParseDriver::max_input_size) throw GiveUp{};
    lumox_detail::Messages messages(nullptr);
    lumox_detail::Scanner scanner(text, messages);
    Builder builder(*this, root);
    const int result = lumox_detail::Parser(scanner, builder, messages).parse();
    if (result != 0 || messages.any()) throw GiveUp{};
}

// As the tree's include expansion: each directive is replaced, in place, by
// the items of the file it names, parsed on their own (a relative path
// against the directory of the file that holds the directive) with their own
// directives replaced first; including a file that is being included is a
// cycle, which the tree reports.
void Flat::expand_includes(std::uint32_t list, const std::filesystem::path& base, std::vector<FileId>& active) {
    constexpr std::size_t max_depth = 64;  // files included within one another
    std::vector<std::uint32_t> work{list};
    while (!work.empty()) {
        const std::uint32_t parent = work.back();
        work.pop_back();
        std::uint32_t prev = 0;
        for (std::uint32_t c = entries_[parent].first; c;) {
            const std::uint32_t next = entries_[c].next;
            if (entries_[c].kind == section) work.push_back(c);
            if (entries_[c].kind != include) {
                prev = c;
                c = next;
                continue;
            }
            const std::filesystem::path written(entries_[c].value());
            const std::filesystem::path path = written.has_root_directory() ? written : base / written;
            FileId id{};
            files_.push_back(read_file(path, id.dev, id.ino));
            for (const FileId& a : active)
                if (a == id) throw GiveUp{};
            if (active.size() == max_depth) throw GiveUp{};
            const auto root = static_cast<std::uint32_t>(entries_.size());
            entries_.emplace_back();
            parse(files_.back(), root);
            active.push_back(id);
            expand_includes(root, path.parent_path(), active);
            active.pop_back();
            // The included items take the directive's place.
            const std::uint32_t first = entries_[root].first, last = entries_[root].last;
            const std::uint32_t after = first ? first : next;
            if (prev)
                entries_[prev].next = after;
            else
                entries_[parent].first = after;
            if (first) {
                entries_[last].next = next;
                prev = last;
            }
            if (!next) entries_[parent].last = prev;
            c = next;
        }
    }
}

bool Flat::build(std::string_view text, const Origin* origin) {
    entries_.clear();
    name_table_.assign(1024, 0);
    recent_.assign(recent_size, Recent{});
    // About one entry per 24 bytes of a typical document, the first few
    // million reserved at once.
    entries_.reserve(std::min<std::size_t>(text.size() / 24, std::size_t{1} << 22) + 16);
    try {
        entries_.emplace_back();  // the root
        parse(text, 0);
        if (includes_) {
            if (!origin) return false;
            std::vector<FileId> active;
            struct stat st {};
            if (!origin->file.empty() && ::stat(origin->file.c_str(), &st) == 0)
                active.push_back(FileId{st.st_dev, st.st_ino});
            expand_includes(0, origin->base, active);
        }
        Expander expander(*this);
        for (const std::uint32_t f : braced_)
            if (!(entries_[f].flags & dropped)) expander.text(f);
    } catch (const GiveUp&) {
        return false;
    } catch (const lumox::Error&) {
        return false;
    }
    return true;
}

}  // namespace lumox_data
