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

// One list being built (a section body or the top level) and what has been
// resolved in it so far.
struct ParseDriver::Level {
    Node* node = nullptr;
    NameIndex sections;  // name -> position of its merge target
    NameIndex fields;    // name -> position of the field holding it
    std::vector<std::size_t> replaced;                  // positions of fields replaced by a later `:=`
    std::vector<std::pair<std::size_t, Node*>> grown;  // merge targets that received children

    void reset(Node* n) {
        node = n;
        sections.clear();
        fields.clear();
        replaced.clear();
        grown.clear();
    }
};

bool ParseDriver::add_item(Level& level, std::unique_ptr<Node> node) {
    auto& kids = level.node->children_;
    const std::size_t i = kids.size();
    const NodeType type = node->type();
    if (type == NodeType::Section) {
        auto* section = static_cast<Section*>(node.get());
        if (std::size_t* at = level.sections.find_or_insert(section->name(), i)) {
            auto* earlier = static_cast<Section*>(kids[*at]);
            if (section->implicit() || earlier->implicit()) {
                auto& to = earlier->children_;
                for (Node* child : section->children_) {
                    child->parent_ = earlier;
                    to.push_back(child);
                }
                section->children_.clear();
                to.drop_index();
                if (!section->implicit()) earlier->set_implicit(false);
                level.grown.emplace_back(*at, earlier);
                return true;  // the emptied section goes
            }
            *at = i;
        }
    } else if (type == NodeType::Field) {
        auto* field = static_cast<Field*>(node.get());
        if (std::size_t* at = level.fields.find_or_insert(field->name(), i)) {
            if (!field->override_) return false;  // a duplicate: the LALR parser reports it
            level.replaced.push_back(*at);
            *at = i;
        }
    }
    if (kids.empty()) kids.reserve(8);
    node->parent_ = level.node;
    kids.push_back(node.release());
    return true;
}

bool ParseDriver::finish_level(Level& level) {
    auto& kids = level.node->children_;
    if (!level.replaced.empty()) {
        std::vector<char> marked(kids.size(), 0);
        for (std::size_t p : level.replaced) marked[p] = 1;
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
    if (level.grown.empty()) return true;
    std::sort(level.grown.begin(), level.grown.end());
    std::vector<Node*> grown;
    for (std::size_t k = 0; k < level.grown.size(); ++k)
        if (k == 0 || level.grown[k].second != level.grown[k - 1].second) grown.push_back(level.grown[k].second);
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
    // levels[d] serves the list at depth d (0: the top level), reused.
    std::vector<std::unique_ptr<Level>> levels;
    levels.push_back(std::make_unique<Level>());
    auto root = std::make_unique<lumox::Root>();
    levels[0]->reset(root.get());
    std::string_view text, name;
    location loc, at;

    auto append = [&](std::unique_ptr<Node> node) { return add_item(*levels[open.size()], std::move(node)); };

    for (;;) {
        const int code = next_token(text, loc);
        if (had_error_) return false;
        switch (code) {
        case tok::END:
            if (!open.empty()) return false;  // an unclosed section
            if (!finish_level(*levels[0])) return false;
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
            if (levels.size() <= open.size()) levels.push_back(std::make_unique<Level>());
            levels[open.size()]->reset(body);
            break;
        }

        case tok::SECTION_END: {
            if (open.empty()) return false;  // "[]" at the top level
            if (!finish_level(*levels[open.size()])) return false;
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
            std::string_view value;
            switch (first) {
            case tok::INTEGER:
            case tok::FLOAT:
            case tok::UNQUOTED:
                value = text;
                break;
            case tok::QUOTE: {
                // The stored text: the first element of a row as it is, each
                // later one after the spacing before it, rows joined by "; ".
                // It is assembled in a buffer that keeps its room; the field
                // copies it.
                std::string& buf = array_text_;
                buf.assign(1, '\'');
                bool row_start = true;
                bool empty = true;
                for (;;) {
                    const int t = next_token(text, loc);
                    if (had_error_) return false;
                    if (t == tok::ELEMENT || t == tok::INTEGER || t == tok::FLOAT || t == tok::BRACE) {
                        if (row_start)
                            clear_array_separator();
                        else
                            append_array_separator(buf);
                        buf += text;
                        row_start = false;
                        empty = false;
                        continue;
                    }
                    if (t == tok::SEMICOLON && !row_start) {
                        buf += "; ";
                        row_start = true;
                        continue;
                    }
                    if (t == tok::QUOTE && (empty || !row_start)) break;
                    return false;
                }
                buf.push_back('\'');
                value = buf;
                break;
            }
            default:
                return false;
            }
            if (!append(make_field(name, op == tok::OVERRIDE, value, at.begin.line, at.begin.column)))
                return false;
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
    built_includes_ = false;
    errors_.clear();
}

}  // namespace lumox_detail
