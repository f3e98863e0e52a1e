// An array value is cut again here rather than by a second scanner pass over
// the whole text: its lexical rules are few (the scanner's array modes) and
// the parse has checked it already. The lossless fuzz target compares these
// tokens with the scanner's.
#include "document/tokens.hpp"

#include <array>
#include <cstring>

namespace lumox_document {

using lumox::Span;
using lumox::Token;
using lumox::ValueToken;

namespace {

// Bytes of array elements: all but spacing, quotes, '#', '$', '\' and ';'.
constexpr std::array<bool, 256> element_bytes = [] {
    std::array<bool, 256> t{};
    for (auto& b : t) b = true;
    for (char c : std::string_view(" \t\r\n\"#$'\\;")) t[static_cast<unsigned char>(c)] = false;
    return t;
}();

bool is_element_byte(char c) { return element_bytes[static_cast<unsigned char>(c)]; }

}  // namespace

void array_tokens(std::string_view text, std::uint32_t quote, std::vector<Token>& out) {
    const char q = text[quote];
    const auto end = static_cast<std::uint32_t>(text.size());
    out.push_back(Token{ValueToken::Quote, Span{quote, quote + 1}});
    std::uint32_t p = quote + 1;
    while (p < end) {
        const char c = text[p];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++p;
        } else if (c == q) {
            out.push_back(Token{ValueToken::Quote, Span{p, p + 1}});
            return;
        } else if (c == ';') {
            out.push_back(Token{ValueToken::Separator, Span{p, p + 1}});
            ++p;
        } else if (c == '$' && p + 1 < end && text[p + 1] == '{') {
            // A brace expression, nested ones included; a '$' takes the byte
            // after it along.
            const std::uint32_t begin = p;
            int depth = 1;
            p += 2;
            while (p < end && depth > 0) {
                if (text[p] == '$') {
                    if (p + 1 < end && text[p + 1] == '{') ++depth;
                    p += p + 1 < end ? 2 : 1;
                } else if (text[p] == '}') {
                    --depth;
                    ++p;
                } else {
                    ++p;
                }
            }
            out.push_back(Token{ValueToken::Element, Span{begin, p}});
        } else {
            // An element (or a byte the parse would have refused: one byte).
            const std::uint32_t begin = p++;
            while (p < end && is_element_byte(text[p])) ++p;
            out.push_back(Token{ValueToken::Element, Span{begin, p}});
        }
    }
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
