// Tree building: nodes from grammar actions, implicit sections around
// slash-separated names, section merging, `:=` overrides and duplicates.
#include "detail/driver.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <functional>
#include <utility>

#include "detail/name_index.hpp"
#include "detail/scanner.hpp"

namespace lumox_detail {

using lumox::Field;
using lumox::Node;
using lumox::NodeType;
using lumox::Section;
using NodeList = std::vector<std::unique_ptr<Node>>;

std::vector<std::string_view> split_path(std::string_view name) {
    std::vector<std::string_view> pieces;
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

inline Node* raw(const std::unique_ptr<Node>& p) { return p.get(); }
inline Node* raw(Node* p) { return p; }

// Drops the entries whose mark is set, keeping the order of the others; the
// dropped nodes are destroyed.
void compact(NodeList& items, const std::vector<char>& marked) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (marked[i]) continue;
        if (out != i) items[out] = std::move(items[i]);
        ++out;
    }
    items.resize(out);
}

template <class Children>
void compact(Children& items, const std::vector<char>& marked) {
    std::vector<std::unique_ptr<Node>> dropped;
    Node** at = items.data();
    std::size_t out = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (marked[i]) {
            dropped.emplace_back(at[i]);
            continue;
        }
        at[out++] = at[i];
    }
    items.truncate(out);
}

}  // namespace

ParseDriver::ParseDriver(const std::filesystem::path& file, const std::string& input)
    : ParseDriver(file, std::string(input)) {}

ParseDriver::ParseDriver(const std::filesystem::path& file, std::string&& input)
    : file_(file.empty() ? nullptr : std::make_shared<const std::filesystem::path>(file)),
      input_(std::move(input)),
      text_(input_) {}

ParseDriver::ParseDriver(const std::filesystem::path& file, std::string_view input, Borrow)
    : file_(file.empty() ? nullptr : std::make_shared<const std::filesystem::path>(file)), text_(input) {}

ParseDriver::~ParseDriver() = default;

bool ParseDriver::parse() {
    if (text_.size() > input_limit_) {
        errors_.push_back(lumox::ErrorMessage{file_ ? *file_ : std::filesystem::path(), 0, 0,
                                              "input too large: " + std::to_string(text_.size()) +
                                                  " bytes (at most " + std::to_string(input_limit_) +
                                                  " bytes can be parsed)"});
        had_error_ = true;
        return false;
    }
    lumox_detail::PoolScope pool;  // the nodes of this parse lie together
    if (fast_path_) {
        start_scanner();
        if (parse_fast()) {
            scanner_.reset();
            took_fast_path_ = true;
            return true;
        }
        reset();
    }
    start_scanner();
    int result;
    {
        Parser parser(*this);
        result = parser.parse();
    }
    scanner_.reset();
    if (dropped_ > 0) {
        // After the messages kept, before the syntax error (if any) that
        // was recorded past the limit.
        errors_.insert(errors_.begin() + static_cast<std::ptrdiff_t>(max_messages),
                       lumox::ErrorMessage{file_ ? *file_ : std::filesystem::path(), 0, 0,
                                           "too many errors: " + std::to_string(dropped_) + " more not shown"});
    }
    return result == 0 && !had_error_;
}

void ParseDriver::start_scanner() {
    scanner_ = std::make_unique<Scanner>(text_.data(), text_.size());
}

void ParseDriver::report_error(const location& loc, const std::string& message) {
    errors_.push_back(
        lumox::ErrorMessage{file_ ? *file_ : std::filesystem::path(), loc.begin.line, loc.begin.column, message});
    had_error_ = true;
}

std::unique_ptr<Node> ParseDriver::wrap_in_sections(const std::vector<std::string_view>& pieces,
                                                    std::unique_ptr<Node> node, int line, int column) {
    for (std::size_t i = pieces.size() - 1; i-- > 0;) {
        auto section = std::make_unique<Section>(std::string(pieces[i]));
        section->_set_location(file_, line, column);
        section->set_implicit(true);
        node->parent_ = section.get();
        section->children_.reserve(1);
        section->children_.push_back(node.release());
        node = std::move(section);
    }
    return node;
}

std::unique_ptr<Node> ParseDriver::build_field(std::string name, bool is_override, std::string value,
                                               const location& loc) {
    bool verbatim = verbatim_pending_;
    verbatim_pending_ = false;
    std::unique_ptr<Field> field;
    std::vector<std::string_view> pieces;
    if (name.find('/') == std::string::npos) {
        field = std::make_unique<Field>(std::move(name), std::move(value), verbatim);
    } else {
        pieces = split_path(name);
        field = std::make_unique<Field>(std::string(pieces.back()), std::move(value), verbatim);
    }
    field->_set_location(file_, loc.begin.line, loc.begin.column);
    field->marks_.override_ = is_override;
    if (pieces.size() < 2) return field;
    return wrap_in_sections(pieces, std::move(field), loc.begin.line, loc.begin.column);
}

std::unique_ptr<Node> ParseDriver::make_field(std::string_view name, bool is_override, std::string_view value,
                                              int line, int column) {
    bool verbatim = verbatim_pending_;
    verbatim_pending_ = false;
    std::unique_ptr<Field> field;
    std::vector<std::string_view> pieces;
    if (name.find('/') == std::string_view::npos) {
        field = std::make_unique<Field>(Field::FromText{}, name, value, verbatim);
    } else {
        pieces = split_path(name);
        field = std::make_unique<Field>(Field::FromText{}, pieces.back(), value, verbatim);
    }
    field->filename_ = file_;
    field->line_ = line;
    field->column_ = column;
    field->marks_.override_ = is_override;
    if (pieces.size() < 2) return field;
    return wrap_in_sections(pieces, std::move(field), line, column);
}

std::unique_ptr<Node> ParseDriver::make_field(std::string_view name, bool is_override, std::string&& value, int line,
                                              int column) {
    auto node = make_field(name, is_override, std::string_view(), line, column);
    Node* at = node.get();
    while (at->type() == NodeType::Section) at = static_cast<Section*>(at)->children_[0];
    static_cast<Field*>(at)->value_ = std::move(value);
    return node;
}

std::unique_ptr<Node> ParseDriver::build_section(std::string name, NodeList items, const location& loc) {
    apply_overrides(items);
    std::unique_ptr<Section> section;
    std::vector<std::string_view> pieces;
    if (name.find('/') == std::string::npos) {
        section = std::make_unique<Section>(std::move(name));
    } else {
        pieces = split_path(name);
        section = std::make_unique<Section>(std::string(pieces.back()));
    }
    section->_set_location(file_, loc.begin.line, loc.begin.column);
    adopt(*section, items);
    if (pieces.size() < 2) return section;
    return wrap_in_sections(pieces, std::move(section), loc.begin.line, loc.begin.column);
}

std::string ParseDriver::finish_array_value(std::string rows) {
    rows.reserve(rows.size() + 2);
    rows.insert(rows.begin(), '\'');
    rows.push_back('\'');
    return rows;
}

std::string ParseDriver::build_array_value(NodeList elements) {
    std::size_t size = 2;
    for (const auto& e : elements) {
        if (!e) {
            size += 2;
            continue;
        }
        const auto& f = static_cast<const Field&>(*e);
        size += f.name().size() + f.raw_val().size();
    }
    std::string out;
    out.reserve(size);
    out.push_back('\'');
    bool first = true;
    for (const auto& e : elements) {
        if (!e) {
            out += "; ";
            first = true;
            continue;
        }
        const auto& f = static_cast<const Field&>(*e);
        if (!first) out += f.name();
        out += f.raw_val();
        first = false;
    }
    out.push_back('\'');
    return out;
}

std::unique_ptr<Node> ParseDriver::build_include(std::string include_path, const location& loc) {
    built_includes_ = true;
    auto node = std::make_unique<IncludeNode>(include_path);
    node->_set_location(file_, loc.begin.line, loc.begin.column);
    return node;
}

std::unique_ptr<Node> ParseDriver::build_comment(std::string text, const location& loc) {
    auto node = std::make_unique<lumox::Comment>(std::move(text), false);
    node->_set_location(file_, loc.begin.line, loc.begin.column);
    return node;
}

void ParseDriver::set_root(NodeList items) {
    apply_overrides(items);
    auto root = std::make_unique<lumox::Root>();
    adopt(*root, items);
    root_ = std::move(root);
}

void ParseDriver::adopt(Node& parent, NodeList& items) {
    auto& kids = parent.children_;
    kids.reserve(kids.size() + items.size());
    for (auto& item : items) {
        if (!item) continue;
        item->parent_ = &parent;
        kids.push_back(item.release());
    }
    items.clear();
}

void ParseDriver::resolve_siblings(NodeList& items, std::vector<Node*>& grown) { resolve_list(items, grown); }

void ParseDriver::resolve_siblings(Node& parent, std::vector<Node*>& grown) {
    resolve_list(parent.children_, grown);
    parent.children_.drop_index();
}

void ParseDriver::merge_section(lumox::Section& from, lumox::Section& into) {
    auto& to = into.children_;
    for (lumox::Node* child : from.children_) {
        child->parent_ = &into;
        to.push_back(child);
    }
    from.children_.clear();
    to.drop_index();
    if (!from.implicit()) into.set_implicit(false);
}

template <class List>
void ParseDriver::resolve_list(List& items, std::vector<Node*>& grown) {
    const std::size_t n = items.size();
    if (n < 2) return;

    // Pass 1: an implicit section merges into the same-named section before
    // it, and so does any section into an implicit one before it.
    std::vector<char> marked;
    std::vector<char> is_target;
    {
        NameIndex sections;
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            Node* node = raw(items[i]);
            if (!node || node->type() != NodeType::Section) continue;
            auto* section = static_cast<Section*>(node);
            std::size_t* at = sections.find_or_insert(section->name(), i);
            if (!at) continue;
            auto* earlier = static_cast<Section*>(raw(items[*at]));
            if (!section->implicit() && !earlier->implicit()) {
                *at = i;
                continue;
            }
            if (!any) {
                marked.assign(n, 0);
                is_target.assign(n, 0);
                any = true;
            }
            merge_section(*section, *earlier);
            marked[i] = 1;
            is_target[*at] = 1;
        }
        if (any) {
            for (std::size_t i = 0; i < n; ++i)
                if (is_target[i] && !marked[i]) grown.push_back(raw(items[i]));
            compact(items, marked);
        }
    }

    // Pass 2: a `:=` field replaces the same-named field before it; any other
    // repeated name is reported at the later field.
    const std::size_t m = items.size();
    NameIndex fields;
    bool any = false;
    for (std::size_t i = 0; i < m; ++i) {
        Node* node = raw(items[i]);
        if (!node || node->type() != NodeType::Field) continue;
        auto* field = static_cast<Field*>(node);
        std::size_t* at = fields.find_or_insert(field->name(), i);
        if (!at) continue;
        if (field->marks_.override_) {
            if (!any) {
                marked.assign(m, 0);
                any = true;
            }
            marked[*at] = 1;
            *at = i;
            continue;
        }
        // A list resolved again after a merge meets its duplicates again:
        // each is reported once.
        if (field->marks_.reported_) continue;
        field->marks_.reported_ = true;
        if (drop_message()) continue;
        errors_.push_back(lumox::ErrorMessage{field->filename(), field->line(), field->column(),
                                              "duplicate field '" + field->name() + "': use ':=' to override"});
        had_error_ = true;
    }
    if (any) compact(items, marked);
}

void ParseDriver::apply_overrides(NodeList& items) {
    std::vector<Node*> grown;
    resolve_siblings(items, grown);
    resolve_grown(grown);
}

void ParseDriver::apply_overrides(Node& parent) {
    std::vector<Node*> grown;
    resolve_siblings(parent, grown);
    resolve_grown(grown);
}

void ParseDriver::resolve_grown(std::vector<Node*>& grown) {
    if (grown.empty()) return;
    // Sections that received children by a merge are resolved again, depth
    // first in document order; all other sections were resolved when built.
    std::vector<Node*> work(grown.rbegin(), grown.rend());
    while (!work.empty()) {
        Node* section = work.back();
        work.pop_back();
        grown.clear();
        resolve_siblings(*section, grown);
        work.insert(work.end(), grown.rbegin(), grown.rend());
    }
}

}  // namespace lumox_detail
