// Source ranges of tokens and grammar constructs.
#pragma once

namespace lumox_detail {

/// A place in the input: 1-based line and byte column.
struct position {
    int line = 1;
    int column = 1;
};

/// The range of a token or construct: `begin` is its first byte, `end` the
/// position just after its last byte.
struct location {
    position begin;
    position end;
};

}  // namespace lumox_detail
