// The builder of document trees.
#include "detail/tree_builder.hpp"

#include <algorithm>
#include <cstring>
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

// Whether `name` holds a slash: names of up to 16 bytes (most of them) are
// looked at a word or two at a time.
bool has_slash(std::string_view name) {
    const char* p = name.data();
    const std::size_t n = name.size();
    auto in_word = [](std::uint64_t w) {
        w ^= 0x2f2f2f2f2f2f2f2full;  // a slash becomes a zero byte
        return ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) != 0;
    };
    if (n >= 8 && n <= 16) {
        std::uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + n - 8, 8);
        return in_word(a) || in_word(b);
    }
    if (n >= 4 && n < 8) {
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, p + n - 4, 4);
        return in_word(a | std::uint64_t{b} << 32);
    }
    if (n < 4) {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] == '/') return true;
        return false;
    }
    return name.find('/') != std::string_view::npos;
}

void check_text(std::size_t size) {
    if (size >= NodeText::kMaxSize) throw std::length_error("lumox: text too long for a node");
}

}  // namespace

TreeBuilder::TreeBuilder(Messages& messages)
    : pool_(this_thread_pool()), messages_(messages), file_(messages.file()), files_(file_) {
    open(std::make_unique<lumox::Root>(), {}, {0, 0});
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
    for (Node* item : items_) delete item;
}

// The position stored for the name in the innermost list, or null after
// storing `pos` for it. A name new to a short list (the usual case) costs a
// word made of its first bytes and a bit test.
[[gnu::always_inline]] inline std::size_t* TreeBuilder::find_or_insert(std::string_view name, bool section,
                                                                       std::size_t pos) {
    Level& l = levels_.back();
    if (!l.sections) [[likely]] {
        const std::uint64_t key = prefix_word(name) ^ (static_cast<std::uint64_t>(name.size() * 2 + section) << 48);
        const std::uint64_t bit = std::uint64_t{1} << ((key * 0x9e3779b97f4a7c15ull) >> 58);
        if (!(l.seen & bit) && named_.size() - l.names < short_list) [[likely]] {
            l.seen |= bit;
            named_.push_back(Named{key, name, pos, section});
            return nullptr;
        }
    }
    return find_or_insert_slow(name, section, pos);
}

std::size_t* TreeBuilder::find_or_insert_slow(std::string_view name, bool section, std::size_t pos) {
    Level& l = levels_.back();
    if (l.sections) return (section ? *l.sections : *l.fields).find_or_insert(name, pos);
    const std::uint64_t key = prefix_word(name) ^ (static_cast<std::uint64_t>(name.size() * 2 + section) << 48);
    const std::uint64_t bit = std::uint64_t{1} << ((key * 0x9e3779b97f4a7c15ull) >> 58);
    if (l.seen & bit) {
        for (std::size_t i = l.names; i < named_.size(); ++i)
            if (named_[i].key == key && named_[i].name == name) return &named_[i].pos;
    }
    l.seen |= bit;
    if (named_.size() - l.names < short_list) {
        named_.push_back(Named{key, name, pos, section});
        return nullptr;
    }
    // The short list is full: its names go to the tables.
    l.sections = std::make_unique<NameIndex>();
    l.fields = std::make_unique<NameIndex>();
    for (std::size_t i = l.names; i < named_.size(); ++i)
        (named_[i].section ? *l.sections : *l.fields).find_or_insert(named_[i].name, named_[i].pos);
    named_.resize(l.names);
    return (section ? *l.sections : *l.fields).find_or_insert(name, pos);
}

void TreeBuilder::open(std::unique_ptr<Node> node, std::string_view path, position at) {
    levels_.push_back(Level{std::move(node), path, at, items_.size(), named_.size(), replaced_.size(), grown_.size(),
                            duplicates_.size(), 0, {}, {}});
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
    std::string_view kept;
    if (path.find('/') != std::string_view::npos) kept = paths_.emplace_back(path);
    open(make_section(last_piece(path), at), kept, at);
    if (hook_) hook_(hook_context_);
}

void TreeBuilder::close_section() {
    const std::string_view path = levels_.back().path;
    const position at = levels_.back().at;
    std::unique_ptr<Node> section = complete();
    if (!path.empty()) {
        split_path(path, pieces_);
        section = wrap_in_sections(pieces_, std::move(section), at);
        paths_.pop_back();
    }
    add_section(std::move(section));
    if (hook_) hook_(hook_context_);
}

inline void TreeBuilder::add_field(std::string_view name, bool is_override, std::string_view value, bool verbatim,
                                   position at) {
    if (has_slash(name)) [[unlikely]]
        return add_path_field(name, is_override, value, verbatim, at);
    std::unique_ptr<Field> field = make_field(name, value, verbatim, at);
    if (is_override) overrides_.insert(field.get());
    // Looked up by the node's own copy of the name: the input may go first.
    const std::string_view own = field->name();
    add_field_node(std::move(field), own, is_override);
}

void TreeBuilder::add_path_field(std::string_view name, bool is_override, std::string_view value, bool verbatim,
                                 position at) {
    split_path(name, pieces_);
    const std::vector<std::string_view>& pieces = pieces_;
    std::unique_ptr<Field> field = make_field(pieces.back(), value, verbatim, at);
    if (is_override) overrides_.insert(field.get());
    if (pieces.size() < 2) {
        const std::string_view own = field->name();
        return add_field_node(std::move(field), own, is_override);
    }
    // A field named by a slash path is wrapped in implicit sections. When
    // the list holds a section of the first piece's name already, the
    // outermost wrapper would only be merged into it at once: what it
    // would hold goes there directly.
    Level& level = levels_.back();
    const std::size_t i = items_.size() - level.items;
    std::size_t* pos = find_or_insert(pieces.front(), true, i);
    if (!pos) {
        std::unique_ptr<Node> outer = wrap_in_sections(pieces, std::move(field), at);
        rekey_section(static_cast<Section&>(*outer).name());  // the piece is input, which may go
        return add_unchecked(std::move(outer));
    }
    auto* earlier = static_cast<Section*>(items_[level.items + *pos]);
    std::unique_ptr<Node> inner = wrap_in_sections(std::span(pieces).subspan(1), std::move(field), at);
    grown_.push_back(Grown{*pos, earlier, earlier->children_.size()});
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
    locate(*node, at);
    add_unchecked(std::move(node));
}

void TreeBuilder::finish() {
    std::unique_ptr<Node> root = complete();
    done_.reset(static_cast<lumox::Root*>(root.release()));
}

void TreeBuilder::rekey_section(std::string_view own) {
    Level& l = levels_.back();
    if (l.sections)
        l.sections->rekey(own);
    else
        named_.back().name = own;
}

void TreeBuilder::add_section(std::unique_ptr<Node>&& node) {
    Level& level = levels_.back();
    const std::size_t i = items_.size() - level.items;
    // An implicit section merges into the same-named section before it, and
    // so does any section into an implicit one before it.
    auto* section = static_cast<Section*>(node.get());
    if (std::size_t* at = find_or_insert(section->name(), true, i)) {
        auto* earlier = static_cast<Section*>(items_[level.items + *at]);
        if (section->implicit() || earlier->implicit()) {
            grown_.push_back(Grown{*at, earlier, earlier->children_.size()});
            merge_section(*section, *earlier);
            return;  // the emptied section goes
        }
        *at = i;
    }
    add_unchecked(std::move(node));
}

inline void TreeBuilder::add_field_node(std::unique_ptr<Field>&& field, std::string_view name, bool is_override) {
    Level& level = levels_.back();
    const std::size_t i = items_.size() - level.items;
    // A `:=` field replaces the same-named field before it; any other
    // repeated name is a duplicate, kept and reported at the later field.
    if (std::size_t* at = find_or_insert(name, false, i)) {
        if (is_override) {
            replaced_.push_back(*at);
            *at = i;
        } else {
            duplicates_.push_back(field.get());
        }
    }
    add_unchecked(std::move(field));
}

std::unique_ptr<Node> TreeBuilder::complete() {
    Level& level = levels_.back();
    for (std::size_t k = level.duplicates; k < duplicates_.size(); ++k) report_duplicate(*duplicates_[k]);
    // The list goes from the stack to a block of its exact size.
    std::size_t count = items_.size() - level.items;
    if (replaced_.size() > level.replaced) {
        marked_.assign(count, 0);
        for (std::size_t k = level.replaced; k < replaced_.size(); ++k) marked_[replaced_[k]] = 1;
        count = drop_marked(items_.data() + level.items, count, marked_);
    }
    level.node->children_.assign(items_.data() + level.items, count);
    items_.resize(level.items);
    regrown_.clear();
    if (grown_.size() > level.grown) {
        // In document order; a section that grew more than once is new from
        // its first growth on.
        const auto first = grown_.begin() + static_cast<std::ptrdiff_t>(level.grown);
        std::sort(first, grown_.end(), [](const Grown& a, const Grown& b) {
            return a.pos != b.pos ? a.pos < b.pos : a.old_size < b.old_size;
        });
        for (auto it = first; it != grown_.end(); ++it)
            if (it == first || it->section != (it - 1)->section) regrown_.push_back(*it);
    }
    named_.resize(level.names);
    replaced_.resize(level.replaced);
    grown_.resize(level.grown);
    duplicates_.resize(level.duplicates);
    std::unique_ptr<Node> node = std::move(level.node);
    levels_.pop_back();
    if (!regrown_.empty()) resolve_grown();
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
        // Forgotten before it goes: a later node may take its address.
        if (!overrides_.empty()) overrides_.erase(node);
        if (!reported_.empty()) reported_.erase(node);
        delete node;
    }
    return out;
}

void TreeBuilder::report_duplicate(Field& field) {
    // A list resolved again after a merge meets its duplicates again: each
    // is reported once.
    if (!reported_.insert(&field).second) return;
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
    work_.assign(regrown_.rbegin(), regrown_.rend());
    while (!work_.empty()) {
        const Grown g = work_.back();
        work_.pop_back();
        regrown_.clear();
        resolve_children(*g.section, g.old_size, regrown_);
        work_.insert(work_.end(), regrown_.rbegin(), regrown_.rend());
    }
}

void TreeBuilder::resolve_children(Node& parent, std::size_t old_size, std::vector<Grown>& grown) {
    auto& items = parent.children_;
    const std::size_t n = items.size();
    if (n < 2) return;

    // The first `old_size` items were resolved before: among them nothing
    // merges, replaces or repeats anew, so an old item takes part only when
    // a new item has its name (and kind).
    NameIndex new_sections, new_fields;
    for (std::size_t i = old_size; i < n; ++i) {
        const Node* node = items[i];
        if (node->type() == NodeType::Section)
            (void)new_sections.find_or_insert(static_cast<const Section*>(node)->name(), i);
        else if (node->type() == NodeType::Field)
            (void)new_fields.find_or_insert(static_cast<const Field*>(node)->name(), i);
    }

    // Merges: the same rules as add_section(). Without a new section there
    // are none, and without a new field nothing is replaced or repeated.
    std::vector<char>& marked = marked_;
    std::vector<std::size_t>& target_size = target_size_;  // a merge target's size before its first merge here
    if (!new_sections.empty()) {
        NameIndex sections;
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            Node* node = items[i];
            if (node->type() != NodeType::Section) continue;
            auto* section = static_cast<Section*>(node);
            if (i < old_size && !new_sections.contains(section->name())) continue;
            std::size_t* at = sections.find_or_insert(section->name(), i);
            if (!at) continue;
            auto* earlier = static_cast<Section*>(items[*at]);
            if (!section->implicit() && !earlier->implicit()) {
                *at = i;
                continue;
            }
            if (!any) {
                marked.assign(n, 0);
                target_size.assign(n, kNotTarget);
                any = true;
            }
            if (target_size[*at] == kNotTarget) target_size[*at] = earlier->children_.size();
            merge_section(*section, *earlier);
            marked[i] = 1;
        }
        if (any) {
            // Merged sections are always later than their targets: the
            // old items keep their positions.
            for (std::size_t i = 0; i < n; ++i)
                if (target_size[i] != kNotTarget && !marked[i])
                    grown.push_back(Grown{i, static_cast<Section*>(items[i]), target_size[i]});
            items.truncate(drop_marked(items.data(), items.size(), marked));
        }
    }

    if (new_fields.empty()) {
        items.drop_index();
        return;
    }
    // Overrides and duplicates, as add_field_node() decides them.
    const std::size_t m = items.size();
    NameIndex fields;
    bool any = false;
    for (std::size_t i = 0; i < m; ++i) {
        Node* node = items[i];
        if (node->type() != NodeType::Field) continue;
        auto* field = static_cast<Field*>(node);
        if (i < old_size && !new_fields.contains(field->name())) continue;
        std::size_t* at = fields.find_or_insert(field->name(), i);
        if (!at) continue;
        if (overrides_.count(field)) {
            if (!any) {
                marked.assign(m, 0);
                any = true;
            }
            marked[*at] = 1;
            *at = i;
            continue;
        }
        report_duplicate(*field);
    }
    if (any) items.truncate(drop_marked(items.data(), items.size(), marked));
    items.drop_index();
}

}  // namespace lumox_detail
