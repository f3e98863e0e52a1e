// The text-to-value conversions behind param_bool, param_int and
// param_float, answering instead of throwing, for readers that decide what a
// failure means themselves. Each takes the text with its outer quotes
// already removed; numbers read in the classic locale, and the whole text
// must be read (an embedded NUL ends it early, which fails that test).
#pragma once

#include <string_view>

namespace lumox_detail {

std::string_view strip_quotes(std::string_view text);
bool read_bool(std::string_view text, bool& out);
bool read_long(std::string_view text, long& out);
bool read_double(std::string_view text, double& out);

}  // namespace lumox_detail
