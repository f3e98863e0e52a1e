// The UTF-8 form of a text held as code points of one, two or four bytes
// each (the layouts of a Python str), made into a buffer of the caller's.
#pragma once

#include <cstddef>

#include "detail/input_buffer.hpp"

namespace lumox_detail {

/// What utf8_of_code_units gives.
enum class Utf8Result { ok, lone_surrogate, no_memory };

/// The UTF-8 form of `length` code points of `unit_size` bytes each (1, 2
/// or 4) at `data`, into `out`. A lone surrogate (a code point from D800 to
/// DFFF, which UTF-8 cannot carry) is refused before anything is made.
Utf8Result utf8_of_code_units(int unit_size, const void* data, std::size_t length, InputBuffer& out);

}  // namespace lumox_detail
