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
#include <utility>
#include <vector>

#include "detail/driver.hpp"
#include "detail/scanner.hpp"

namespace lumox_detail {

using tok = Parser::token;
using NodeList = std::vector<std::unique_ptr<lumox::Node>>;

int ParseDriver::next_token(std::string& text, location& loc) {
    token_text_.clear();
    has_text_ = false;
    const int code = scan();
    loc.begin = token_begin_;
    loc.end = position_;
    if (has_text_) text = std::move(token_text_);
    return code;
}

bool ParseDriver::parse_fast() {
    // An open section: its name, where its header began, its items so far.
    struct Open {
        std::string name;
        location loc;
        NodeList items;
    };
    std::vector<Open> open;
    NodeList top;
    NodeList* items = &top;
    std::string text, value;
    location loc, at;

    auto append = [&](std::unique_ptr<lumox::Node> node) {
        if (items->empty()) items->reserve(8);
        items->push_back(std::move(node));
    };

    for (;;) {
        const int code = next_token(text, loc);
        if (had_error_) return false;
        switch (code) {
        case tok::END:
            if (!open.empty()) return false;  // an unclosed section
            set_root(std::move(top));
            return !had_error_;

        case tok::LBRACKET: {
            at = loc;
            if (next_token(text, loc) != tok::SECTION_PATH || had_error_) return false;
            std::string name = std::move(text);
            if (next_token(text, loc) != ']' || had_error_) return false;
            open.push_back(Open{std::move(name), at, {}});
            items = &open.back().items;
            break;
        }

        case tok::SECTION_END: {
            if (open.empty()) return false;  // "[]" at the top level
            Open o = std::move(open.back());
            open.pop_back();
            items = open.empty() ? &top : &open.back().items;
            location whole{o.loc.begin, loc.end};
            append(build_section(std::move(o.name), std::move(o.items), whole));
            if (had_error_) return false;
            break;
        }

        case tok::IDENTIFIER: {
            at = loc;
            std::string name = std::move(text);
            const int op = next_token(text, loc);
            if (had_error_ || (op != tok::ASSIGN && op != tok::OVERRIDE)) return false;
            const int first = next_token(value, loc);
            if (had_error_) return false;
            switch (first) {
            case tok::INTEGER:
            case tok::FLOAT:
            case tok::UNQUOTED:
                break;
            case tok::QUOTE: {
                // The stored text: the first element of a row as it is, each
                // later one after the spacing before it, rows joined by "; ".
                value.assign(1, '\'');
                bool row_start = true;
                bool empty = true;
                for (;;) {
                    const int t = next_token(text, loc);
                    if (had_error_) return false;
                    if (t == tok::ELEMENT || t == tok::INTEGER || t == tok::FLOAT || t == tok::BRACE) {
                        if (row_start)
                            clear_array_separator();
                        else
                            append_array_separator(value);
                        value += text;
                        row_start = false;
                        empty = false;
                        continue;
                    }
                    if (t == tok::SEMICOLON && !row_start) {
                        value += "; ";
                        row_start = true;
                        continue;
                    }
                    if (t == tok::QUOTE && (empty || !row_start)) break;
                    return false;
                }
                value.push_back('\'');
                break;
            }
            default:
                return false;
            }
            location whole{at.begin, loc.end};
            append(build_field(std::move(name), op == tok::OVERRIDE, std::move(value), whole));
            if (had_error_) return false;
            break;
        }

        case tok::COMMENT:
            append(build_comment(std::move(text), loc));
            break;

        case tok::BLANK_LINE:
            append(std::make_unique<lumox::Blank>());
            break;

        case tok::INCLUDE: {
            at = loc;
            if (next_token(text, loc) != tok::INCLUDE_PATH || had_error_) return false;
            location whole{at.begin, loc.end};
            append(build_include(std::move(text), whole));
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
    token_text_.clear();
    has_text_ = false;
    verbatim_pending_ = false;
    brace_depth_ = 0;
    value_text_.clear();
    value_begin_ = {};
    array_separator_.clear();
    verbatim_text_.clear();
    override_fields_.clear();
    reported_.clear();
    root_.reset();
    had_error_ = false;
    built_includes_ = false;
    errors_.clear();
}

}  // namespace lumox_detail
