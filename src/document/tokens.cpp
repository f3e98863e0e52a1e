// The token source over the parse driver's scanner: lexing is written once,
// there. The scanner reports lines and columns (columns count bytes), which
// never go back from one token to the next: a cursor on the current line
// turns them into offsets, moving forward from line end to line end.
#include "document/tokens.hpp"

#include <cstring>
#include <string>

#include "detail/driver.hpp"

namespace lumox_document {

using lumox_detail::Parser;
using T = Parser::token;

struct TokenSource::Impl {
    explicit Impl(std::string_view t) : driver({}, t, lumox_detail::ParseDriver::Borrow{}), text(t) {
        driver.start_scanner();
    }
    lumox_detail::ParseDriver driver;
    std::string_view text;
    Parser::value_type value;
    int line = 1;                // the cursor's line
    std::uint32_t line_off = 0;  // and the offset of its first byte

    std::uint32_t offset(const lumox_detail::position& p) {
        while (line < p.line) {
            const void* nl = std::memchr(text.data() + line_off, '\n', text.size() - line_off);
            line_off = static_cast<std::uint32_t>(static_cast<const char*>(nl) - text.data()) + 1;
            ++line;
        }
        return line_off + static_cast<std::uint32_t>(p.column - 1);
    }
};

TokenSource::TokenSource(std::string_view text) : impl_(std::make_unique<Impl>(text)) {}

TokenSource::~TokenSource() = default;

bool TokenSource::next(RawToken& token) {
    lumox_detail::location loc;
    const int code = impl_->driver.lex(&impl_->value, &loc);
    bool has_text = false;
    switch (code) {
    case T::END: return false;
    case T::SECTION_PATH: token.kind = Tok::SectionPath, has_text = true; break;
    case T::IDENTIFIER: token.kind = Tok::Identifier, has_text = true; break;
    case T::INTEGER:
    case T::FLOAT: token.kind = Tok::Number, has_text = true; break;
    case T::UNQUOTED: token.kind = Tok::Unquoted, has_text = true; break;
    case T::ELEMENT: token.kind = Tok::Element, has_text = true; break;
    case T::BRACE: token.kind = Tok::Brace, has_text = true; break;
    case T::COMMENT: token.kind = Tok::Comment, has_text = true; break;
    case T::INCLUDE_PATH: token.kind = Tok::IncludePath, has_text = true; break;
    case T::LBRACKET: token.kind = Tok::LBracket; break;
    case T::SECTION_END: token.kind = Tok::SectionEnd; break;
    case T::ASSIGN: token.kind = Tok::Assign; break;
    case T::OVERRIDE: token.kind = Tok::Override; break;
    case T::QUOTE: token.kind = Tok::Quote; break;
    case T::SEMICOLON: token.kind = Tok::Semicolon; break;
    case T::INCLUDE: token.kind = Tok::Include; break;
    case T::BLANK_LINE: token.kind = Tok::BlankLine; break;
    default: token.kind = Tok::RBracket; break;  // ']'
    }
    if (has_text) impl_->value.destroy<std::string>();
    token.begin = impl_->offset(loc.begin);
    token.end = impl_->offset(loc.end);
    token.line = loc.begin.line;
    token.column = loc.begin.column;
    return true;
}

std::vector<std::uint32_t> line_starts(std::string_view text) {
    std::vector<std::uint32_t> out;
    out.reserve(text.size() / 24 + 2);
    out.push_back(0);
    const char* const base = text.data();
    const char* p = base;
    const char* const end = base + text.size();
    while (p < end) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!nl) break;
        p = static_cast<const char*>(nl) + 1;
        out.push_back(static_cast<std::uint32_t>(p - base));
    }
    return out;
}

}  // namespace lumox_document
