// The token source over the parse driver's scanner: lexing is written once,
// there. The scanner reports lines and columns (columns count bytes); the
// line table turns them into offsets.
#include "document/tokens.hpp"

#include <cstring>
#include <string>

#include "detail/driver.hpp"

namespace lumox_document {

using lumox_detail::Parser;
using T = Parser::token;

struct TokenSource::Impl {
    Impl(std::string_view text, const std::vector<std::uint32_t>& starts)
        : driver({}, text, lumox_detail::ParseDriver::Borrow{}), lines(starts) {
        driver.start_scanner();
    }
    lumox_detail::ParseDriver driver;
    const std::vector<std::uint32_t>& lines;
    Parser::value_type value;

    std::uint32_t offset(const lumox_detail::position& p) const {
        return lines[static_cast<std::size_t>(p.line - 1)] + static_cast<std::uint32_t>(p.column - 1);
    }
};

TokenSource::TokenSource(std::string_view text, const std::vector<std::uint32_t>& starts)
    : impl_(std::make_unique<Impl>(text, starts)) {}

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
