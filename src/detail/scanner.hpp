// The scanner: cuts one input into tokens, one per request.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "detail/byte_masks.hpp"
#include "detail/byte_runs.hpp"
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
    /// Without `shortcuts`, every token is read by the modes one at a time
    /// and read_item() and plain_array() decline: the scanner the checks
    /// compare the shortcuts with (same tokens, same positions, same
    /// messages).
    Scanner(std::string_view input, Messages& messages, bool shortcuts = true);

    /// The next token; "end of file" at the end of the input, and again on
    /// every later call.
    Token next() {
        Token t;
        if (item_start(t)) return t;
        return next_in_mode();
    }
    /// The first steps of next(): at the top level, the tokens that make
    /// most lines, read without going through the modes (blank lines, and
    /// after spacing and a lone line end a field's name, a bracket or a
    /// comment). False, with no token read,
    /// for anything else (spacing and a line end may have been stepped over);
    /// next() then reads the token.
    [[gnu::always_inline]] bool item_start(Token& t);

    /// An item read whole by read_item().
    enum class Read : unsigned char {
        none,
        field,
        verbatim_field,
        array_field,
        open_section,
        close_section,
        comment,
        blank_line,
    };
    struct Item {
        std::string_view text;   // a field's name, a section's path, a comment's text
        std::string_view value;  // a field's value
        position at;             // where the item begins
        bool is_override = false;
    };
    /// At the top level, the item that follows (after the spacing and line
    /// end that end the previous one), read at once when it is a common one:
    /// a field whose value is a run of value bytes and brace expressions on
    /// one line (`field`: the name, the operator and the value), a field with
    /// a triple-quoted string (`verbatim_field`: the value is the string's
    /// text), a field with a quoted array (`array_field`: the name and the
    /// operator; the opening quote is read and the array is read next), a
    /// plain section header, "[]", a comment, blank lines.
    /// Reads the same tokens next() would, leaving the scanner as they
    /// would. None, with nothing consumed, for anything else. Defined in
    /// line_reader.hpp.
    Read read_item(Item& item);
    /// After the opening quote of an array: reads the whole array, up to and
    /// including its closing quote, when it holds only elements, spacing and
    /// row separators (no brace expression, nothing to report, no empty row),
    /// and sets `text` to its stored text (as ArrayText makes it): a slice of
    /// the input where the array stands there as it is stored, else a view
    /// of `stored`, where it was made. False, with nothing consumed, for
    /// anything else (`stored` may then hold anything). Defined in
    /// array_reader.cpp.
    bool plain_array(std::string& stored, std::string_view& text);
    /// The start of the line the read position is on.
    const char* line_start() const { return line_start_; }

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

    /// The rest of next(): the token read by the modes.
    Token next_in_mode();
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
    const char* begin_;  // first byte of the input
    const char* cur_;    // read position
    const char* end_;
    const char* tok_start_;  // first byte of the current (possibly continued) token
    Mode mode_ = Mode::top;
    // The line of the read position and where that line starts: a column is
    // a difference of pointers, so only line ends are counted, over the
    // matches that may hold them.
    int line_ = 1;
    const char* line_start_;
    position token_begin_;  // begin of the token being read
    // The start of the last gap (spacing or a lone line end stepped over at
    // the top level): what the end of the input's token begins at when no
    // match came after it.
    const char* gap_ = nullptr;
    bool continuing_ = false;  // the next match extends the current token
    bool shortcuts_;
    // Zero when the shortcuts are on: with the mode (top is zero), whether
    // items may be read whole is one test.
    unsigned char no_shortcuts_;
    int brace_depth_ = 0;
    const char* value_start_ = nullptr;  // first byte of the unquoted value being read
    position value_begin_;
    const char* verbatim_start_ = nullptr;  // first byte inside the triple quotes
    // The stops of runs near the read position, for read_item() and
    // plain_array().
    ByteMasks masks_;
};

// Each token read here is read as scan() reads it in the top mode, with the
// same positions and the same gap.
inline bool Scanner::item_start(Token& t) {
    if (mode_ != Mode::top || !shortcuts_) return false;
    const char* p = cur_;
    const char* const end = end_;
    if (p == end) return false;
    if (*p == ' ' || *p == '\t' || *p == '\r') {
        gap_ = p;
        p = cur_ = run<BLANK>(p + 1, end);
        if (p == end) return false;
    }
    if (*p == '\n') {
        const char* m = p + 1;
        const char* q = run<SPACE_TAB>(m, end);
        if (q != end && *q == '\n') {
            // Blank lines: the line ends up to the last one followed only by
            // spaces and tabs.
            int lines = 1;
            do {
                m = ++q;
                ++lines;
                q = run<SPACE_TAB>(q, end);
            } while (q != end && *q == '\n');
            t.kind = Kind::blank_line;
            tok_start_ = p;
            token_begin_ = {line_, static_cast<int>(p - line_start_) + 1};
            line_ += lines;
            line_start_ = cur_ = m;
            t.loc = {token_begin_, here()};
            return true;
        }
        // A lone line end and the spacing after it.
        ++line_;
        line_start_ = m;
        gap_ = q > m ? m : p;
        p = cur_ = q > m ? run<BLANK>(q, end) : m;
        if (p == end) return false;
    }
    const char* m;
    if (is(p, NAME)) {
        m = run<NAME>(p + 1, end);
        if (m - p == 8 && std::memcmp(p, "!include", 8) == 0) return false;
        t.kind = Kind::identifier;
        t.text = std::string_view(p, static_cast<std::size_t>(m - p));
        mode_ = Mode::assign;
    } else if (*p == '[') {
        if (p + 1 < end && p[1] == ']') {
            m = p + 2;
            t.kind = Kind::section_end;
        } else {
            m = p + 1;
            t.kind = Kind::lbracket;
            mode_ = Mode::header;
        }
    } else if (*p == '#') {
        m = line_end(p + 1, end);
        t.kind = Kind::comment;
        t.text = std::string_view(p, static_cast<std::size_t>(m - p));
    } else {
        return false;
    }
    tok_start_ = p;
    cur_ = m;
    token_begin_ = {line_, static_cast<int>(p - line_start_) + 1};
    t.loc = {token_begin_, here()};
    return true;
}

}  // namespace lumox_detail
