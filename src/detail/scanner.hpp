// The scanner instance of one parse: the input buffer, the read position and
// the current mode. Its working texts and positions live in the driver.
#pragma once

#include <cstddef>

namespace lumox_detail {

enum class Mode : unsigned char {
    top,
    header,
    assign,
    value_start,
    unquoted,
    unquoted_brace,
    single_array,
    double_array,
    single_array_brace,
    double_array_brace,
    include_arg,
    single_verbatim,
    double_verbatim,
};

struct Scanner {
    Scanner(const char* data, std::size_t length) : cur(data), end(data + length) {}

    const char* cur;  // read position
    const char* end;
    const char* tok_start = nullptr;  // first byte of the current (possibly continued) token
    Mode mode = Mode::top;
};

}  // namespace lumox_detail
