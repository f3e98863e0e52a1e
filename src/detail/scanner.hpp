// The scanner: cuts one input into tokens, one per request.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "detail/location.hpp"
#include "detail/messages.hpp"
#include "detail/token.hpp"

namespace lumox_detail {

/// Scans one input from its start; a new scan means a new Scanner. Bytes
/// that are not allowed where they stand are reported to `messages` and
/// skipped; scanning goes on. Token texts are slices of the input, which the
/// caller keeps alive and unchanged while the scanner and its tokens are used.
class Scanner {
public:
    Scanner(std::string_view input, Messages& messages);

    /// The next token; "end of file" at the end of the input, and again on
    /// every later call.
    Token next();

    /// After an identifier: reads the operator and the value at once when the
    /// value is one run of value bytes with only spaces, tabs and CRs before
    /// it (the three tokens next() would deliver: the operator's kind and the
    /// value's text are given). False, with nothing consumed, for anything
    /// else.
    bool plain_assignment(Kind& op, std::string_view& value);
    /// After the opening quote of an array: reads the whole array, up to and
    /// including its closing quote, when it holds only elements, spacing and
    /// row separators (no brace expression, nothing to report, no empty row).
    /// False, with nothing consumed, for anything else; `array` may then hold
    /// part of the array and is to be started afresh.
    bool plain_array(ArrayText& array);

private:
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

    /// Reads the next token: its kind is returned, its text and verbatim
    /// flag go into `t`.
    Kind scan(Token& t);
    /// Where the read position is: its line, and its byte column counted
    /// from the start of that line.
    position here() const { return {line_, static_cast<int>(cur_ - line_start_) + 1}; }
    /// The position of `p`, at or before the read position (walks back over
    /// the input when p lies on an earlier line: for the rare cases only).
    position position_of(const char* p) const;
    /// Counts the line ends in [from, to) into the line.
    void count_lines(const char* from, const char* to);
    void error_at_token(std::string message);
    void unexpected_byte(unsigned char byte);

    Messages& messages_;
    const char* begin_;
    const char* cur_;  // read position
    const char* end_;
    const char* tok_start_;  // first byte of the current (possibly continued) token
    Mode mode_ = Mode::top;
    // The line of the read position and where that line starts: a column is
    // a difference of pointers, so only line ends are counted, over the
    // matches that may hold them.
    int line_ = 1;
    const char* line_start_;
    position token_begin_;     // begin of the token being read
    // The start of the last gap (spacing or a lone line end stepped over at
    // the top level): what the end of the input's token begins at when no
    // match came after it.
    const char* gap_ = nullptr;
    bool continuing_ = false;  // the next match extends the current token
    int brace_depth_ = 0;
    const char* value_start_ = nullptr;  // first byte of the unquoted value being read
    position value_begin_;
    const char* verbatim_start_ = nullptr;  // first byte inside the triple quotes
};

}  // namespace lumox_detail
