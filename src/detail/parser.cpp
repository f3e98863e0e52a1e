// The parser. The grammar, in kinds of tokens:
//
//   document  := item* "end of file"
//   item      := section | field | comment | blank line | include
//   section   := "[" section-path ']' item* "[]"
//   field     := identifier ("=" | ":=") value
//   value     := integer | float | unquoted | brace | "'" "'" | "'" rows "'"
//   rows      := row (";" row)*
//   row       := element+          (element: integer | float | array element | brace)
//   include   := "!include" include-path
//
// It is LALR(1), and this parser is its automaton written out by hand: one
// loop over items, with the open sections as its stack (the builder holds
// them; the parser keeps their count). Each construct goes to the builder as
// soon as its last token is read, before the next one is scanned, except the
// top level, which completes when the token after it is read: at the end of
// the input, or before the syntax error for a "[]" with no section open.
//
// Messages name what the automaton would have accepted in the state where
// the token failed. A state's expected kinds are those with a shift or a
// reduction in it, after the default reductions are taken: a state whose
// only action is one reduction does not look at the token, and a state that
// has shifts and one reduction reduces on every other token, so the error
// shows in the state reached after it. That is how a stray "[]" at the top
// level first completes the document and then expects only "end of file",
// and how an array row ends before its error expects "'" or ";". Where more
// than four kinds are expected, none are listed.
#include "detail/parser.hpp"

#include <array>
#include <utility>

#include "detail/line_reader.hpp"

namespace lumox_detail {

namespace {

constexpr std::uint32_t bit(Kind k) { return std::uint32_t{1} << static_cast<unsigned>(k); }

constexpr std::uint32_t item_start =
    bit(Kind::identifier) | bit(Kind::comment) | bit(Kind::lbracket) | bit(Kind::include) | bit(Kind::blank_line);
constexpr std::uint32_t element_kinds =
    bit(Kind::integer) | bit(Kind::floating) | bit(Kind::element) | bit(Kind::brace);
constexpr std::uint32_t value_start =
    bit(Kind::integer) | bit(Kind::floating) | bit(Kind::unquoted) | bit(Kind::brace) | bit(Kind::quote);

// The expected kinds of each state, in State order.
constexpr std::array<std::uint32_t, 10> expected_kinds = {
    bit(Kind::end),                                  // document_end
    item_start | bit(Kind::section_end),             // section_body
    bit(Kind::section_path),                         // open_bracket
    bit(Kind::rbracket),                             // section_path
    bit(Kind::include_path),                         // include
    bit(Kind::assign) | bit(Kind::override_assign),  // field_name
    value_start,                                     // assign
    element_kinds | bit(Kind::quote),                // open_quote
    bit(Kind::quote) | bit(Kind::semicolon),         // array_element
    element_kinds,                                   // array_semicolon
};

constexpr bool is_element(Kind k) { return (bit(k) & element_kinds) != 0; }

}  // namespace

std::string Parser::symbol_name(Kind kind) {
    static constexpr const char* names[kind_count] = {
        "end of file",
        "error",
        "invalid token",
        "section path",
        "identifier",
        "integer",
        "floating-point number",
        "unquoted string",
        "array element",
        "brace expression",
        "comment",
        "include path",
        "[",
        "[]",
        "=",
        ":=",
        "\"'\"",
        ";",
        "!include",
        "blank line",
        "']'",
    };
    return names[static_cast<unsigned>(kind)];
}

std::uint32_t Parser::expected(State state) { return expected_kinds[static_cast<unsigned>(state)]; }

std::string Parser::syntax_error_message(State state, const Token& lookahead) const {
    std::string message = "syntax error, unexpected " + symbol_name(lookahead.kind);
    const std::uint32_t kinds = expected(state);
    int count = 0;
    for (std::uint32_t k = kinds; k; k &= k - 1) ++count;
    if (count > 4) return message;
    const char* joint = ", expecting ";
    for (int k = 0; k < kind_count; ++k) {
        if (!(kinds & (std::uint32_t{1} << k))) continue;
        message += joint;
        message += symbol_name(static_cast<Kind>(k));
        joint = " or ";
    }
    return message;
}

void Parser::error(const location& loc, const std::string& message) {
    messages_.report_final(loc.begin.line, loc.begin.column, message);
}

bool Parser::fail(State state, const Token& lookahead) {
    error(lookahead.loc, syntax_error_message(state, lookahead));
    return false;
}

int Parser::parse() {
    std::size_t open = 0;  // sections open
    Scanner::Item item;
    for (;;) {
        // The common items whole, each kind by a branch of its own: branches
        // on what the scanner has just decided are predicted far better than
        // one jump through a table.
        const Scanner::Read read = scanner_.read_item(item);
        if (read == Scanner::Read::field) {
            builder_.field(item.text, item.is_override, item.value, false, item.at);
            continue;
        }
        if (read == Scanner::Read::verbatim_field) {
            builder_.field(item.text, item.is_override, item.value, true, item.at);
            continue;
        }
        if (read == Scanner::Read::array_field) {
            if (!array_value(item.text, item.is_override, item.at)) return 1;
            continue;
        }
        if (read == Scanner::Read::comment) {
            builder_.comment(item.text, item.at);
            continue;
        }
        if (read == Scanner::Read::open_section) {
            builder_.open_section(item.text, item.at);
            ++open;
            continue;
        }
        if (read == Scanner::Read::close_section && open > 0) {
            builder_.close_section();
            --open;
            continue;
        }
        if (read == Scanner::Read::blank_line) {
            builder_.blank();
            continue;
        }
        Token t;
        if (read == Scanner::Read::close_section) {
            // A "[]" with no section open, already read.
            t.kind = Kind::section_end;
            t.loc = {item.at, {item.at.line, item.at.column + 2}};
        } else {
            t = scanner_.next();
        }
        switch (t.kind) {
        case Kind::identifier:
            if (!field(t)) return 1;
            break;
        case Kind::comment:
            builder_.comment(t.text, t.loc.begin);
            break;
        case Kind::blank_line:
            builder_.blank();
            break;
        case Kind::lbracket:
            if (!section_header(t)) return 1;
            ++open;
            break;
        case Kind::include:
            if (!include(t)) return 1;
            break;
        case Kind::section_end:
            if (open > 0) {
                builder_.close_section();
                --open;
                break;
            }
            [[fallthrough]];
        default:
            // The end of the input, or a "[]" with no section open: inside a
            // section an error at once, at the top level after completing it.
            if (open > 0) {
                fail(State::section_body, t);
                return 1;
            }
            builder_.finish();
            if (t.kind == Kind::end) return 0;
            fail(State::document_end, t);
            return 1;
        }
    }
}

bool Parser::section_header(const Token& bracket) {
    const Token path = scanner_.next();
    if (path.kind != Kind::section_path) return fail(State::open_bracket, path);
    const Token close = scanner_.next();
    if (close.kind != Kind::rbracket) return fail(State::section_path, close);
    builder_.open_section(path.text, bracket.loc.begin);
    return true;
}

bool Parser::include(const Token& keyword) {
    const Token path = scanner_.next();
    if (path.kind != Kind::include_path) return fail(State::include, path);
    builder_.include(path.text, keyword.loc.begin);
    return true;
}

bool Parser::field(const Token& name) {
    const Token t = scanner_.next();
    if (t.kind != Kind::assign && t.kind != Kind::override_assign) return fail(State::field_name, t);
    const bool is_override = t.kind == Kind::override_assign;
    const Token value = scanner_.next();
    switch (value.kind) {
    case Kind::integer:
    case Kind::floating:
    case Kind::unquoted:
    case Kind::brace:
        builder_.field(name.text, is_override, value.text, value.verbatim, name.loc.begin);
        return true;
    case Kind::quote:
        return array_value(name.text, is_override, name.loc.begin);
    default:
        return fail(State::assign, value);
    }
}

bool Parser::array_value(std::string_view name, bool is_override, position at) {
    std::string_view stored;
    if (scanner_.plain_array(array_text_, stored)) {
        if (stored.data() == array_text_.data())
            builder_.field(name, is_override, std::move(array_text_), at);
        else
            builder_.array_field(name, is_override, stored, at);
        return true;
    }
    ArrayText array;
    State state = State::open_quote;
    for (;;) {
        const Token t = scanner_.next();
        if (is_element(t.kind)) {
            array.element(t.text);
            state = State::array_element;
        } else if (t.kind == Kind::semicolon && state == State::array_element) {
            array.end_row();
            state = State::array_semicolon;
        } else if (t.kind == Kind::quote && state != State::array_semicolon) {
            break;
        } else {
            return fail(state, t);
        }
    }
    builder_.field(name, is_override, array.finish(), at);
    return true;
}

}  // namespace lumox_detail
