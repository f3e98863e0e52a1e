// The scanner: cuts one input into tokens, one per request.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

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
    /// and the plain_* readers decline: the scanner the checks compare the
    /// shortcuts with (same tokens, same positions, same messages).
    Scanner(std::string_view input, Messages& messages, bool shortcuts = true);

    /// The next token; "end of file" at the end of the input, and again on
    /// every later call.
    Token next() {
        Token t;
        if (item_start(t)) return t;
        return next_in_mode();
    }
    /// The first steps of next(), inline where the parser reads items: at the
    /// top level, the tokens that make most lines, read without going
    /// through the modes (blank lines, and after spacing and a lone line end
    /// a field's name, a bracket or a comment). False, with no token read,
    /// for anything else (spacing and a line end may have been stepped over);
    /// next() then reads the token.
    [[gnu::always_inline]] bool item_start(Token& t);

    /// What plain_assignment read.
    enum class Plain : unsigned char { none, scalar, array };
    /// After an identifier, with only spaces, tabs and CRs around the
    /// operator: reads the operator and the value at once when the value is
    /// one run of value bytes (scalar: the three tokens next() would deliver;
    /// the operator's kind and the value's text are given), or the operator
    /// and the opening quote of an array (array: the two tokens; the
    /// operator's kind is given, and the array is read next). None, with
    /// nothing consumed, for anything else.
    Plain plain_assignment(Kind& op, std::string_view& value);
    /// After a section's opening bracket: reads the section path and the
    /// closing bracket at once when the path is one run of path bytes with
    /// only spaces and tabs around it (the two tokens next() would deliver:
    /// the path's text is given). False, with nothing consumed, for anything
    /// else.
    bool plain_header(std::string_view& path);
    /// After the opening quote of an array: reads the whole array, up to and
    /// including its closing quote, when it holds only elements, spacing and
    /// row separators (no brace expression, nothing to report, no empty row).
    /// False, with nothing consumed, for anything else; `array` may then hold
    /// part of the array and is to be started afresh.
    bool plain_array(ArrayText& array);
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
    position token_begin_;     // begin of the token being read
    // The start of the last gap (spacing or a lone line end stepped over at
    // the top level): what the end of the input's token begins at when no
    // match came after it.
    const char* gap_ = nullptr;
    bool continuing_ = false;  // the next match extends the current token
    bool shortcuts_;
    int brace_depth_ = 0;
    const char* value_start_ = nullptr;  // first byte of the unquoted value being read
    position value_begin_;
    const char* verbatim_start_ = nullptr;  // first byte inside the triple quotes
};

inline Scanner::Plain Scanner::plain_assignment(Kind& op, std::string_view& value) {
    if (mode_ != Mode::assign || continuing_ || !shortcuts_) return Plain::none;
    const char* p = run<BLANK>(cur_, end_);
    const char* const end = end_;
    if (p == end) return Plain::none;
    if (*p == '=') {
        op = Kind::assign;
        ++p;
    } else if (*p == ':') {
        op = Kind::override_assign;
        if (end - p >= 10 && std::memcmp(p, ":override=", 10) == 0)
            p += 10;
        else if (end - p >= 2 && p[1] == '=')
            p += 2;
        else
            return Plain::none;
    } else {
        return Plain::none;
    }
    const char* v = run<BLANK>(p, end);
    if (v == end) return Plain::none;
    if (*v == '\'' || *v == '"') {
        if (end - v >= 3 && v[1] == *v && v[2] == *v) return Plain::none;  // a triple-quoted string
        // The opening quote's token, on the operator's line.
        token_begin_ = {line_, static_cast<int>(v - line_start_) + 1};
        tok_start_ = v;
        cur_ = v + 1;
        mode_ = *v == '\'' ? Mode::single_array : Mode::double_array;
        return Plain::array;
    }
    if (!is(v, VALUE)) return Plain::none;
    const char* m = run<VALUE>(v + 1, end);
    if (m != end && *m == '$') return Plain::none;  // a brace expression may continue it
    // The three tokens, the last one from v to m, on one line. The mode is
    // top again and the byte at m is scanned next, as after the value's own
    // token.
    token_begin_ = {line_, static_cast<int>(v - line_start_) + 1};
    tok_start_ = v;
    cur_ = m;
    mode_ = Mode::top;
    value = std::string_view(v, static_cast<std::size_t>(m - v));
    return Plain::scalar;
}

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
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        m = nl ? static_cast<const char*>(nl) : end;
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
