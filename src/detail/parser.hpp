// The parser: the document grammar over the scanner's tokens, reporting each
// complete construct to a builder.
#pragma once

#include <cstdint>
#include <string>

#include "detail/builder.hpp"
#include "detail/location.hpp"
#include "detail/messages.hpp"
#include "detail/scanner.hpp"
#include "detail/token.hpp"

namespace lumox_detail {

/// One parse: constructed over a scanner at the start of its input, run
/// once, destroyed. The first syntax error is reported and ends the parse;
/// lexical errors and duplicates are reported by the scanner and the builder
/// and do not stop it.
class Parser {
public:
    /// The states in which the parser looks at a token and may find it wrong,
    /// named after what was just read.
    enum class State : unsigned char {
        document_end,     // the top level is complete
        section_body,     // inside a section, between items
        open_bracket,     // `[`
        section_path,     // `[` and a section path
        include,          // `!include`
        field_name,       // a field name
        assign,           // `=` or `:=`
        open_quote,       // the opening quote of an array
        array_element,    // an element of an array
        array_semicolon,  // a `;` in an array
    };

    Parser(Scanner& scanner, Builder& builder, Messages& messages)
        : scanner_(scanner), builder_(builder), messages_(messages) {}
    virtual ~Parser() = default;
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    /// Runs the whole parse: 0 when the input was accepted, 1 when a syntax
    /// error ended it. Lexical errors and duplicates do not change this.
    virtual int parse();
    int operator()() { return parse(); }
    /// Records a syntax error at the begin of `loc`.
    virtual void error(const location& loc, const std::string& message);
    /// The name of a token kind as messages show it.
    static std::string symbol_name(Kind kind);
    /// The kinds that would have been accepted in `state`, one bit per kind.
    static std::uint32_t expected(State state);

protected:
    /// The text of the syntax error for `lookahead` in `state`.
    virtual std::string syntax_error_message(State state, const Token& lookahead) const;

private:
    bool section_header(const Token& bracket);
    bool field(const Token& name);
    bool array_value(std::string_view name, bool is_override, position at);
    bool include(const Token& keyword);
    /// Reports the syntax error; always false.
    bool fail(State state, const Token& lookahead);

    Scanner& scanner_;
    Builder& builder_;
    Messages& messages_;
    // The stored text of the last plain array, its buffer kept for the next
    // one unless a builder took it.
    std::string array_text_;
};

}  // namespace lumox_detail
