// The token source over the parser's Scanner: lexing is written once, there.
// The scanner reports lines and columns (columns count bytes), which never go
// back from one token to the next: a cursor on the current line turns them
// into offsets, moving forward from line end to line end.
#include "document/tokens.hpp"

#include <cstring>
#include <filesystem>
#include <string>

#include "detail/messages.hpp"
#include "detail/scanner.hpp"

namespace lumox_document {

using lumox_detail::Kind;

struct TokenSource::Impl {
    explicit Impl(std::string_view t)
        : messages(std::make_shared<const std::filesystem::path>()), scanner(t, messages), text(t) {}
    lumox_detail::Messages messages;  // none for a text that parsed
    lumox_detail::Scanner scanner;
    std::string_view text;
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
    const lumox_detail::Token t = impl_->scanner.next();
    switch (t.kind) {
    case Kind::end: return false;
    case Kind::section_path: token.kind = Tok::SectionPath; break;
    case Kind::identifier: token.kind = Tok::Identifier; break;
    case Kind::integer:
    case Kind::floating: token.kind = Tok::Number; break;
    case Kind::unquoted: token.kind = Tok::Unquoted; break;
    case Kind::element: token.kind = Tok::Element; break;
    case Kind::brace: token.kind = Tok::Brace; break;
    case Kind::comment: token.kind = Tok::Comment; break;
    case Kind::include_path: token.kind = Tok::IncludePath; break;
    case Kind::lbracket: token.kind = Tok::LBracket; break;
    case Kind::section_end: token.kind = Tok::SectionEnd; break;
    case Kind::assign: token.kind = Tok::Assign; break;
    case Kind::override_assign: token.kind = Tok::Override; break;
    case Kind::quote: token.kind = Tok::Quote; break;
    case Kind::semicolon: token.kind = Tok::Semicolon; break;
    case Kind::include: token.kind = Tok::Include; break;
    case Kind::blank_line: token.kind = Tok::BlankLine; break;
    case Kind::rbracket: token.kind = Tok::RBracket; break;
    }
    token.begin = impl_->offset(t.loc.begin);
    token.end = impl_->offset(t.loc.end);
    token.line = t.loc.begin.line;
    token.column = t.loc.begin.column;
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
