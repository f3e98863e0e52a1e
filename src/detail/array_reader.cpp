// Quoted arrays read whole: the bytes up to the closing quote are looked at
// through the line reader's masks, or a block at a time, for the few that
// matter (quotes, '#', '$', '\', ';' and line feeds); everything between them
// is elements and spacing, whose stored text is copied row by row.
#include <bit>
#include <cstdint>
#include <string>

#include "detail/byte_runs.hpp"
#include "detail/scanner.hpp"

namespace lumox_detail {

namespace {

bool is_array_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The row [from, to) without the spacing around it (empty when it holds
// only spacing). Rows after the first mostly begin with a line end and
// indentation.
std::string_view trimmed(const char* from, const char* to) {
    for (;;) {
        from = run<BLANK>(from, to);
        if (from == to || *from != '\n') break;
        ++from;
    }
    while (to > from && is_array_space(to[-1])) --to;
    return std::string_view(from, static_cast<std::size_t>(to - from));
}

#if LUMOX_RUNS_SSE2
// The bytes of a block that an array reader stops at: '"', '#', '$', '\'',
// '\\', ';' and line feeds.
inline unsigned array_stops(__m128i v) {
    __m128i stop = _mm_or_si128(runs::in_range(v, '"', '$'), runs::eq(v, '\''));
    stop = _mm_or_si128(stop, _mm_or_si128(runs::eq(v, '\\'), runs::eq(v, ';')));
    stop = _mm_or_si128(stop, runs::eq(v, '\n'));
    return static_cast<unsigned>(_mm_movemask_epi8(stop));
}
#endif

}  // namespace

bool Scanner::plain_array(std::string& stored, std::string_view& text) {
    if (mode_ != Mode::single_array && mode_ != Mode::double_array) return false;
    if (continuing_ || !shortcuts_) return false;
    const char quote = mode_ == Mode::single_array ? '\'' : '"';
    const char* const end = end_;
    const char* const open = cur_ - 1;  // the opening quote
    int line = line_;
    const char* line_start = line_start_;
    // Rows joined by "; " between single quotes; no row may be empty, but an
    // array may hold nothing at all. While the rows read so far stand in the
    // input as they are stored (`tidy`), nothing is copied: the stored text
    // so far is the input from the opening quote up to `expected`, where the
    // next row has to begin to keep it so.
    bool tidy = quote == '\'';
    const char* expected = cur_;
    if (!tidy) stored.assign(1, '\'');
    const char* row = cur_;  // where the current row begins
    const char* close = nullptr;
    // Adds a row read up to `stop` (a ';' or the closing quote).
    auto add_row = [&](std::string_view r, const char* stop) {
        if (tidy) {
            if (r.data() == expected && r.data() + r.size() == stop) return;
            tidy = false;
            stored.assign(open, expected);
        }
        stored.append(r);
    };
    // Steps to the byte at `s`; false at the closing quote and wherever the
    // array is not a plain one.
    auto stop_at = [&](const char* s) {
        const char c = *s;
        if (c == '\n') {
            ++line;
            line_start = s + 1;
            return true;
        }
        if (c == ';') {
            const std::string_view r = trimmed(row, s);
            if (r.empty()) return false;
            add_row(r, s);
            if (tidy && s + 1 < end && s[1] == ' ') {
                expected = s + 2;
            } else {
                if (tidy) {
                    tidy = false;
                    stored.assign(open, s);
                }
                stored.append("; ");
            }
            row = s + 1;
            return true;
        }
        if (c == quote) close = s;
        return false;  // the closing quote, or '#', '$', '\', the other quote or an empty row
    };
    const char* p = cur_;
    // Through the line reader's masks while they hold the bytes, then a block
    // at a time.
    while (!close && end - p >= ByteMasks::word_bytes && masks_.holds(p)) {
        std::uint64_t stops = masks_.word<ByteMasks::array_stops>(p) & ByteMasks::word_held;
        for (; stops; stops &= stops - 1) {
            if (!stop_at(p + std::countr_zero(stops))) {
                if (!close) return false;
                break;
            }
        }
        p += ByteMasks::word_bytes;
    }
#if LUMOX_RUNS_SSE2
    while (!close && end - p >= 16) {
        for (unsigned stops = array_stops(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); stops;
             stops &= stops - 1) {
            if (!stop_at(p + __builtin_ctz(stops))) {
                if (!close) return false;
                break;
            }
        }
        p += 16;
    }
#endif
    for (; !close && p < end; ++p) {
        const char c = *p;
        if (c == '"' || c == '#' || c == '$' || c == '\'' || c == '\\' || c == ';' || c == '\n')
            if (!stop_at(p) && !close) return false;
    }
    if (!close) return false;
    const std::string_view last = trimmed(row, close);
    if (last.empty() && row != cur_) return false;  // an empty row after a ';'
    add_row(last, close);
    if (tidy) {
        text = std::string_view(open, static_cast<std::size_t>(close + 1 - open));
    } else {
        stored.push_back('\'');
        text = stored;
    }
    // Where the closing quote's token leaves the scanner.
    tok_start_ = close;
    cur_ = close + 1;
    mode_ = Mode::top;
    line_ = line;
    line_start_ = line_start;
    token_begin_ = {line, static_cast<int>(close - line_start) + 1};
    return true;
}

}  // namespace lumox_detail
