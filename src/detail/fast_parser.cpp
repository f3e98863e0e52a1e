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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detail/driver.hpp"
#include "detail/scanner.hpp"

namespace lumox_detail {

using tok = Parser::token;
using lumox::Node;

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
    auto root = std::make_unique<lumox::Root>();
    Node* into = root.get();
    std::string_view text, name;
    location loc, at;

    auto append = [&](std::unique_ptr<Node> node) {
        auto& kids = into->children_;
        if (kids.empty()) kids.reserve(8);
        node->parent_ = into;
        kids.push_back(node.release());
    };

    for (;;) {
        const int code = next_token(text, loc);
        if (had_error_) return false;
        switch (code) {
        case tok::END:
            if (!open.empty()) return false;  // an unclosed section
            apply_overrides(*root);
            root_ = std::move(root);
            return !had_error_;

        case tok::LBRACKET: {
            at = loc;
            if (next_token(name, loc) != tok::SECTION_PATH || had_error_) return false;
            if (next_token(text, loc) != ']' || had_error_) return false;
            std::unique_ptr<lumox::Node> section;
            if (name.find('/') == std::string_view::npos)
                section = std::make_unique<lumox::Section>(std::string(name));
            else
                section = std::make_unique<lumox::Section>(std::string(split_path(name).back()));
            section->_set_location(file_, at.begin.line, at.begin.column);
            into = section.get();
            open.push_back(Open{std::move(section), name, at.begin.line, at.begin.column});
            break;
        }

        case tok::SECTION_END: {
            if (open.empty()) return false;  // "[]" at the top level
            Open o = std::move(open.back());
            open.pop_back();
            into = open.empty() ? root.get() : open.back().section.get();
            apply_overrides(*o.section);
            if (o.path.find('/') == std::string_view::npos)
                append(std::move(o.section));
            else
                append(wrap_in_sections(split_path(o.path), std::move(o.section), o.line, o.column));
            if (had_error_) return false;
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
            std::string value;
            switch (first) {
            case tok::INTEGER:
            case tok::FLOAT:
            case tok::UNQUOTED:
                value.assign(text);
                break;
            case tok::QUOTE: {
                // The stored text: the first element of a row as it is, each
                // later one after the spacing before it, rows joined by "; ".
                // It is assembled in a buffer that keeps its room, then
                // copied once at its final size.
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
            append(make_field(name, op == tok::OVERRIDE, std::move(value), at.begin.line, at.begin.column));
            break;
        }

        case tok::COMMENT:
            append(build_comment(std::string(text), loc));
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
