// The scanner: cuts the input into tokens, one per request of the parser.
//
// Each mode tries its rules at the read position; the longest match wins and,
// among matches of equal length, the rule listed first. Every match goes
// through on_token_action (which alone advances positions) before its action.
#include <array>
#include <cstring>

#include "detail/driver.hpp"
#include "detail/scanner.hpp"

namespace lumox_detail {

namespace {

using tok = Parser::token;

// Byte classes.
enum : unsigned char {
    NAME = 1,      // field names
    VALUE = 2,     // unquoted values
    ELEMENT = 4,   // array elements
    HEADER = 8,    // section paths
    DIGIT = 16,
    BRACE_TEXT = 32,  // anything but '$' and '}'
    BLANK = 64,       // space, tab, CR
    SPACE_TAB = 128,  // space, tab
};

constexpr std::array<unsigned char, 256> make_classes() {
    std::array<unsigned char, 256> t{};
    for (int c = 0; c < 256; ++c) {
        unsigned char v = 0;
        bool space = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) v |= NAME;
        for (char n : {'_', '.', '/', ':', '<', '>', '*', '+', '-', '!'})
            if (c == n) v |= NAME;
        bool quoteish = c == '"' || c == '#' || c == '$' || c == '\'' || c == '\\';
        if (!space && !quoteish && c != '[') v |= VALUE;
        if (!space && !quoteish && c != ';') v |= ELEMENT;
        if (!space && c != '[' && c != ']') v |= HEADER;
        if (c >= '0' && c <= '9') v |= DIGIT;
        if (c != '$' && c != '}') v |= BRACE_TEXT;
        if (c == ' ' || c == '\t' || c == '\r') v |= BLANK;
        if (c == ' ' || c == '\t') v |= SPACE_TAB;
        t[static_cast<std::size_t>(c)] = v;
    }
    return t;
}

constexpr std::array<unsigned char, 256> classes = make_classes();

inline bool is(const char* p, unsigned char cls) { return (classes[static_cast<unsigned char>(*p)] & cls) != 0; }

// Length of the run of bytes of class `cls` starting at p.
inline const char* run(const char* p, const char* end, unsigned char cls) {
    while (p < end && is(p, cls)) ++p;
    return p;
}

inline const char* digits(const char* p, const char* end) { return run(p, end, DIGIT); }

// Longest number at p: sets `is_float`; returns the end of the match (p when
// there is none). A float is longer than any integer that could match here.
const char* match_number(const char* p, const char* end, bool& is_float) {
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* int_end = digits(q, end);
    bool has_int = int_end > q;
    const char* m = int_end;
    bool mantissa_point = false;
    if (m < end && *m == '.') {
        const char* frac_end = digits(m + 1, end);
        if (has_int || frac_end > m + 1) {
            mantissa_point = true;
            m = frac_end;
        }
    }
    if (mantissa_point || has_int) {
        // An exponent: e or E, an optional sign, one or more digits.
        const char* e = m;
        if (e < end && (*e == 'e' || *e == 'E')) {
            ++e;
            if (e < end && (*e == '+' || *e == '-')) ++e;
            const char* exp_end = digits(e, end);
            if (exp_end > e) {
                is_float = true;
                return exp_end;
            }
        }
        if (mantissa_point) {
            is_float = true;
            return m;
        }
        is_float = false;
        return int_end;
    }
    is_float = false;
    return p;
}

}  // namespace

void ParseDriver::on_token_action(const char* text, int length) { advance(text, length); }

// The body of on_token_action, inlined into the scanner loop.
[[gnu::always_inline]] inline void ParseDriver::advance(const char* text, int length) {
    if (!continuing_) {
        counted_ = 0;
        token_begin_ = position_;
    }
    continuing_ = false;
    const char* p = text + counted_;
    const char* const end = text + length;
    counted_ = length;
    if (end - p <= 16) {
        // Short matches (most of them): a plain loop beats a library call.
        for (; p < end; ++p) {
            if (*p == '\n') {
                ++position_.line;
                position_.column = 1;
            } else {
                ++position_.column;
            }
        }
        return;
    }
    while (p < end) {
        const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!nl) {
            position_.column += static_cast<int>(end - p);
            break;
        }
        ++position_.line;
        position_.column = 1;
        p = static_cast<const char*>(nl) + 1;
    }
}

bool ParseDriver::drop_message() {
    if (errors_.size() < max_messages) return false;
    had_error_ = true;
    ++dropped_;
    return true;
}

void ParseDriver::error_at_token(std::string message) {
    if (drop_message()) return;
    errors_.push_back(lumox::ErrorMessage{file_ ? *file_ : std::filesystem::path(), token_begin_.line,
                                          token_begin_.column, std::move(message)});
    had_error_ = true;
}

void ParseDriver::lex_error(const char* text) {
    if (drop_message()) return;
    error_at_token(std::string("unexpected character '") + text + "'");
}

void ParseDriver::lex_error(const std::string& message) { error_at_token(message); }

void ParseDriver::unexpected_byte(unsigned char byte) {
    if (drop_message()) return;
    // A NUL byte is shown as backslash-zero; every other byte as it is.
    if (byte == 0) return lex_error("\\0");
    const char text[2] = {static_cast<char>(byte), '\0'};
    lex_error(text);
}

int ParseDriver::lex(Parser::value_type* value, location* loc) {
    has_text_ = false;
    int code = scan();
    loc->begin = token_begin_;
    loc->end = position_;
    if (has_text_) value->emplace<std::string>(token_text_);
    return code;
}

// lex() for the fast path, with the scanner inlined.
int ParseDriver::next_token(std::string_view& text, location& loc) {
    has_text_ = false;
    const int code = scan();
    loc.begin = token_begin_;
    loc.end = position_;
    text = token_text_;
    return code;
}

// After an identifier: the operator and a value made of one run of value
// bytes, with only spaces, tabs and CRs around the operator, as the scanner
// would deliver them in three tokens (a number or an unquoted string for the
// value). Anything else is left to the scanner: nothing is consumed then.
bool ParseDriver::simple_assignment(int& op, std::string_view& value) {
    Scanner& s = *scanner_;
    if (s.mode != Mode::assign || continuing_) return false;
    const char* p = run(s.cur, s.end, BLANK);
    const char* const end = s.end;
    if (p == end) return false;
    if (*p == '=') {
        op = tok::ASSIGN;
        ++p;
    } else if (*p == ':') {
        op = tok::OVERRIDE;
        if (end - p >= 10 && std::memcmp(p, ":override=", 10) == 0)
            p += 10;
        else if (end - p >= 2 && p[1] == '=')
            p += 2;
        else
            return false;
    } else {
        return false;
    }
    const char* v = run(p, end, BLANK);
    if (v == end || !is(v, VALUE)) return false;
    const char* m = run(v + 1, end, VALUE);
    if (m != end && *m == '$') return false;  // a brace expression may continue it
    // The three tokens, the last one from v to m; no line feed in between,
    // so the columns move by byte counts. The mode is top again and the
    // byte at m is scanned next, as after the value's own token.
    const int col = position_.column;
    token_begin_ = {position_.line, col + static_cast<int>(v - s.cur)};
    position_.column = col + static_cast<int>(m - s.cur);
    counted_ = static_cast<int>(m - v);
    s.tok_start = v;
    s.cur = m;
    s.mode = Mode::top;
    token_text_ = std::string_view(v, static_cast<std::size_t>(m - v));
    value = token_text_;
    return true;
}

// After the opening quote of an array: the whole array when it holds only
// elements, spacing and row separators (no brace expression, nothing the
// scanner would report), as the stored text that the grammar makes of it,
// with the scanner left where the closing quote's token leaves it. Anything
// else is left to the scanner: nothing is consumed then.
bool ParseDriver::simple_array(std::string& value) {
    Scanner& s = *scanner_;
    if (s.mode != Mode::single_array && s.mode != Mode::double_array) return false;
    if (continuing_) return false;
    const char q = s.mode == Mode::single_array ? '\'' : '"';
    const char* const end = s.end;
    const char* line_start = s.cur - (position_.column - 1);
    int line = position_.line;
    const char* row_begin = nullptr;
    const char* row_end = nullptr;
    bool empty = true;
    value.assign(1, '\'');
    for (const char* p = s.cur;;) {
        while (p < end && (is(p, BLANK) || *p == '\n')) {
            if (*p == '\n') {
                ++line;
                line_start = p + 1;
            }
            ++p;
        }
        if (p == end) return false;
        const char c = *p;
        if (c == q) {
            if (!empty && !row_begin) return false;  // a row without elements
            if (row_begin) value.append(row_begin, row_end);
            value.push_back('\'');
            s.tok_start = p;
            s.cur = p + 1;
            s.mode = Mode::top;
            counted_ = 1;
            token_begin_ = {line, static_cast<int>(p - line_start) + 1};
            position_ = {line, static_cast<int>(p - line_start) + 2};
            token_text_ = {};
            return true;
        }
        if (c == ';') {
            if (!row_begin) return false;
            value.append(row_begin, row_end);
            value += "; ";
            row_begin = nullptr;
            ++p;
            continue;
        }
        if (!is(p, ELEMENT)) return false;  // '$', '#', '\\' or the other quote
        const char* m = run(p + 1, end, ELEMENT);
        if (!row_begin) row_begin = p;
        row_end = m;
        empty = false;
        p = m;
    }
}

[[gnu::always_inline]] inline int ParseDriver::scan() {
    Scanner& s = *scanner_;
    const char* const end = s.end;

    // Consumes the match [s.cur, m): counts it, then moves the read position.
    auto match = [&](const char* m) __attribute__((always_inline)) {
        if (!continuing_) s.tok_start = s.cur;
        advance(s.tok_start, static_cast<int>(m - s.tok_start));
        s.cur = m;
    };
    // The same for a match that holds no line feed: the column moves by its
    // length.
    auto flat = [&](const char* m) __attribute__((always_inline)) {
        if (continuing_) return match(m);
        s.tok_start = s.cur;
        token_begin_ = position_;
        counted_ = static_cast<int>(m - s.cur);
        position_.column += counted_;
        s.cur = m;
    };
    auto deliver_text = [&](const char* from, const char* to) {
        token_text_ = std::string_view(from, static_cast<std::size_t>(to - from));
        has_text_ = true;
    };
    auto error_byte = [&]() {
        unsigned char b = static_cast<unsigned char>(*s.cur);
        match(s.cur + 1);
        unexpected_byte(b);
    };
    // Ends an unquoted value in front of the byte just matched (or at the end
    // of the input, where the position stays).
    auto end_unquoted = [&](bool at_end) {
        if (!at_end) {
            position_ = token_begin_;
            s.cur = s.tok_start;
        }
        s.mode = Mode::top;
        token_begin_ = value_begin_;
        token_text_ = std::string_view(value_start_, static_cast<std::size_t>(s.cur - value_start_));
        has_text_ = true;
        return tok::UNQUOTED;
    };

    for (;;) {
        const char* p = s.cur;
        if (p == end) {
            if (s.mode == Mode::unquoted) return end_unquoted(true);
            return tok::END;
        }
        const char c = *p;
        switch (s.mode) {
        case Mode::top: {
            if (c == ' ' || c == '\t' || c == '\r') {
                const char* m = p + 1;
                m = run(m, end, BLANK);
                flat(m);
                continue;
            }
            if (c == '\n') {
                // A line end followed by one or more (spaces or tabs, line end).
                const char* m = p + 1;
                const char* q = m;
                for (;;) {
                    q = run(q, end, SPACE_TAB);
                    if (q < end && *q == '\n') {
                        m = ++q;
                        continue;
                    }
                    break;
                }
                match(m);
                if (m - p > 1) return tok::BLANK_LINE;
                // A lone line end: the spaces just looked at begin the run of
                // spaces, tabs and CRs that the next match skips.
                if (q > m) flat(run(q, end, BLANK));
                continue;
            }
            if (c == '#') {
                const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
                const char* m = nl ? static_cast<const char*>(nl) : end;
                flat(m);
                deliver_text(p, m);
                return tok::COMMENT;
            }
            if (c == '[') {
                if (p + 1 < end && p[1] == ']') {
                    flat(p + 2);
                    return tok::SECTION_END;
                }
                flat(p + 1);
                s.mode = Mode::header;
                return tok::LBRACKET;
            }
            if (is(p, NAME)) {
                const char* m = run(p + 1, end, NAME);
                flat(m);
                if (m - p == 8 && std::memcmp(p, "!include", 8) == 0) {
                    s.mode = Mode::include_arg;
                    return tok::INCLUDE;
                }
                deliver_text(p, m);
                s.mode = Mode::assign;
                return tok::IDENTIFIER;
            }
            error_byte();
            continue;
        }

        case Mode::header: {
            if (c == ' ' || c == '\t') {
                const char* m = p + 1;
                m = run(m, end, SPACE_TAB);
                flat(m);
                continue;
            }
            if (c == ']') {
                flat(p + 1);
                s.mode = Mode::top;
                return ']';
            }
            if (is(p, HEADER)) {
                const char* m = run(p + 1, end, HEADER);
                flat(m);
                deliver_text(p, m);
                return tok::SECTION_PATH;
            }
            if (c == '\n') {
                match(p + 1);
                lex_error(std::string("newline in section header"));
                s.mode = Mode::top;
                continue;
            }
            error_byte();  // a CR or '['
            continue;
        }

        case Mode::assign: {
            if (c == ' ' || c == '\t' || c == '\r') {
                const char* m = p + 1;
                m = run(m, end, BLANK);
                flat(m);
                continue;
            }
            if (c == ':' && end - p >= 10 && std::memcmp(p, ":override=", 10) == 0) {
                flat(p + 10);
                s.mode = Mode::value_start;
                return tok::OVERRIDE;
            }
            if (c == ':' && end - p >= 2 && p[1] == '=') {
                flat(p + 2);
                s.mode = Mode::value_start;
                return tok::OVERRIDE;
            }
            if (c == '=') {
                flat(p + 1);
                s.mode = Mode::value_start;
                return tok::ASSIGN;
            }
            if (c == '\n') {
                match(p + 1);
                s.mode = Mode::top;
                continue;
            }
            error_byte();
            s.mode = Mode::top;
            continue;
        }

        case Mode::value_start: {
            if (c == ' ' || c == '\t' || c == '\r') {
                const char* m = p + 1;
                m = run(m, end, BLANK);
                flat(m);
                continue;
            }
            if (c == '\n') {
                match(p + 1);
                s.mode = Mode::top;
                continue;
            }
            if (c == '\'' || c == '"') {
                if (end - p >= 3 && p[1] == c && p[2] == c) {
                    flat(p + 3);
                    verbatim_start_ = p + 3;
                    s.mode = c == '\'' ? Mode::single_verbatim : Mode::double_verbatim;
                    continue;
                }
                flat(p + 1);
                array_separator_.clear();
                s.mode = c == '\'' ? Mode::single_array : Mode::double_array;
                return tok::QUOTE;
            }
            if (c == '$' && p + 1 < end && p[1] == '{') {
                flat(p + 2);
                value_start_ = p;
                value_begin_ = token_begin_;
                ++brace_depth_;
                s.mode = Mode::unquoted_brace;
                continue;
            }
            if (is(p, VALUE)) {
                bool is_float = false;
                const char* num = match_number(p, end, is_float);
                const char* m = run(p + 1, end, VALUE);
                flat(m);
                if (num == m) {
                    deliver_text(p, m);
                    s.mode = Mode::top;
                    return is_float ? tok::FLOAT : tok::INTEGER;
                }
                if (m == end || m[0] != '$' || m + 1 == end || m[1] != '{') {
                    // The byte after the run ends the value: what mode
                    // unquoted would do, without scanning that byte twice.
                    deliver_text(p, m);
                    s.mode = Mode::top;
                    return tok::UNQUOTED;
                }
                value_start_ = p;
                value_begin_ = token_begin_;
                s.mode = Mode::unquoted;
                continue;
            }
            error_byte();  // '#', '$', '[' or '\'
            s.mode = Mode::top;
            continue;
        }

        case Mode::unquoted: {
            if (is(p, VALUE)) {
                const char* m = run(p + 1, end, VALUE);
                flat(m);
                continue;
            }
            if (c == '$' && p + 1 < end && p[1] == '{') {
                flat(p + 2);
                ++brace_depth_;
                s.mode = Mode::unquoted_brace;
                continue;
            }
            // Space, tab, CR, line end, a quote, '#', '$', '[' or '\': the
            // value ends in front of it and the byte is scanned again.
            match(p + 1);
            return end_unquoted(false);
        }

        case Mode::unquoted_brace: {
            if (c == '$') {
                const char* m = p + 1 < end ? p + 2 : p + 1;
                match(m);
                if (m - p == 2 && p[1] == '{') ++brace_depth_;
                continue;
            }
            if (c == '}') {
                flat(p + 1);
                if (brace_depth_ > 0) --brace_depth_;
                if (brace_depth_ == 0) s.mode = Mode::unquoted;
                continue;
            }
            const char* m = run(p + 1, end, BRACE_TEXT);
            match(m);
            continue;
        }

        case Mode::single_array:
        case Mode::double_array: {
            const char q = s.mode == Mode::single_array ? '\'' : '"';
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                const char* m = p + 1;
                while (m < end && (*m == ' ' || *m == '\t' || *m == '\r' || *m == '\n')) ++m;
                match(m);
                if (lalr_tokens_) array_separator_.append(p, m);
                continue;
            }
            if (c == q) {
                flat(p + 1);
                s.mode = Mode::top;
                return tok::QUOTE;
            }
            if (c == ';') {
                flat(p + 1);
                return tok::SEMICOLON;
            }
            if (c == '$' && p + 1 < end && p[1] == '{') {
                flat(p + 2);
                ++brace_depth_;
                continuing_ = true;
                s.mode = s.mode == Mode::single_array ? Mode::single_array_brace : Mode::double_array_brace;
                continue;
            }
            if (is(p, ELEMENT)) {
                const char* m = run(p + 1, end, ELEMENT);
                flat(m);
                deliver_text(p, m);
                if (!lalr_tokens_) return tok::ELEMENT;  // numbers or not, the text is what counts
                bool is_float = false;
                if (match_number(p, end, is_float) == m) return is_float ? tok::FLOAT : tok::INTEGER;
                return tok::ELEMENT;
            }
            error_byte();  // '#', '$', '\' or the other quote
            continue;
        }

        case Mode::single_array_brace:
        case Mode::double_array_brace: {
            if (c == '$') {
                const char* m = p + 1 < end ? p + 2 : p + 1;
                match(m);
                if (m - p == 2 && p[1] == '{') ++brace_depth_;
                continuing_ = true;
                continue;
            }
            if (c == '}') {
                match(p + 1);
                if (brace_depth_ > 0) --brace_depth_;
                if (brace_depth_ != 0) {
                    continuing_ = true;
                    continue;
                }
                s.mode = s.mode == Mode::single_array_brace ? Mode::single_array : Mode::double_array;
                deliver_text(s.tok_start, s.cur);
                return tok::BRACE;
            }
            match(run(p + 1, end, BRACE_TEXT));
            continuing_ = true;
            continue;
        }

        case Mode::include_arg: {
            if (c == ' ' || c == '\t') {
                const char* m = p + 1;
                m = run(m, end, SPACE_TAB);
                flat(m);
                continue;
            }
            if (c == '\n') {
                match(p + 1);
                s.mode = Mode::top;
                continue;
            }
            if (c == '\r' || c == '#') {
                error_byte();
                s.mode = Mode::top;
                continue;
            }
            const char* m = p + 1;
            while (m < end && *m != '\r' && *m != '\n' && *m != '#') ++m;
            flat(m);
            const char* t = m;
            while (t[-1] == ' ' || t[-1] == '\t') --t;  // the first byte is neither
            deliver_text(p, t);
            s.mode = Mode::top;
            return tok::INCLUDE_PATH;
        }

        case Mode::single_verbatim:
        case Mode::double_verbatim: {
            const char d = s.mode == Mode::single_verbatim ? '\'' : '"';
            if (c == d) {
                const char* m = p + 1;
                while (m < end && m - p < 3 && *m == d) ++m;
                match(m);
                if (m - p == 3) {
                    s.mode = Mode::top;
                    verbatim_pending_ = true;
                    token_text_ = std::string_view(verbatim_start_, static_cast<std::size_t>(p - verbatim_start_));
                    has_text_ = true;
                    return tok::UNQUOTED;
                }
                continue;
            }
            const void* dp = std::memchr(p, d, static_cast<std::size_t>(end - p));
            const char* m = dp ? static_cast<const char*>(dp) : end;
            match(m);
            continue;
        }
        }
    }
}

}  // namespace lumox_detail
