// The builder of document trees.
#include "detail/tree_builder.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace lumox_detail {

using lumox::Field;
using lumox::Node;
using lumox::NodeType;
using lumox::Section;

std::vector<std::string_view> split_path(std::string_view name) {
    std::vector<std::string_view> pieces;
    split_path(name, pieces);
    return pieces;
}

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

namespace {

// The name a section or field takes from a slash-separated path: its last
// piece (the whole path when it holds no slash).
std::string_view last_piece(std::string_view path) {
    if (path.find('/') == std::string_view::npos) return path;
    return split_path(path).back();
}

[[noreturn, gnu::noinline, gnu::cold]] void text_too_long() {
    throw std::length_error("lumox: text too long for a node");
}

[[gnu::always_inline]] inline void check_text(std::size_t size) {
    if (size >= NodeText::kMaxSize) [[unlikely]]
        text_too_long();
}

// Keeps the first `n` elements of `v` (`n` at most its size): unlike
// resize(), without a test for growth.
template <class T>
[[gnu::always_inline]] inline void truncate(std::vector<T>& v, std::size_t n) noexcept {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(n), v.end());
}

}  // namespace

namespace {
// The stacks of the thread's last build, while no build uses them.
thread_local TreeBuilder::Stacks kept_stacks;
}  // namespace

void TreeBuilder::NamedStack::grow(std::size_t need) {
    const std::size_t capacity = std::max({need, 2 * capacity_, std::size_t{64}});
    auto data = std::make_unique_for_overwrite<Named[]>(capacity);
    std::copy_n(data_.get(), size_, data.get());
    data_ = std::move(data);
    capacity_ = capacity;
}

bool TreeBuilder::Stacks::clear() noexcept {
    levels.clear();
    paths.clear();
    items.clear();
    named.clear();
    replaced.clear();
    grown.clear();
    duplicates.clear();
    pieces.clear();
    regrown.clear();
    work.clear();
    marked.clear();
    target_size.clear();
    kept.clear();
    kept_named.clear();
    kept_tables.clear();
    kept_replaced.clear();
    old_sections.clear();
    old_fields.clear();
    // Room for more than about a million items or names goes back (a
    // document nested 20,000 levels deep takes 6.3 MiB: dropped, every
    // parse of it would grow them anew, 3% of its time).
    constexpr std::size_t kKeep = std::size_t{16} << 20;
    const std::size_t room =
        levels.capacity() * sizeof(Level) + items.capacity() * sizeof(lumox::Node*) +
        (named.capacity() + kept_named.capacity()) * sizeof(Named) + kept.capacity() * sizeof(Kept) +
        kept_tables.capacity() * sizeof(TablesPtr) +
        (replaced.capacity() + target_size.capacity() + kept_replaced.capacity() + old_sections.capacity() +
         old_fields.capacity()) *
            sizeof(std::size_t) +
        (grown.capacity() + regrown.capacity() + work.capacity()) * sizeof(Grown) +
        duplicates.capacity() * sizeof(lumox::Field*) + pieces.capacity() * sizeof(std::string_view) +
        marked.capacity();
    return room <= kKeep;
}

TreeBuilder::TreeBuilder(Messages& messages)
    : pool_(this_thread_pool()),
      messages_(messages),
      file_(messages.file()),
      files_(file_),
      s_(std::move(kept_stacks)) {
    open(std::make_unique<lumox::Root>(), false, {0, 0});
}

[[gnu::always_inline]] inline std::unique_ptr<Field> TreeBuilder::make_field(std::string_view name,
                                                                          std::string_view value, bool verbatim,
                                                                          position at) {
    check_text(name.size());
    check_text(value.size());
    std::unique_ptr<Field> field(
        emplace<Field>(NodeText::tail_for(name.size() + value.size()), Field::InTail{}, name, value, verbatim));
    locate(*field, at);
    return field;
}

std::unique_ptr<Section> TreeBuilder::make_section(std::string_view name, position at) {
    check_text(name.size());
    std::unique_ptr<Section> section(emplace<Section>(NodeText::tail_for(name.size()), Section::InTail{}, name));
    locate(*section, at);
    return section;
}

TreeBuilder::~TreeBuilder() {
    // The items of lists left open (a parse that stopped) are owned here.
    for (Node* item : s_.items) delete item;
    s_.items.clear();
    if (s_.clear()) kept_stacks = std::move(s_);
}

inline std::string_view TreeBuilder::item_name(std::size_t pos, bool section) const {
    const Node* item = s_.items[s_.levels.back().items + pos];
    return section ? static_cast<const Section*>(item)->name() : static_cast<const Field*>(item)->name();
}

// A name new to a short list (the usual case) costs a bit test and a store
// (the list is the top of named, its room reserved).
[[gnu::always_inline]] inline std::uint32_t* TreeBuilder::find_or_insert(std::string_view name, std::uint64_t hash,
                                                                         bool section, std::size_t pos) {
    Level& l = s_.levels.back();
    if (!l.tables) [[likely]] {
        const std::uint64_t bit = std::uint64_t{1} << (hash >> 58);
        if (!(l.seen & bit) && l.named < short_list && pos < UINT32_MAX) [[likely]] {
            l.seen |= bit;
            ++l.named;
            s_.named.push_unchecked(Named{hash, static_cast<std::uint32_t>(pos), section});
            return nullptr;
        }
        return find_or_insert_slow(name, hash, section, pos);
    }
    auto name_at = [this, section](std::uint32_t at) { return item_name(at, section); };
    return (section ? l.tables->sections : l.tables->fields).find_or_insert(name, hash, pos, name_at);
}

std::uint32_t* TreeBuilder::find_or_insert_slow(std::string_view name, std::uint64_t hash, bool section,
                                                std::size_t pos) {
    Level& l = s_.levels.back();
    auto name_at = [this, section](std::uint32_t at) { return item_name(at, section); };
    if (l.tables) return (section ? l.tables->sections : l.tables->fields).find_or_insert(name, hash, pos, name_at);
    const std::uint64_t bit = std::uint64_t{1} << (hash >> 58);
    if (l.seen & bit) {
        Named* const names = s_.named.data() + l.names;
        for (std::size_t i = 0; i < l.named; ++i)
            if (names[i].hash == hash && names[i].section == section && item_name(names[i].pos, section) == name)
                return &names[i].pos;
    }
    if (pos >= UINT32_MAX) throw std::length_error("lumox: too many children");
    l.seen |= bit;
    if (l.named < short_list) {
        ++l.named;
        s_.named.push_unchecked(Named{hash, static_cast<std::uint32_t>(pos), section});
        return nullptr;
    }
    // The short list is full: its names go to the tables.
    l.tables = make_tables();
    const Named* const names = s_.named.data() + l.names;
    for (std::size_t i = 0; i < l.named; ++i)
        (names[i].section ? l.tables->sections : l.tables->fields).insert_new(names[i].hash, names[i].pos);
    return (section ? l.tables->sections : l.tables->fields).find_or_insert(name, hash, pos, name_at);
}

void TreeBuilder::open(std::unique_ptr<Node> node, bool slashed, position at) {
    const std::size_t names = s_.named.size();
    s_.named.reserve(names + short_list);
    s_.levels.emplace_back(std::move(node), slashed, at, s_.items.size(), names, s_.replaced.size(),
                           s_.grown.size(), s_.duplicates.size(), s_.kept.size(), s_.kept_tables.size());
}

std::unique_ptr<Node> TreeBuilder::wrap_in_sections(std::span<const std::string_view> pieces,
                                                    std::unique_ptr<Node> node, position at) {
    for (std::size_t i = pieces.size() - 1; i-- > 0;) {
        auto section = make_section(pieces[i], at);
        section->set_implicit(true);
        node->parent_ = section.get();
        section->children_.reserve(1);
        section->children_.push_back(node.release());
        node = std::move(section);
    }
    return node;
}

void TreeBuilder::open_section(std::string_view path, position at) {
    // Kept as a copy: the input behind the parse may be gone when it closes.
    const bool slashed = NameWords(path).has_slash();
    if (slashed) [[unlikely]] {
        s_.paths.emplace_back(path);
        path = last_piece(path);
    }
    open(make_section(path, at), slashed, at);
    if (hook_) hook_(hook_context_);
}

void TreeBuilder::close_section() {
    // Sections often close in a row, each right after its inner one: the
    // enclosing section's node, made long before, is asked for ahead.
    const std::size_t depth = s_.levels.size();
    if (depth >= 2) __builtin_prefetch(s_.levels[depth - 2].node.get());
    const bool slashed = s_.levels.back().slashed;
    const position at = s_.levels.back().at;
    std::unique_ptr<Node> section = complete();
    if (slashed) [[unlikely]] {
        split_path(s_.paths.back(), s_.pieces);
        section = wrap_in_sections(s_.pieces, std::move(section), at);
        s_.paths.pop_back();
    }
    add_section(std::move(section));
    if (hook_) hook_(hook_context_);
}

inline void TreeBuilder::add_field(std::string_view name, bool is_override, std::string_view value, bool verbatim,
                                   position at) {
    const NameWords words(name);
    if (words.has_slash()) [[unlikely]]
        return add_path_field(name, is_override, value, verbatim, at);
    // Hashed before the node is made: the words need not outlive the copies.
    const std::uint64_t hash = words.hash();
    std::unique_ptr<Field> field = make_field(name, value, verbatim, at);
    // The lookup keeps no slice of the input: only hashes and positions.
    add_field_node(std::move(field), name, hash, is_override);
}

inline void TreeBuilder::add_field_node(std::unique_ptr<Field>&& field, std::string_view name, std::uint64_t hash,
                                        bool is_override) {
    if (is_override) [[unlikely]]
        field->parent_.set_from_override();
    // A `:=` field replaces the same-named field before it; any other
    // repeated name is a duplicate, kept and reported at the later field.
    const std::size_t i = s_.items.size() - s_.levels.back().items;
    if (std::uint32_t* earlier = find_or_insert(name, hash, false, i)) [[unlikely]] {
        if (is_override) {
            s_.replaced.push_back(*earlier);
            *earlier = static_cast<std::uint32_t>(i);
        } else {
            s_.duplicates.push_back(field.get());
        }
    }
    add_unchecked(std::move(field));
}

void TreeBuilder::add_path_field(std::string_view name, bool is_override, std::string_view value, bool verbatim,
                                 position at) {
    split_path(name, s_.pieces);
    const std::vector<std::string_view>& pieces = s_.pieces;
    std::unique_ptr<Field> field = make_field(pieces.back(), value, verbatim, at);
    if (pieces.size() < 2) {
        const std::string_view own = field->name();
        return add_field_node(std::move(field), own, hash_name(own), is_override);
    }
    if (is_override) field->parent_.set_from_override();
    // A field named by a slash path is wrapped in implicit sections. When
    // the list holds a section of the first piece's name already, the
    // outermost wrapper would only be merged into it at once: what it
    // would hold goes there directly.
    Level& level = s_.levels.back();
    const std::size_t i = s_.items.size() - level.items;
    std::uint32_t* pos = find_or_insert(pieces.front(), hash_name(pieces.front()), true, i);
    if (!pos) return add_unchecked(wrap_in_sections(pieces, std::move(field), at));
    auto* earlier = static_cast<Section*>(s_.items[level.items + *pos]);
    if (pieces.size() == 2 && add_to_kept(*earlier, *field)) {
        (void)field.release();
        return;
    }
    if (pieces.size() > 2 && add_to_kept_sections(*earlier, pieces, field, at)) return;
    std::unique_ptr<Node> inner = wrap_in_sections(std::span(pieces).subspan(1), std::move(field), at);
    if (pieces.size() > 2 && add_to_kept(*earlier, *inner)) {
        (void)inner.release();
        return;
    }
    note_growth(*earlier, *pos);
    inner->parent_ = earlier;
    earlier->children_.push_back(inner.get());
    (void)inner.release();
    earlier->children_.drop_index();
}

void TreeBuilder::field(std::string_view name, bool is_override, std::string_view value, bool verbatim, position at) {
    add_field(name, is_override, value, verbatim, at);
}

void TreeBuilder::field(std::string_view name, bool is_override, std::string&& value, position at) {
    add_field(name, is_override, value, false, at);
}

void TreeBuilder::array_field(std::string_view name, bool is_override, std::string_view stored, position at) {
    add_field(name, is_override, stored, false, at);
}

void TreeBuilder::comment(std::string_view text, position at) {
    check_text(text.size());
    std::unique_ptr<Node> node(
        emplace<lumox::Comment>(NodeText::tail_for(text.size()), lumox::Comment::InTail{}, text, false));
    locate(*node, at);
    add_unchecked(std::move(node));
}

void TreeBuilder::blank() { add_unchecked(std::unique_ptr<Node>(emplace<lumox::Blank>(0))); }

void TreeBuilder::include(std::string_view path, position at) {
    built_includes_ = true;
    std::unique_ptr<Node> node = std::make_unique<IncludeNode>(std::string(path));
    node->parent_ = s_.levels.back().node.get();
    locate(*node, at);
    add_unchecked(std::move(node));
}

void TreeBuilder::finish() {
    std::unique_ptr<Node> root = complete();
    done_.reset(static_cast<lumox::Root*>(root.release()));
}

void TreeBuilder::add_section(std::unique_ptr<Node>&& node) {
    Level& level = s_.levels.back();
    const std::size_t i = s_.items.size() - level.items;
    // An implicit section merges into the same-named section before it, and
    // so does any section into an implicit one before it.
    auto* section = static_cast<Section*>(node.get());
    if (std::uint32_t* at = find_or_insert(section->name(), hash_name(section->name()), true, i)) {
        auto* earlier = static_cast<Section*>(s_.items[level.items + *at]);
        if (section->implicit() || earlier->implicit()) {
            // A section named by a header's path is the one child of
            // its implicit wrappers.
            if (section->implicit() && section->children_.size() == 1 &&
                add_to_kept(*earlier, *section->children_[0])) {
                section->children_.clear();
                drop_pending();
                return;  // the emptied section goes
            }
            note_growth(*earlier, *at);
            merge_section(*section, *earlier);
            drop_pending();
            return;  // the emptied section goes
        }
        *at = static_cast<std::uint32_t>(i);
        level.repeats = true;
    }
    // The record of its names goes with it (a section wrapped in implicit
    // ones has none).
    if (pending_.section == section) [[likely]] {
        pending_.pos = i;
        s_.kept.push_back(pending_);
        if (pending_tables_) [[unlikely]]
            s_.kept_tables.push_back(std::move(pending_tables_));
        pending_.section = nullptr;
    } else {
        drop_pending();
    }
    add_unchecked(std::move(node));
}

inline void TreeBuilder::note_growth(Section& earlier, std::size_t pos) {
    // The section a merge reaches is most often the one completed last.
    const std::size_t k = last_record(earlier) ? s_.kept.size() - 1 : kNone;
    s_.grown.push_back(Grown{pos, &earlier, earlier.children_.size(), k});
}

void TreeBuilder::drop_pending() noexcept {
    if (!pending_.section) return;
    // Its short list is the last kept.
    truncate(s_.kept_named, pending_.names);
    truncate(s_.kept_replaced, pending_.replaced);
    pending_tables_.reset();
    pending_.section = nullptr;
}

inline void TreeBuilder::drop_kept(const Level& level) noexcept {
    if (s_.kept.size() > level.kept) [[unlikely]] {
        truncate(s_.kept_replaced, s_.kept[level.kept].replaced);
        truncate(s_.kept_named, s_.kept[level.kept].names);
        truncate(s_.kept, level.kept);
        truncate(s_.kept_tables, level.kept_tables);
    }
}

std::unique_ptr<Node> TreeBuilder::complete() {
    Level& level = s_.levels.back();
    for (std::size_t k = level.duplicates; k < s_.duplicates.size(); ++k) report_duplicate(*s_.duplicates[k]);
    // The list goes from the stack to a block of its exact size.
    std::size_t count = s_.items.size() - level.items;
    if (s_.replaced.size() > level.replaced) {
        s_.marked.assign(count, 0);
        for (std::size_t k = level.replaced; k < s_.replaced.size(); ++k) s_.marked[s_.replaced[k]] = 1;
        count = drop_marked(s_.items.data() + level.items, count, s_.marked);
    }
    level.node->children_.assign(s_.items.data() + level.items, count);
    truncate(s_.items, level.items);
    s_.regrown.clear();
    if (s_.grown.size() > level.grown) {
        // In document order; a section that grew more than once is new from
        // its first growth on.
        const auto first = s_.grown.begin() + static_cast<std::ptrdiff_t>(level.grown);
        std::sort(first, s_.grown.end(), [](const Grown& a, const Grown& b) {
            return a.pos != b.pos ? a.pos < b.pos : a.old_size < b.old_size;
        });
        // The records of the list's sections, in the order of their positions.
        const auto kept_first = s_.kept.begin() + static_cast<std::ptrdiff_t>(level.kept);
        for (auto it = first; it != s_.grown.end(); ++it) {
            if (it != first && it->section == (it - 1)->section) continue;
            Grown g = *it;
            if (g.kept == kNone) {
                auto k = std::lower_bound(kept_first, s_.kept.end(), g.pos,
                                          [](const Kept& a, std::size_t pos) { return a.pos < pos; });
                if (k != s_.kept.end() && k->pos == g.pos) g.kept = static_cast<std::size_t>(k - s_.kept.begin());
            }
            if (g.kept != kNone && (s_.kept[g.kept].section != g.section || s_.kept[g.kept].size != g.old_size))
                g.kept = kNone;
            s_.regrown.push_back(g);
        }
    }
    std::unique_ptr<Node> node = std::move(level.node);
    if (!s_.regrown.empty()) resolve_grown();
    drop_kept(level);
    // A section whose names all stand once in its short list or tables
    // keeps them for the list it goes to (a section wrapped in implicit
    // ones is not what that list holds).
    if (s_.levels.size() > 1 && !level.slashed && s_.duplicates.size() == level.duplicates && !level.repeats)
        [[likely]] {
        pending_.size = count;
        pending_.moves = 0;
        pending_.seen = level.seen;
        pending_.named = level.tables ? 0 : level.named;
        pending_.replaced = s_.kept_replaced.size();
        pending_.replaced_count = static_cast<std::uint32_t>(s_.replaced.size() - level.replaced);
        if (pending_.replaced_count) [[unlikely]] {
            s_.kept_replaced.insert(s_.kept_replaced.end(),
                                    s_.replaced.begin() + static_cast<std::ptrdiff_t>(level.replaced),
                                    s_.replaced.end());
            std::sort(s_.kept_replaced.begin() + static_cast<std::ptrdiff_t>(pending_.replaced),
                      s_.kept_replaced.end());
        }
        pending_.tables = level.tables.get();
        pending_tables_ = std::move(level.tables);
        // Its short list goes to the kept ones, leaving its parent's the
        // top of named.
        pending_.names = s_.kept_named.size();
        const Named* const names = s_.named.data() + level.names;
        s_.kept_named.insert(s_.kept_named.end(), names, names + pending_.named);
        pending_.section = static_cast<Section*>(node.get());
    }
    s_.named.set_size(level.names);
    truncate(s_.replaced, level.replaced);
    truncate(s_.grown, level.grown);
    truncate(s_.duplicates, level.duplicates);
    s_.levels.pop_back();
    return node;
}

std::size_t TreeBuilder::drop_marked(Node** at, std::size_t size, const std::vector<char>& marked) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < size; ++i) {
        Node* node = at[i];
        if (!marked[i]) {
            at[out++] = node;
            continue;
        }
        delete node;
    }
    return out;
}

void TreeBuilder::report_duplicate(Field& field) {
    // A list resolved again after a merge meets its duplicates again: each
    // is reported once.
    if (field.parent_.reported()) return;
    field.parent_.set_reported();
    messages_.report(field.line(), field.column(),
                     "duplicate field '" + std::string(field.name()) + "': use ':=' to override");
}

void TreeBuilder::merge_section(Section& from, Section& into) {
    auto& to = into.children_;
    for (Node* child : from.children_) {
        child->parent_ = &into;
        to.push_back(child);
    }
    from.children_.clear();
    to.drop_index();
    if (!from.implicit()) into.set_implicit(false);
}

void TreeBuilder::resolve_grown() {
    // Sections that received children by a merge are resolved again, depth
    // first in document order; all other sections were resolved when built.
    s_.work.assign(s_.regrown.rbegin(), s_.regrown.rend());
    while (!s_.work.empty()) {
        const Grown g = s_.work.back();
        s_.work.pop_back();
        s_.regrown.clear();
        resolve_children(*g.section, g.old_size, g.kept == kNone ? nullptr : &s_.kept[g.kept], s_.regrown);
        s_.work.insert(s_.work.end(), s_.regrown.rbegin(), s_.regrown.rend());
    }
}

std::size_t TreeBuilder::kept_index(const Kept& kept, std::size_t pos) const {
    if (kept.replaced_count == 0) [[likely]]
        return pos;
    const std::size_t* replaced = s_.kept_replaced.data() + kept.replaced;
    const std::size_t* after = std::lower_bound(replaced, replaced + kept.replaced_count, pos);
    return pos - static_cast<std::size_t>(after - replaced);
}

std::uint32_t* TreeBuilder::kept_slot(const Kept& kept, const Node& parent, std::string_view name, std::uint64_t hash,
                                      bool section) {
    auto name_at = [this, &kept, &parent, section](std::size_t pos) {
        const Node* item = parent.children_[kept_index(kept, pos)];
        return section ? static_cast<const Section*>(item)->name() : static_cast<const Field*>(item)->name();
    };
    if (kept.tables) return (section ? kept.tables->sections : kept.tables->fields).find(name, hash, name_at);
    if (!(kept.seen & (std::uint64_t{1} << (hash >> 58)))) return nullptr;
    for (std::size_t k = kept.names; k < kept.names + kept.named; ++k) {
        Named& named = s_.kept_named[k];
        if (named.hash == hash && named.section == section && name_at(named.pos) == name) return &named.pos;
    }
    return nullptr;
}

std::size_t TreeBuilder::find_kept(const Kept& kept, const Node& parent, std::string_view name, std::uint64_t hash,
                                   bool section) {
    const std::uint32_t* pos = kept_slot(kept, parent, name, hash, section);
    return pos ? kept_index(kept, *pos) : kNone;
}

bool TreeBuilder::add_to_kept_sections(Section& earlier, std::span<const std::string_view> pieces,
                                       std::unique_ptr<Field>& field, position at) {
    // A field named `section/sub/.../name` right after the section's end,
    // where `sub` is a section of the section's: the implicit sections
    // around the field merge into the sections of their names down the
    // path, and the field meets the fields of the list it lands in, at once,
    // while those short lists are still in the caches. What a list of more
    // than a few items, a list that repeats a name, or a duplicate would
    // make of it is left to the pass that resolves grown sections again.
    constexpr std::size_t kLongestList = 64;
    const Kept* record = last_record(earlier);
    if (!record || record->size != earlier.children_.size()) return false;
    const Kept& kept = *record;
    const std::uint32_t* slot = kept_slot(kept, earlier, pieces[1], hash_name(pieces[1]), true);
    if (!slot) return false;
    auto* into = static_cast<Section*>(earlier.children_[kept_index(kept, *slot)]);
    // The one item of `into`'s list that is a section (or a field) named
    // `name`: null when there is none, `into` itself when there are more.
    auto only = [](Section* into, NodeType type, std::string_view name) -> Node* {
        Node* met = nullptr;
        for (Node* item : into->children_) {
            if (item->type() != type) continue;
            const std::string_view own = type == NodeType::Section ? static_cast<const Section*>(item)->name()
                                                                   : static_cast<const Field*>(item)->name();
            if (own != name) continue;
            if (met) return into;
            met = item;
        }
        return met;
    };
    std::size_t k = 2;
    for (; k + 1 < pieces.size(); ++k) {
        if (into->children_.size() > kLongestList) return false;
        Node* next = only(into, NodeType::Section, pieces[k]);
        if (next == into) return false;
        if (!next) break;
        into = static_cast<Section*>(next);
    }
    auto& items = into->children_;
    if (items.size() > kLongestList) return false;
    if (k + 1 < pieces.size()) {
        // The rest of the path is new to `into`'s list.
        std::unique_ptr<Node> inner = wrap_in_sections(pieces.subspan(k), std::move(field), at);
        items.push_back(inner.get());
        inner.release()->parent_ = into;
        items.drop_index();
        return true;
    }
    Node* const met = only(into, NodeType::Field, field->name());
    if (met == into || (met && !field->parent_.from_override())) return false;
    items.push_back(field.get());
    if (met) {
        const std::size_t index = static_cast<std::size_t>(std::find(items.begin(), items.end(), met) - items.begin());
        items.erase(index);
        delete met;
    }
    field.release()->parent_ = into;
    items.drop_index();
    return true;
}

bool TreeBuilder::add_to_kept(Section& earlier, Node& child) {
    // A field named `section/name` right after the section's end, or a
    // section whose header names the section as its parent, is the usual
    // case: the section and its record are still in the caches, where
    // resolving it again when its list completes would read its children
    // from memory. The child is resolved here as that pass would resolve
    // it, and the record extended to hold it. A duplicate is left to that
    // pass (it reports duplicates in list order), and so is a section of a
    // name the list holds already (a merge, or two sections of one name).
    // A field replaced by a `:=` is taken out of the list at once; the
    // items after it move, at most twice the list's length in all (plus a
    // little for short lists), so that many `:=` into a long list stay
    // linear: beyond that they too are left to the pass.
    constexpr std::size_t kFreeMoves = 64;
    Kept* record = last_record(earlier);
    auto& items = earlier.children_;
    if (!record || record->size != items.size()) return false;
    Kept& kept = *record;
    // The new child's position, counting the fields dropped since.
    const std::size_t pos = kept.size + kept.replaced_count;
    if (pos >= UINT32_MAX) return false;
    const bool section = child.type() == NodeType::Section;
    const std::string_view name =
        section ? static_cast<const Section&>(child).name() : static_cast<const Field&>(child).name();
    const std::uint64_t hash = hash_name(name);
    std::uint32_t* slot = kept_slot(kept, earlier, name, hash, section);
    if (slot) {
        if (section || !static_cast<const Field&>(child).parent_.from_override()) return false;
        const std::size_t replaced = *slot;
        const std::size_t index = kept_index(kept, replaced);
        const std::size_t moves = items.size() - index;
        if (kept.moves + moves > 2 * items.size() + kFreeMoves) return false;
        // The record's replaced positions are the last in kept_replaced.
        if (kept.replaced + kept.replaced_count != s_.kept_replaced.size()) return false;
        s_.kept_replaced.reserve(s_.kept_replaced.size() + 1);
        items.push_back(&child);
        kept.moves += moves;
        Node* const gone = items[index];
        items.erase(index);
        s_.kept_replaced.insert(std::upper_bound(s_.kept_replaced.begin() + static_cast<std::ptrdiff_t>(kept.replaced),
                                                 s_.kept_replaced.end(), replaced),
                                replaced);
        ++kept.replaced_count;
        *slot = static_cast<std::uint32_t>(pos);
        delete gone;
    } else if (kept.tables) {
        (section ? kept.tables->sections : kept.tables->fields).insert_new(hash, pos);
        items.push_back(&child);
        ++kept.size;
    } else if (kept.named < short_list) {
        // The record's short list is the last in kept_named.
        if (kept.names + kept.named != s_.kept_named.size()) return false;
        s_.kept_named.push_back(Named{hash, static_cast<std::uint32_t>(pos), section});
        items.push_back(&child);
        ++kept.named;
        kept.seen |= std::uint64_t{1} << (hash >> 58);
        ++kept.size;
    } else {
        // The short list is full: the record's names go to tables.
        s_.kept_tables.reserve(s_.kept_tables.size() + 1);
        TablesPtr tables = make_tables();
        for (std::size_t k = kept.names; k < kept.names + kept.named; ++k) {
            const Named& named = s_.kept_named[k];
            (named.section ? tables->sections : tables->fields).insert_new(named.hash, named.pos);
        }
        (section ? tables->sections : tables->fields).insert_new(hash, pos);
        items.push_back(&child);
        kept.tables = tables.get();
        s_.kept_tables.push_back(std::move(tables));
        ++kept.size;
    }
    child.parent_ = &earlier;
    items.drop_index();
    return true;
}

void TreeBuilder::resolve_children(Node& parent, std::size_t old_size, const Kept* kept, std::vector<Grown>& grown) {
    auto& items = parent.children_;
    const std::size_t n = items.size();
    if (n < 2) return;

    // The first `old_size` items were resolved before: among them nothing
    // merges, replaces or repeats anew, so an old item takes part only when
    // a new item has its name (and kind). Those old items are found first
    // (the list changes below, but not before them), by the names kept for
    // the list when there are, otherwise by looking at every old item.
    std::vector<std::size_t>& old_sections = s_.old_sections;
    std::vector<std::size_t>& old_fields = s_.old_fields;
    old_sections.clear();
    old_fields.clear();
    std::size_t fresh_sections = 0, fresh_fields = 0;
    if (kept) {
        for (std::size_t j = old_size; j < n; ++j) {
            const Node* node = items[j];
            const NodeType type = node->type();
            if (type == NodeType::Section) {
                ++fresh_sections;
                const std::string_view name = static_cast<const Section*>(node)->name();
                const std::size_t at = find_kept(*kept, parent, name, hash_name(name), true);
                if (at != kNone) old_sections.push_back(at);
            } else if (type == NodeType::Field) {
                ++fresh_fields;
                const std::string_view name = static_cast<const Field*>(node)->name();
                const std::size_t at = find_kept(*kept, parent, name, hash_name(name), false);
                if (at != kNone) old_fields.push_back(at);
            }
        }
        // In list order, each once (new items may share a name).
        for (std::vector<std::size_t>* old : {&old_sections, &old_fields}) {
            std::sort(old->begin(), old->end());
            old->erase(std::unique(old->begin(), old->end()), old->end());
        }
    } else {
        for (std::size_t j = old_size; j < n; ++j) {
            const NodeType type = items[j]->type();
            fresh_sections += type == NodeType::Section;
            fresh_fields += type == NodeType::Field;
        }
        auto fresh_section = [&items, old_size](std::uint32_t j) {
            return static_cast<const Section*>(items[old_size + j])->name();
        };
        auto fresh_field = [&items, old_size](std::uint32_t j) {
            return static_cast<const Field*>(items[old_size + j])->name();
        };
        NameIndex new_sections(fresh_sections), new_fields(fresh_fields);
        std::uint64_t section_sizes = 0, field_sizes = 0;  // one bit per name length, modulo 64
        auto size_bit = [](std::string_view name) { return std::uint64_t{1} << (name.size() & 63); };
        for (std::size_t j = old_size; j < n; ++j) {
            const Node* node = items[j];
            if (node->type() == NodeType::Section) {
                const std::string_view name = static_cast<const Section*>(node)->name();
                (void)new_sections.find_or_insert(name, hash_name(name), j - old_size, fresh_section);
                section_sizes |= size_bit(name);
            } else if (node->type() == NodeType::Field) {
                const std::string_view name = static_cast<const Field*>(node)->name();
                (void)new_fields.find_or_insert(name, hash_name(name), j - old_size, fresh_field);
                field_sizes |= size_bit(name);
            }
        }
        // One whose name's length no new name of its kind has is passed
        // over before its name is hashed. The old items were built long
        // before, often out of the caches: the pass asks for the nodes a few
        // items ahead.
        constexpr std::size_t kAhead = 12;
        for (std::size_t i = 0; i < old_size; ++i) {
            if (i + kAhead < old_size) __builtin_prefetch(items[i + kAhead]);
            const Node* node = items[i];
            const NodeType type = node->type();
            if (type == NodeType::Section) {
                const std::string_view name = static_cast<const Section*>(node)->name();
                if ((section_sizes & size_bit(name)) && new_sections.contains(name, hash_name(name), fresh_section))
                    old_sections.push_back(i);
            } else if (type == NodeType::Field) {
                const std::string_view name = static_cast<const Field*>(node)->name();
                if ((field_sizes & size_bit(name)) && new_fields.contains(name, hash_name(name), fresh_field))
                    old_fields.push_back(i);
            }
        }
    }

    // Merges: the same rules as add_section(). Without a new section there
    // are none, and without a new field nothing is replaced or repeated.
    std::vector<char>& marked = s_.marked;
    std::vector<std::size_t>& target_size = s_.target_size;  // a merge target's size before its first merge here
    if (fresh_sections > 0) {
        auto section_at = [&items](std::uint32_t i) { return static_cast<const Section*>(items[i])->name(); };
        NameIndex sections(2 * fresh_sections);
        bool any = false;
        auto merge = [&](std::size_t i) {
            auto* section = static_cast<Section*>(items[i]);
            const std::string_view name = section->name();
            std::uint32_t* at = sections.find_or_insert(name, hash_name(name), i, section_at);
            if (!at) return;
            auto* earlier = static_cast<Section*>(items[*at]);
            if (!section->implicit() && !earlier->implicit()) {
                *at = static_cast<std::uint32_t>(i);
                return;
            }
            if (!any) {
                marked.assign(n, 0);
                target_size.assign(n, kNone);
                any = true;
            }
            if (target_size[*at] == kNone) target_size[*at] = earlier->children_.size();
            merge_section(*section, *earlier);
            marked[i] = 1;
        };
        for (const std::size_t i : old_sections) merge(i);
        for (std::size_t i = old_size; i < n; ++i)
            if (items[i]->type() == NodeType::Section) merge(i);
        if (any) {
            // Merged sections are always later than their targets: the
            // old items keep their positions.
            for (std::size_t i = 0; i < n; ++i)
                if (target_size[i] != kNone && !marked[i])
                    grown.push_back(Grown{i, static_cast<Section*>(items[i]), target_size[i]});
            items.truncate(drop_marked(items.data(), items.size(), marked));
        }
    }

    if (fresh_fields == 0) {
        items.drop_index();
        return;
    }
    // Overrides and duplicates, as add_field_node() decides them.
    const std::size_t m = items.size();
    auto field_at = [&items](std::uint32_t i) { return static_cast<const Field*>(items[i])->name(); };
    NameIndex fields(2 * fresh_fields);
    bool any = false;
    auto resolve = [&](std::size_t i) {
        auto* field = static_cast<Field*>(items[i]);
        const std::string_view name = field->name();
        std::uint32_t* at = fields.find_or_insert(name, hash_name(name), i, field_at);
        if (!at) return;
        if (field->parent_.from_override()) {
            if (!any) {
                marked.assign(m, 0);
                any = true;
            }
            marked[*at] = 1;
            *at = static_cast<std::uint32_t>(i);
            return;
        }
        report_duplicate(*field);
    };
    for (const std::size_t i : old_fields) resolve(i);
    for (std::size_t i = old_size; i < m; ++i)
        if (items[i]->type() == NodeType::Field) resolve(i);
    if (any) items.truncate(drop_marked(items.data(), items.size(), marked));
    items.drop_index();
}

}  // namespace lumox_detail
