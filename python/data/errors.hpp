// Errors of the data module: the library's errors raised as _lumox.Error,
// and errors without a place given the place of the node they are about.
#pragma once

#include <nanobind/nanobind.h>

#include <string>
#include <string_view>

#include "lumox/error.hpp"
#include "lumox/node.hpp"

namespace lumox_data {

namespace nb = nanobind;

/// Imports _lumox, whose translator raises lumox::Error as _lumox.Error with
/// its `messages` for this module too.
void init_errors();

/// `e` with every message that has no place (a failing brace expression, for
/// one) placed at `node`; messages that have a place keep it.
lumox::Error placed_at(const lumox::Error& e, const lumox::Node* node);

/// A Python str from UTF-8 bytes; bytes that are not UTF-8 fail with
/// "byte 0x.. is not valid UTF-8" located at `node`.
nb::str utf8(std::string_view text, const lumox::Node* node);

}  // namespace lumox_data
