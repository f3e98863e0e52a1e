// The fast path of a parse: a hand-written pushdown parser over the same
// tokens and the same building operations as the LALR parser, with an
// explicit stack of open sections. It handles every document that parses
// without a single message. The moment it meets anything else (a lexical
// error, a token the grammar does not allow, a duplicate field) it gives up,
// and parse() runs the LALR parser from the start, which alone words every
// message and its location.
//
// Its actions run at the same moments as the grammar's reductions do, each
// before the next token is scanned, so that the scanner state the building
// operations read (the verbatim flag, the array separators) is the same.
//
// Merging, overrides and duplicates are resolved as each item is added to
// its section or to the top level, while the item is fresh in the cache,
// with the decisions apply_overrides makes when the list is complete: a
// section takes the merge target its name has at that point of the list, a
// field the earlier field its name has at that point. Merged sections are
// emptied into their target at once; replaced fields are dropped when the
// list is complete, and the sections that received children are then
// resolved again as apply_overrides does. A duplicate ends the fast path.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detail/driver.hpp"
#include "detail/name_index.hpp"
#include "detail/scanner.hpp"

namespace lumox_detail {

using tok = Parser::token;
using lumox::Field;
using lumox::Node;
using lumox::NodeType;
using lumox::Section;

// The lists being built: a section body per open section and the top level.
// Items are only ever added to the innermost open list, so the short name
// lists, the replaced positions and the merge targets of all open lists
// share three stacks, each list's part lying above its parent's; a list
// with more names than a short list holds moves them to tables of its own.
// The memory of an open list is thus a few words plus what it holds, also
// when sections are nested hundreds of thousands deep.
struct ParseDriver::FastLists {
    static constexpr std::size_t kShort = 16;

    struct Named {
        std::uint64_t key;  // length, first bytes and kind of the name
        std::string_view name;
        std::size_t pos;
        bool section;
    };
    struct Level {
        Node* node;
        std::size_t names;     // first of its entries in `named`
        std::size_t replaced;  // first of its entries in `replaced`
        std::size_t grown;     // first of its entries in `grown`
        std::uint64_t seen;    // one bit per key in its short list
        std::unique_ptr<NameIndex> sections, fields;  // once the short list is full
    };

    std::vector<Level> levels;  // innermost last
    std::vector<Named> named;
    std::vector<std::size_t> replaced;                  // positions of fields replaced by a later `:=`
    std::vector<std::pair<std::size_t, Node*>> grown;  // merge targets that received children

    void open(Node* node) { levels.push_back(Level{node, named.size(), replaced.size(), grown.size(), 0, {}, {}}); }

    static std::uint64_t key_of(std::string_view name, bool section) {
        return prefix_word(name) ^ (static_cast<std::uint64_t>(name.size() * 2 + section) << 48);
    }

    // The position stored for the name in the innermost list, or null after
    // storing `pos` for it.
    std::size_t* find_or_insert(std::string_view name, bool section, std::size_t pos) {
        Level& l = levels.back();
        if (l.sections) return (section ? *l.sections : *l.fields).find_or_insert(name, pos);
        const std::uint64_t key = key_of(name, section);
        const std::uint64_t bit = std::uint64_t{1} << ((key * 0x9e3779b97f4a7c15ull) >> 58);
        if (l.seen & bit) {
            for (std::size_t i = l.names; i < named.size(); ++i)
                if (named[i].key == key && named[i].name == name) return &named[i].pos;
        }
        l.seen |= bit;
        if (named.size() - l.names < kShort) {
            named.push_back(Named{key, name, pos, section});
            return nullptr;
        }
        // The short list is full: its names go to the tables.
        l.sections = std::make_unique<NameIndex>();
        l.fields = std::make_unique<NameIndex>();
        for (std::size_t i = l.names; i < named.size(); ++i)
            (named[i].section ? *l.sections : *l.fields).find_or_insert(named[i].name, named[i].pos);
        named.resize(l.names);
        return (section ? *l.sections : *l.fields).find_or_insert(name, pos);
    }
};

bool ParseDriver::add_item(FastLists& lists, std::unique_ptr<Node> node) {
    Node* into = lists.levels.back().node;
    auto& kids = into->children_;
    const std::size_t i = kids.size();
    const NodeType type = node->type();
    if (type == NodeType::Section) {
        auto* section = static_cast<Section*>(node.get());
        if (std::size_t* at = lists.find_or_insert(section->name(), true, i)) {
            auto* earlier = static_cast<Section*>(kids[*at]);
            if (section->implicit() || earlier->implicit()) {
                merge_section(*section, *earlier);
                lists.grown.emplace_back(*at, earlier);
                return true;  // the emptied section goes
            }
            *at = i;
        }
    } else if (type == NodeType::Field) {
        auto* field = static_cast<Field*>(node.get());
        if (std::size_t* at = lists.find_or_insert(field->name(), false, i)) {
            if (!field->marks_.override_) return false;  // a duplicate: the LALR parser reports it
            lists.replaced.push_back(*at);
            *at = i;
        }
    }
    if (kids.empty()) kids.reserve(8);
    node->parent_ = into;
    kids.push_back(node.release());
    return true;
}

bool ParseDriver::finish_level(FastLists& lists) {
    FastLists::Level& level = lists.levels.back();
    auto& kids = level.node->children_;
    if (lists.replaced.size() > level.replaced) {
        std::vector<char> marked(kids.size(), 0);
        for (std::size_t k = level.replaced; k < lists.replaced.size(); ++k) marked[lists.replaced[k]] = 1;
        std::vector<std::unique_ptr<Node>> dropped;
        Node** at = kids.data();
        std::size_t out = 0;
        for (std::size_t i = 0; i < kids.size(); ++i) {
            if (marked[i])
                dropped.emplace_back(at[i]);
            else
                at[out++] = at[i];
        }
        kids.truncate(out);
    }
    std::vector<Node*> grown;
    if (lists.grown.size() > level.grown) {
        const auto first = lists.grown.begin() + static_cast<std::ptrdiff_t>(level.grown);
        std::sort(first, lists.grown.end());
        for (auto it = first; it != lists.grown.end(); ++it)
            if (it == first || it->second != (it - 1)->second) grown.push_back(it->second);
    }
    lists.named.resize(level.names);
    lists.replaced.resize(level.replaced);
    lists.grown.resize(level.grown);
    lists.levels.pop_back();
    if (grown.empty()) return true;
    resolve_grown(grown);
    return !had_error_;
}

bool ParseDriver::parse_fast() {
    // An open section, built as its header is read; its items are added to
    // it directly. `path` is the header's name, split when it is closed.
    struct Open {
        std::unique_ptr<lumox::Node> section;
        std::string_view path;
        int line;
        int column;
    };
    std::vector<Open> open;
    FastLists lists;
    lalr_tokens_ = false;
    auto root = std::make_unique<lumox::Root>();
    lists.open(root.get());
    std::string_view text, name;
    location loc, at;

    auto append = [&](std::unique_ptr<Node> node) { return add_item(lists, std::move(node)); };

    for (;;) {
        const int code = next_token(text, loc);
        if (had_error_) return false;
        switch (code) {
        case tok::END:
            if (!open.empty()) return false;  // an unclosed section
            if (!finish_level(lists)) return false;
            root_ = std::move(root);
            return true;

        case tok::LBRACKET: {
            at = loc;
            if (next_token(name, loc) != tok::SECTION_PATH || had_error_) return false;
            if (next_token(text, loc) != ']' || had_error_) return false;
            std::unique_ptr<lumox::Node> section;
            if (name.find('/') == std::string_view::npos)
                section = std::make_unique<lumox::Section>(Section::FromText{}, name);
            else
                section = std::make_unique<lumox::Section>(Section::FromText{}, split_path(name).back());
            section->filename_ = file_;
            section->line_ = at.begin.line;
            section->column_ = at.begin.column;
            Node* body = section.get();
            open.push_back(Open{std::move(section), name, at.begin.line, at.begin.column});
            lists.open(body);
            break;
        }

        case tok::SECTION_END: {
            if (open.empty()) return false;  // "[]" at the top level
            if (!finish_level(lists)) return false;
            Open o = std::move(open.back());
            open.pop_back();
            bool added;
            if (o.path.find('/') == std::string_view::npos)
                added = append(std::move(o.section));
            else
                added = append(wrap_in_sections(split_path(o.path), std::move(o.section), o.line, o.column));
            if (!added || had_error_) return false;
            break;
        }

        case tok::IDENTIFIER: {
            at = loc;
            name = text;
            int op, first;
            if (!simple_assignment(op, text)) {
                op = next_token(text, loc);
                if (had_error_ || (op != tok::ASSIGN && op != tok::OVERRIDE)) return false;
                first = next_token(text, loc);
                if (had_error_) return false;
            } else {
                first = tok::UNQUOTED;  // a number or an unquoted string: the value text is what counts
            }
            std::unique_ptr<Node> field;
            switch (first) {
            case tok::INTEGER:
            case tok::FLOAT:
            case tok::UNQUOTED:
                field = make_field(name, op == tok::OVERRIDE, text, at.begin.line, at.begin.column);
                break;
            case tok::QUOTE: {
                // The stored text: rows joined by "; " between single quotes,
                // where a row runs from its first element to its last with
                // the spacing between them as it stands. Between two elements
                // of a row there is nothing but that spacing, so a row is one
                // slice of the input.
                std::string value;
                if (simple_array(value)) {
                    field = make_field(name, op == tok::OVERRIDE, std::move(value), at.begin.line, at.begin.column);
                    break;
                }
                value.assign(1, '\'');
                const char* row_begin = nullptr;
                const char* row_end = nullptr;
                bool empty = true;
                for (;;) {
                    const int t = next_token(text, loc);
                    if (had_error_) return false;
                    if (t == tok::ELEMENT || t == tok::INTEGER || t == tok::FLOAT || t == tok::BRACE) {
                        if (!row_begin) row_begin = text.data();
                        row_end = text.data() + text.size();
                        empty = false;
                        continue;
                    }
                    if (t == tok::SEMICOLON && row_begin) {
                        value.append(row_begin, row_end);
                        value += "; ";
                        row_begin = nullptr;
                        continue;
                    }
                    if (t == tok::QUOTE && (empty || row_begin)) break;
                    return false;
                }
                if (row_begin) {
                    value.reserve(value.size() + static_cast<std::size_t>(row_end - row_begin) + 1);
                    value.append(row_begin, row_end);
                }
                value.push_back('\'');
                field = make_field(name, op == tok::OVERRIDE, std::move(value), at.begin.line, at.begin.column);
                break;
            }
            default:
                return false;
            }
            if (!append(std::move(field))) return false;
            break;
        }

        case tok::COMMENT:
        {
            auto comment = std::make_unique<lumox::Comment>(lumox::Comment::FromText{}, text, false);
            comment->filename_ = file_;
            comment->line_ = loc.begin.line;
            comment->column_ = loc.begin.column;
            append(std::move(comment));
        }
            break;

        case tok::BLANK_LINE:
            append(std::make_unique<lumox::Blank>());
            break;

        case tok::INCLUDE: {
            at = loc;
            if (next_token(text, loc) != tok::INCLUDE_PATH || had_error_) return false;
            append(build_include(std::string(text), at));
            break;
        }

        default:
            return false;
        }
    }
}

void ParseDriver::reset() {
    scanner_.reset();
    position_ = {};
    token_begin_ = {};
    continuing_ = false;
    counted_ = 0;
    token_text_ = {};
    has_text_ = false;
    verbatim_pending_ = false;
    brace_depth_ = 0;
    value_start_ = nullptr;
    value_begin_ = {};
    array_separator_.clear();
    verbatim_start_ = nullptr;
    root_.reset();
    had_error_ = false;
    dropped_ = 0;
    built_includes_ = false;
    lalr_tokens_ = true;
    errors_.clear();
}

}  // namespace lumox_detail
