// The builder of document trees.
#include "detail/tree_builder.hpp"

#include <algorithm>
#include <utility>

namespace lumox_detail {

using lumox::Field;
using lumox::Node;
using lumox::NodeType;
using lumox::Section;

std::vector<std::string_view> split_path(std::string_view name) {
    std::vector<std::string_view> pieces;
    pieces.reserve(static_cast<std::size_t>(std::count(name.begin(), name.end(), '/')) + 1);
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        if (slash > start) pieces.push_back(name.substr(start, slash - start));
        start = slash + 1;
    }
    if (pieces.empty()) pieces.push_back(name);
    return pieces;
}

namespace {

// The name a section or field takes from a slash-separated path: its last
// piece (the whole path when it holds no slash).
std::string_view last_piece(std::string_view path) {
    if (path.find('/') == std::string_view::npos) return path;
    return split_path(path).back();
}

}  // namespace

TreeBuilder::TreeBuilder(Messages& messages) : messages_(messages), file_(messages.file()) {
    open(std::make_unique<lumox::Root>(), {}, {0, 0});
}

TreeBuilder::~TreeBuilder() {
    // The items of lists left open (a parse that stopped) are owned here.
    for (Node* item : items_) delete item;
}

void TreeBuilder::open(std::unique_ptr<Node> node, std::string_view path, position at) {
    levels_.push_back(Level{std::move(node), path, at, items_.size(), named_.size(), replaced_.size(), grown_.size(),
                            duplicates_.size(), 0, {}, {}});
}

std::unique_ptr<Node> TreeBuilder::wrap_in_sections(std::span<const std::string_view> pieces,
                                                    std::unique_ptr<Node> node, position at) {
    for (std::size_t i = pieces.size() - 1; i-- > 0;) {
        auto section = Section::make(pieces[i]);
        section->filename_ = file_;
        section->line_ = at.line;
        section->column_ = at.column;
        section->set_implicit(true);
        node->parent_ = section.get();
        section->children_.reserve(1);
        section->children_.push_back(node.release());
        node = std::move(section);
    }
    return node;
}

void TreeBuilder::open_section(std::string_view path, position at) {
    auto section = Section::make(last_piece(path));
    section->filename_ = file_;
    section->line_ = at.line;
    section->column_ = at.column;
    // Kept as a copy: the input behind the parse may be gone when it closes.
    std::string_view kept;
    if (path.find('/') != std::string_view::npos) kept = paths_.emplace_back(path);
    open(std::move(section), kept, at);
    if (hook_) hook_(hook_context_);
}

void TreeBuilder::close_section() {
    const std::string_view path = levels_.back().path;
    const position at = levels_.back().at;
    std::unique_ptr<Node> section = complete();
    if (!path.empty()) {
        section = wrap_in_sections(split_path(path), std::move(section), at);
        paths_.pop_back();
    }
    add(std::move(section));
    if (hook_) hook_(hook_context_);
}

inline void TreeBuilder::add_field(std::string_view name, bool is_override, std::string_view value, bool verbatim,
                                   position at) {
    std::vector<std::string_view> pieces;
    if (name.find('/') != std::string_view::npos) {
        pieces = split_path(name);
        name = pieces.back();
    }
    std::unique_ptr<Field> field = Field::make(name, value, verbatim);
    field->filename_ = file_;
    field->line_ = at.line;
    field->column_ = at.column;
    if (is_override) overrides_.insert(field.get());
    if (pieces.size() < 2) return add(std::move(field));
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

void TreeBuilder::comment(std::string_view text, position at) {
    auto node = lumox::Comment::make(text, false);
    node->filename_ = file_;
    node->line_ = at.line;
    node->column_ = at.column;
    add(std::move(node));
}

void TreeBuilder::blank() { add(std::make_unique<lumox::Blank>()); }

void TreeBuilder::include(std::string_view path, position at) {
    built_includes_ = true;
    auto node = std::make_unique<IncludeNode>(std::string(path));
    node->filename_ = file_;
    node->line_ = at.line;
    node->column_ = at.column;
    add(std::move(node));
}

void TreeBuilder::finish() {
    std::unique_ptr<Node> root = complete();
    done_.reset(static_cast<lumox::Root*>(root.release()));
}

// The position stored for the name in the innermost list, or null after
// storing `pos` for it.
std::size_t* TreeBuilder::find_or_insert(std::string_view name, bool section, std::size_t pos) {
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

void TreeBuilder::rekey_section(std::string_view own) {
    Level& l = levels_.back();
    if (l.sections)
        l.sections->rekey(own);
    else
        named_.back().name = own;
}

void TreeBuilder::add(std::unique_ptr<Node>&& node) {
    Level& level = levels_.back();
    Node** kids = items_.data() + level.items;
    const std::size_t i = items_.size() - level.items;
    const NodeType type = node->type();
    if (type == NodeType::Section) {
        // An implicit section merges into the same-named section before it,
        // and so does any section into an implicit one before it.
        auto* section = static_cast<Section*>(node.get());
        if (std::size_t* at = find_or_insert(section->name(), true, i)) {
            auto* earlier = static_cast<Section*>(kids[*at]);
            if (section->implicit() || earlier->implicit()) {
                grown_.push_back(Grown{*at, earlier, earlier->children_.size()});
                merge_section(*section, *earlier);
                return;  // the emptied section goes
            }
            *at = i;
        }
    } else if (type == NodeType::Field) {
        // A `:=` field replaces the same-named field before it; any other
        // repeated name is a duplicate, kept and reported at the later field.
        auto* field = static_cast<Field*>(node.get());
        if (std::size_t* at = find_or_insert(field->name(), false, i)) {
            if (overrides_.count(field)) {
                replaced_.push_back(*at);
                *at = i;
            } else {
                duplicates_.push_back(field);
            }
        }
    }
    add_unchecked(std::move(node));
}

std::unique_ptr<Node> TreeBuilder::complete() {
    Level& level = levels_.back();
    for (std::size_t k = level.duplicates; k < duplicates_.size(); ++k) report_duplicate(*duplicates_[k]);
    // The list goes from the stack to a block of its exact size.
    std::size_t count = items_.size() - level.items;
    if (replaced_.size() > level.replaced) {
        std::vector<char> marked(count, 0);
        for (std::size_t k = level.replaced; k < replaced_.size(); ++k) marked[replaced_[k]] = 1;
        count = drop_marked(items_.data() + level.items, count, marked);
    }
    level.node->children_.assign(items_.data() + level.items, count);
    items_.resize(level.items);
    std::vector<Grown> grown;
    if (grown_.size() > level.grown) {
        // In document order; a section that grew more than once is new from
        // its first growth on.
        const auto first = grown_.begin() + static_cast<std::ptrdiff_t>(level.grown);
        std::sort(first, grown_.end(), [](const Grown& a, const Grown& b) {
            return a.pos != b.pos ? a.pos < b.pos : a.old_size < b.old_size;
        });
        for (auto it = first; it != grown_.end(); ++it)
            if (it == first || it->section != (it - 1)->section) grown.push_back(*it);
    }
    named_.resize(level.names);
    replaced_.resize(level.replaced);
    grown_.resize(level.grown);
    duplicates_.resize(level.duplicates);
    std::unique_ptr<Node> node = std::move(level.node);
    levels_.pop_back();
    resolve_grown(grown);
    return node;
}

std::size_t TreeBuilder::drop_marked(Node** at, std::size_t size, const std::vector<char>& marked) {
    std::vector<std::unique_ptr<Node>> dropped;
    std::size_t out = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (!marked[i]) {
            at[out++] = at[i];
            continue;
        }
        // Forgotten before it goes: a later node may take its address.
        overrides_.erase(at[i]);
        reported_.erase(at[i]);
        dropped.emplace_back(at[i]);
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

void TreeBuilder::resolve_grown(std::vector<Grown>& grown) {
    // Sections that received children by a merge are resolved again, depth
    // first in document order; all other sections were resolved when built.
    std::vector<Grown> work(grown.rbegin(), grown.rend());
    while (!work.empty()) {
        const Grown g = work.back();
        work.pop_back();
        grown.clear();
        resolve_children(*g.section, g.old_size, grown);
        work.insert(work.end(), grown.rbegin(), grown.rend());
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

    // Merges: the same rules as add().
    std::vector<char> marked;
    std::vector<std::size_t> target_size;  // a merge target's size before its first merge here
    {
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

    // Overrides and duplicates, as add() decides them.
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
