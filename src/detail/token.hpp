// What the scanner hands the parser: token kinds, one token, and the stored
// text of a quoted array assembled from its elements.
#pragma once

#include <string>
#include <string_view>

#include "detail/location.hpp"

namespace lumox_detail {

/// Token kinds. The numbers are the kind order in which the parser lists
/// expected tokens; 1 and 2 are never delivered (the grammar reserves them).
enum class Kind : unsigned char {
    end = 0,
    section_path = 3,
    identifier = 4,
    integer = 5,
    floating = 6,
    unquoted = 7,
    element = 8,
    brace = 9,
    comment = 10,
    include_path = 11,
    lbracket = 12,
    section_end = 13,
    assign = 14,
    override_assign = 15,
    quote = 16,
    semicolon = 17,
    include = 18,
    blank_line = 19,
    rbracket = 20,
};
constexpr int kind_count = 21;

/// One token. `text` is a slice of the input (empty for the kinds without
/// text); `loc` runs from its first byte to just after its last.
struct Token {
    Kind kind = Kind::end;
    bool verbatim = false;  // an unquoted string read from a triple-quoted one
    std::string_view text;
    location loc;
};

/// The stored text of a quoted array: its rows between single quotes, joined
/// by "; ", each row running from its first element to its last with the
/// spacing between them as it stands (so spacing at the start of a row,
/// before a ';' and before the closing quote is dropped). Elements are slices
/// of one input, in order.
class ArrayText {
public:
    ArrayText() : text_(1, '\'') {}
    void element(std::string_view e) {
        if (!row_begin_) row_begin_ = e.data();
        row_end_ = e.data() + e.size();
    }
    /// Whether the current row has an element.
    bool in_row() const { return row_begin_ != nullptr; }
    void end_row() {
        text_.append(row_begin_, row_end_);
        text_ += "; ";
        row_begin_ = nullptr;
    }
    std::string finish() {
        if (row_begin_) {
            text_.reserve(text_.size() + static_cast<std::size_t>(row_end_ - row_begin_) + 1);
            text_.append(row_begin_, row_end_);
        }
        text_.push_back('\'');
        return std::move(text_);
    }

private:
    std::string text_;
    const char* row_begin_ = nullptr;
    const char* row_end_ = nullptr;
};

}  // namespace lumox_detail
