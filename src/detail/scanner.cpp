// The scanner: cuts the input into tokens, one per request of the parser.
//
// Each mode tries its rules at the read position; the longest match wins and,
// among matches of equal length, the rule listed first. A match that may hold
// a line end goes through count_lines(); columns are taken from the start of
// the line when a token begins or ends.
#include "detail/scanner.hpp"

#include <cstring>

#include "detail/byte_runs.hpp"

namespace lumox_detail {

namespace {

inline const char* digits(const char* p, const char* end) { return run<DIGIT>(p, end); }

// Longest number at p: sets `is_float`; returns the end of the match (p when
// there is none). A float is longer than any integer that could match here.
const char* match_number(const char* p, const char* end, bool& is_float) {
    // The start p is kept apart from q, because a sign with no number after it must give back p,
    // not the byte after the sign.
    const char* q = p;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    const char* int_end = digits(q, end);
    bool has_int = int_end > q;
    const char* m = int_end;
    bool mantissa_point = false;
    if (m < end && *m == '.') {
        const char* frac_end = digits(m + 1, end);
        // A point counts when digits stand on at least one side of it: "5." and ".5" are floats,
        // while "." and "+." match nothing.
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
            // An exponent without digits is dropped and the match falls back to what came before
            // it: "12e+" gives the integer "12", "1.5e" the float "1.5". With digits the result is
            // a float even without a point, as in "1e5".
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

Scanner::Scanner(std::string_view input, Messages& messages, bool shortcuts)
    : messages_(messages),
      begin_(input.data()),
      cur_(input.data()),
      end_(input.data() + input.size()),
      tok_start_(input.data()),
      line_start_(input.data()),
      shortcuts_(shortcuts),
      no_shortcuts_(shortcuts ? 0 : 1) {}

Token Scanner::next_in_mode() {
    Token t;
    t.kind = scan(t);
    // Read after scan(), which moves token_begin_ with each match that does not continue a token.
    // Spacing skipped on the way is therefore outside the location: for "  =" the token begins at
    // the equals sign.
    t.loc.begin = token_begin_;
    t.loc.end = here();
    return t;
}

// Adds the line ends in [p, end) to line_ and leaves line_start_ just behind the last of them.
// Without a line end both stay as they are, so columns keep counting from the same start.
[[gnu::always_inline]] inline void Scanner::count_lines(const char* p, const char* const end) {
    if (end - p <= 16) {
        // Short matches (most of them): a plain loop beats a library call.
        for (; p < end; ++p) {
            if (*p == '\n') {
                ++line_;
                line_start_ = p + 1;
            }
        }
        return;
    }
    // When the last byte is a line end, p becomes equal to end; the search over zero bytes then
    // finds nothing and the loop stops.
    while (const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p))) {
        ++line_;
        p = static_cast<const char*>(nl) + 1;
        line_start_ = p;
    }
}

position Scanner::position_of(const char* p) const {
    if (p >= line_start_) return {line_, static_cast<int>(p - line_start_) + 1};
    int line = line_;
    for (const char* q = p; q < line_start_; ++q) line -= *q == '\n';
    const char* start = p;
    while (start > begin_ && start[-1] != '\n') --start;
    return {line, static_cast<int>(p - start) + 1};
}

// Reports at the begin of the latest match, so the offending bytes must be matched before this is
// called.
void Scanner::error_at_token(std::string message) {
    messages_.report(token_begin_.line, token_begin_.column, std::move(message));
}

void Scanner::unexpected_byte(unsigned char byte) {
    // A NUL byte is shown as backslash-zero; every other byte as it is.
    std::string shown = byte == 0 ? std::string("\\0") : std::string(1, static_cast<char>(byte));
    error_at_token("unexpected character '" + shown + "'");
}

// The mode is kept between calls, so a call resumes where the last token left off. Each pass of
// the loop either returns or moves cur_ forward by at least one byte, which is what makes the loop
// end; a new rule has to keep to that.
[[gnu::always_inline]] inline Kind Scanner::scan(Token& t) {
    const char* const end = end_;

    // Consumes the match [cur_, m) that holds no line feed: a new token
    // begins at it unless the previous match continues it.
    auto flat = [&](const char* m) __attribute__((always_inline)) {
        // The flag lasts for one match. A rule that wants the next match to extend the token must
        // set it again after its own match, as the array brace modes do.
        if (!continuing_) {
            tok_start_ = cur_;
            token_begin_ = here();
        }
        continuing_ = false;
        cur_ = m;
    };
    // The same for a match that may hold line feeds.
    auto match = [&](const char* m) __attribute__((always_inline)) {
        const char* const from = cur_;
        // The token's begin has to be taken before the lines are counted; the other way round, a
        // match starting with a line feed would begin on the following line.
        flat(m);
        count_lines(from, m);
    };
    auto deliver_text = [&](const char* from, const char* to) {
        t.text = std::string_view(from, static_cast<std::size_t>(to - from));
    };
    auto error_byte = [&]() {
        // The byte is fetched first because the match moves cur_ past it; the match in turn sets
        // the position the message is reported at.
        unsigned char b = static_cast<unsigned char>(*cur_);
        match(cur_ + 1);
        unexpected_byte(b);
    };
    // Ends an unquoted value in front of the byte just matched (or at the end
    // of the input, where the position stays).
    auto end_unquoted = [&](bool at_end) {
        // Undoes the match of the ending byte, which may have been a line feed that advanced line_
        // and line_start_. The line start is recovered from the column: at column 9 it lies 8
        // bytes before the byte.
        if (!at_end) {
            cur_ = tok_start_;
            line_ = token_begin_.line;
            line_start_ = cur_ - (token_begin_.column - 1);
        }
        mode_ = Mode::top;
        // Each piece of the value has overwritten token_begin_, so the begin saved at the first
        // piece is put back.
        token_begin_ = value_begin_;
        t.text = std::string_view(value_start_, static_cast<std::size_t>(cur_ - value_start_));
        return Kind::unquoted;
    };

    for (;;) {
        const char* p = cur_;
        if (p == end) {
            // An unquoted value may end with the input and is still delivered; the next call then
            // returns the end. In the other modes an unfinished construct, such as an open triple
            // quote, yields just the end token.
            if (mode_ == Mode::unquoted) return end_unquoted(true);
            // A gap at or after tok_start_ was stepped over later than the last match. Clearing it
            // afterwards lets repeated calls return the same position without walking back again.
            if (gap_ && gap_ >= tok_start_) {
                // The end's token begins at the last match, which was a gap.
                tok_start_ = gap_;
                token_begin_ = position_of(gap_);
                gap_ = nullptr;
            }
            return Kind::end;
        }
        const char c = *p;
        switch (mode_) {
        case Mode::top: {
            // Spacing and lone line ends are stepped over as gaps, without
            // the bookkeeping of a token (see gap_).
            if (c == ' ' || c == '\t' || c == '\r') {
                gap_ = p;
                cur_ = run<BLANK>(p + 1, end);
                continue;
            }
            if (c == '\n') {
                // A line end followed by one or more (spaces or tabs, line end).
                const char* m = p + 1;
                const char* q = m;
                for (;;) {
                    q = run<SPACE_TAB>(q, end);
                    if (q < end && *q == '\n') {
                        m = ++q;
                        continue;
                    }
                    break;
                }
                // More than one byte means a second line end was found. For "\n  \n\tx" the match
                // is the first four bytes; the tab is left to be read as a gap.
                if (m - p > 1) {
                    match(m);
                    return Kind::blank_line;
                }
                // A lone line end, and the run of spaces, tabs and CRs after
                // it as a gap of its own.
                ++line_;
                line_start_ = m;
                // The later of the two gaps is kept: the first space in "\n  x", the line feed
                // itself in "\nx".
                gap_ = q > m ? m : p;
                cur_ = q > m ? run<BLANK>(q, end) : m;
                continue;
            }
            if (c == '#') {
                const char* m = line_end(p + 1, end);
                flat(m);
                deliver_text(p, m);
                return Kind::comment;
            }
            if (c == '[') {
                // Tested ahead of the single bracket because the longer match wins. With a space
                // between the brackets it is an ordinary header start instead.
                if (p + 1 < end && p[1] == ']') {
                    flat(p + 2);
                    return Kind::section_end;
                }
                flat(p + 1);
                mode_ = Mode::header;
                return Kind::lbracket;
            }
            if (is(p, NAME)) {
                const char* m = run<NAME>(p + 1, end);
                flat(m);
                // The whole run must be the keyword: "!included" is nine bytes long and stays a
                // plain name.
                if (m - p == 8 && std::memcmp(p, "!include", 8) == 0) {
                    mode_ = Mode::include_arg;
                    return Kind::include;
                }
                deliver_text(p, m);
                mode_ = Mode::assign;
                return Kind::identifier;
            }
            error_byte();
            continue;
        }

        case Mode::header: {
            if (c == ' ' || c == '\t') {
                const char* m = p + 1;
                m = run<SPACE_TAB>(m, end);
                flat(m);
                continue;
            }
            if (c == ']') {
                flat(p + 1);
                mode_ = Mode::top;
                return Kind::rbracket;
            }
            if (is(p, HEADER)) {
                const char* m = run<HEADER>(p + 1, end);
                flat(m);
                deliver_text(p, m);
                return Kind::section_path;
            }
            // Going back to the top mode confines the damage to one line; otherwise the following
            // lines would be read as header text. The message is placed at the line feed.
            if (c == '\n') {
                match(p + 1);
                error_at_token("newline in section header");
                mode_ = Mode::top;
                continue;
            }
            error_byte();  // a CR or '['
            continue;
        }

        case Mode::assign: {
            if (c == ' ' || c == '\t' || c == '\r') {
                const char* m = p + 1;
                m = run<BLANK>(m, end);
                flat(m);
                continue;
            }
            // The length is checked before the ten bytes are compared, so the comparison does not
            // read past the input. This spelling and ":=" yield the same kind, and the parser
            // cannot tell them apart by it.
            if (c == ':' && end - p >= 10 && std::memcmp(p, ":override=", 10) == 0) {
                flat(p + 10);
                mode_ = Mode::value_start;
                return Kind::override_assign;
            }
            if (c == ':' && end - p >= 2 && p[1] == '=') {
                flat(p + 2);
                mode_ = Mode::value_start;
                return Kind::override_assign;
            }
            if (c == '=') {
                flat(p + 1);
                mode_ = Mode::value_start;
                return Kind::assign;
            }
            // The line ends without an operator. No token or message is made here; the parser
            // notices when its next token comes from a later line.
            if (c == '\n') {
                match(p + 1);
                mode_ = Mode::top;
                continue;
            }
            error_byte();
            mode_ = Mode::top;
            continue;
        }

        case Mode::value_start: {
            if (c == ' ' || c == '\t' || c == '\r') {
                const char* m = p + 1;
                m = run<BLANK>(m, end);
                flat(m);
                continue;
            }
            if (c == '\n') {
                match(p + 1);
                mode_ = Mode::top;
                continue;
            }
            if (c == '\'' || c == '"') {
                // Three quotes must be tried before one. Two quotes fall through to the array rule
                // and become an opening and a closing quote, an empty array.
                if (end - p >= 3 && p[1] == c && p[2] == c) {
                    flat(p + 3);
                    verbatim_start_ = p + 3;
                    mode_ = c == '\'' ? Mode::single_verbatim : Mode::double_verbatim;
                    continue;
                }
                flat(p + 1);
                mode_ = c == '\'' ? Mode::single_array : Mode::double_array;
                return Kind::quote;
            }
            if (c == '$' && p + 1 < end && p[1] == '{') {
                flat(p + 2);
                // The value starts at the dollar sign, so the expression's opening bytes are part
                // of its text. Start and begin are saved here because later matches overwrite the
                // token's own.
                value_start_ = p;
                value_begin_ = token_begin_;
                ++brace_depth_;
                mode_ = Mode::unquoted_brace;
                continue;
            }
            if (is(p, VALUE)) {
                bool is_float = false;
                const char* num = match_number(p, end, is_float);
                const char* m = run<VALUE>(p + 1, end);
                flat(m);
                // A number must cover the whole run of value bytes: "12" is an integer, but in
                // "12px" the number stops after two bytes and the run is an unquoted value.
                if (num == m) {
                    deliver_text(p, m);
                    mode_ = Mode::top;
                    return is_float ? Kind::floating : Kind::integer;
                }
                // The value goes on only when a dollar sign and an opening brace follow directly.
                // "a${b}" is read on in mode unquoted, while "a$b" ends after "a".
                if (m == end || m[0] != '$' || m + 1 == end || m[1] != '{') {
                    // The byte after the run ends the value: what mode
                    // unquoted would do, without scanning that byte twice.
                    deliver_text(p, m);
                    mode_ = Mode::top;
                    return Kind::unquoted;
                }
                value_start_ = p;
                value_begin_ = token_begin_;
                mode_ = Mode::unquoted;
                continue;
            }
            error_byte();  // '#', '$', '[' or '\'
            mode_ = Mode::top;
            continue;
        }

        case Mode::unquoted: {
            if (is(p, VALUE)) {
                const char* m = run<VALUE>(p + 1, end);
                flat(m);
                continue;
            }
            if (c == '$' && p + 1 < end && p[1] == '{') {
                flat(p + 2);
                ++brace_depth_;
                mode_ = Mode::unquoted_brace;
                continue;
            }
            // Space, tab, CR, line end, a quote, '#', '$', '[' or '\': the
            // value ends in front of it and the byte is scanned again.
            match(p + 1);
            return end_unquoted(false);
        }

        case Mode::unquoted_brace: {
            if (c == '$') {
                // A dollar sign is consumed together with the byte after it, whatever that is.
                // Only an opening brace there adds a level; the brace in "$}" closes nothing, and
                // in "$${" the brace is plain text.
                const char* m = p + 1 < end ? p + 2 : p + 1;
                match(m);
                if (m - p == 2 && p[1] == '{') ++brace_depth_;
                continue;
            }
            if (c == '}') {
                flat(p + 1);
                // Levels are counted so that nested expressions close in the right place:
                // "${a${b}}" goes 1, 2, 1, 0. At zero the value itself continues, so bytes right
                // after the brace still belong to it.
                if (brace_depth_ > 0) --brace_depth_;
                if (brace_depth_ == 0) mode_ = Mode::unquoted;
                continue;
            }
            const char* m = run<BRACE_TEXT>(p + 1, end);
            match(m);
            continue;
        }

        case Mode::single_array:
        case Mode::double_array: {
            const char q = mode_ == Mode::single_array ? '\'' : '"';
            // Line feeds count as spacing inside an array, so an array may span lines and its rows
            // are separated by semicolons alone.
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                const char* m = p + 1;
                while (m < end && (*m == ' ' || *m == '\t' || *m == '\r' || *m == '\n')) ++m;
                match(m);
                continue;
            }
            if (c == q) {
                flat(p + 1);
                mode_ = Mode::top;
                return Kind::quote;
            }
            if (c == ';') {
                flat(p + 1);
                return Kind::semicolon;
            }
            if (c == '$' && p + 1 < end && p[1] == '{') {
                flat(p + 2);
                ++brace_depth_;
                // Keeps tok_start_ and token_begin_ at the dollar sign while the pieces of the
                // expression are matched, so no separate value start is needed here. The mode
                // chosen next also remembers which quote closes the array.
                continuing_ = true;
                mode_ = mode_ == Mode::single_array ? Mode::single_array_brace : Mode::double_array_brace;
                continue;
            }
            if (is(p, ELEMENT)) {
                const char* m = run<ELEMENT>(p + 1, end);
                flat(m);
                deliver_text(p, m);
                bool is_float = false;
                // When no number matches, p comes back, which cannot equal m because the run holds
                // at least one byte.
                if (match_number(p, end, is_float) == m) return is_float ? Kind::floating : Kind::integer;
                return Kind::element;
            }
            // The mode stays as it is, so a bad byte costs one message and the rest of the array
            // is still read.
            error_byte();  // '#', '$', '\' or the other quote
            continue;
        }

        case Mode::single_array_brace:
        case Mode::double_array_brace: {
            if (c == '$') {
                const char* m = p + 1 < end ? p + 2 : p + 1;
                match(m);
                if (m - p == 2 && p[1] == '{') ++brace_depth_;
                // The match above cleared the flag, so it is set anew for the next piece.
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
                mode_ = mode_ == Mode::single_array_brace ? Mode::single_array : Mode::double_array;
                // tok_start_ still points at the opening dollar sign, so the text is the whole
                // expression with its braces. Unlike an unquoted value, "a${b}c" in an array
                // becomes three tokens: an element, a brace and an element.
                deliver_text(tok_start_, cur_);
                return Kind::brace;
            }
            match(run<BRACE_TEXT>(p + 1, end));
            continuing_ = true;
            continue;
        }

        case Mode::include_arg: {
            if (c == ' ' || c == '\t') {
                const char* m = p + 1;
                m = run<SPACE_TAB>(m, end);
                flat(m);
                continue;
            }
            if (c == '\n') {
                match(p + 1);
                mode_ = Mode::top;
                continue;
            }
            // As the first byte, either of these means there is no path to read.
            if (c == '\r' || c == '#') {
                error_byte();
                mode_ = Mode::top;
                continue;
            }
            const char* m = p + 1;
            while (m < end && *m != '\r' && *m != '\n' && *m != '#') ++m;
            flat(m);
            // Only the text is trimmed: for "my dir/a  # x" it is "my dir/a", while the token's
            // location also covers the two spaces. This t hides the token, but deliver_text()
            // still writes to the token it captured.
            const char* t = m;
            while (t[-1] == ' ' || t[-1] == '\t') --t;  // the first byte is neither
            deliver_text(p, t);
            mode_ = Mode::top;
            return Kind::include_path;
        }

        case Mode::single_verbatim:
        case Mode::double_verbatim: {
            const char d = mode_ == Mode::single_verbatim ? '\'' : '"';
            if (c == d) {
                // Takes at most three quotes. One or two are part of the string and the search
                // goes on; of four in a row the first three close it and the fourth is left to the
                // top mode.
                const char* m = p + 1;
                while (m < end && m - p < 3 && *m == d) ++m;
                match(m);
                if (m - p == 3) {
                    mode_ = Mode::top;
                    t.verbatim = true;
                    // The text is an unchanged slice of the input, ending in front of the closing
                    // quotes.
                    t.text = std::string_view(verbatim_start_, static_cast<std::size_t>(p - verbatim_start_));
                    return Kind::unquoted;
                }
                continue;
            }
            // Jumps to the next possible closing quote. If there is none, the rest of the input is
            // consumed and the next pass returns the end token.
            const void* dp = std::memchr(p, d, static_cast<std::size_t>(end - p));
            const char* m = dp ? static_cast<const char*>(dp) : end;
            match(m);
            continue;
        }
        }
    }
}

}  // namespace lumox_detail
