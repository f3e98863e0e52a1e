// The tokens of an array value, and the line starts of a text: what a
// lossless document reads from its text besides what the parse reports.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "lumox/document.hpp"

namespace lumox_document {

/// Appends the tokens of the array value whose opening quote is at `quote`
/// in `text` (a text that parsed), up to and including its closing quote:
/// quotes, elements (a brace expression is one) and row separators, cut as
/// the scanner cuts them.
void array_tokens(std::string_view text, std::uint32_t quote, std::vector<lumox::Token>& out);

/// Offsets of the first byte of every line of `text`.
std::vector<std::uint32_t> line_starts(std::string_view text);

}  // namespace lumox_document
