// The text-to-value conversions behind param_bool, param_int and
// param_float, answering instead of throwing, for readers that decide what a
// failure means themselves. Each takes the text with its outer quotes
// already removed; numbers read in the classic locale, and the whole text
// must be read (an embedded NUL ends it early, which fails that test). Lists
// are split at spacing as the list reads split them.
#pragma once

#include <cstddef>
#include <string_view>

namespace lumox_detail {

std::string_view strip_quotes(std::string_view text);
bool read_bool(std::string_view text, bool& out);
bool read_long(std::string_view text, long& out);
bool read_double(std::string_view text, double& out);

inline bool is_spacing(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// Appends the maximal runs of non-spacing characters of `text` to `out`
/// (a vector of strings or of views into `text`).
template <typename Tokens>
void split_tokens(std::string_view text, Tokens& out) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        while (i < n && is_spacing(text[i])) ++i;
        if (i == n) break;
        const std::size_t start = i;
        while (i < n && !is_spacing(text[i])) ++i;
        out.emplace_back(text.substr(start, i - start));
    }
}

}  // namespace lumox_detail
