// Items read whole: the top-level lines that make most documents, read in one
// straight pass over their bytes instead of token by token.
//
// read_item() leaves the scanner exactly as the tokens of the item would
// have left it (read position, line, gap, last token's start and position),
// so the modes take over seamlessly wherever it declines.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "detail/byte_runs.hpp"
#include "detail/scanner.hpp"

namespace lumox_detail {

namespace items {

/// Whether the four bytes at p are " = " and a byte that is not spacing:
/// the operator as most fields write it, looked at in one load.
inline bool spaced_equals(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    if constexpr (std::endian::native == std::endian::little)
        return (w & 0xffffffu) == 0x203d20u && !(byte_classes[w >> 24] & BLANK);
    else
        return (w >> 8) == 0x203d20u && !(byte_classes[w & 0xffu] & BLANK);
}

}  // namespace items

[[gnu::always_inline]] inline Scanner::Read Scanner::read_item(Item& item) {
    static_assert(static_cast<unsigned char>(Mode::top) == 0);
    if ((static_cast<unsigned char>(mode_) | no_shortcuts_) != 0) return Read::none;
    const char* const end = end_;
    const char* p = cur_;
    // What the item changes is kept here and stored only once it is read.
    int line = line_;
    const char* line_start = line_start_;
    const char* gap = gap_;
    if (p == end) return Read::none;
    if (!masks_.covers(p)) [[unlikely]]
        masks_.fill(p, end);
    if (*p != '\n' && is(p, BLANK)) {
        // Spacing after the last item, before a comment or the line end.
        gap = p;
        p = run<BLANK>(p + 1, end);
        if (p == end) return Read::none;
    }
    // The stops of spacing, names and values in the bytes from here on, read
    // once: a run of the item that ends among them takes a bit scan each.
    const char* const first = p;
    std::uint64_t space_tab_stops = 0, name_stops = 0, value_stops = 0;
    if (masks_.holds(first)) [[likely]] {
        space_tab_stops = masks_.word<ByteMasks::space_tab_stops>(first) & ByteMasks::word_held;
        name_stops = masks_.word<ByteMasks::name_stops>(first) & ByteMasks::word_held;
        value_stops = masks_.word<ByteMasks::value_stops>(first) & ByteMasks::word_held;
    }
    // The first stop at or after `from` (at or after `first`) in `stops`,
    // else where `rest` finds it.
    auto first_stop = [&](std::uint64_t stops, const char* from, auto rest) __attribute__((always_inline)) {
        const std::size_t rel = static_cast<std::size_t>(from - first);
        if (rel < ByteMasks::word_bytes) [[likely]] {
            if (const std::uint64_t s = stops & (~std::uint64_t{0} << rel)) [[likely]]
                return first + static_cast<unsigned>(std::countr_zero(s));
        }
        return rest(from);
    };
    if (*p == '\n') {
        const char* const m = p + 1;
        const char* q = first_stop(space_tab_stops, m, [&](const char* f) { return masks_.space_tab_end(f, end); });
        if (q == end) return Read::none;
        if (is(q, NAME)) [[likely]] {
            // Mostly a field's name after the indentation.
            ++line;
            line_start = m;
            gap = q > m ? m : p;
            p = q;
        } else if (*q == '\n') {
            // Blank lines: the line ends up to the last one followed only by
            // spaces and tabs, as one token.
            int lines = 1;
            const char* after = m;
            do {
                after = ++q;
                ++lines;
                q = masks_.space_tab_end(q, end);
            } while (q != end && *q == '\n');
            tok_start_ = p;
            token_begin_ = {line, static_cast<int>(p - line_start) + 1};
            line_ = line + lines;
            line_start_ = cur_ = after;
            gap_ = gap;
            return Read::blank_line;
        } else {
            // A lone line end, then the indentation as a gap of its own.
            ++line;
            line_start = m;
            if (*q == '\r') {
                gap = m;
                p = run<BLANK>(q, end);
                if (p == end) return Read::none;
            } else {
                gap = q > m ? m : p;
                p = q;
            }
        }
    }
    const position at{line, static_cast<int>(p - line_start) + 1};
    // The last token of the item: where the scanner stands after it.
    auto commit = [&](const char* token, const char* after) __attribute__((always_inline)) {
        tok_start_ = token;
        token_begin_ = {line, static_cast<int>(token - line_start) + 1};
        cur_ = after;
        line_ = line;
        line_start_ = line_start;
        gap_ = gap;
    };

    if (is(p, NAME)) {
        if (*p == '!') return Read::none;  // perhaps "!include"
        const char* const name_end =
            first_stop(name_stops, p + 1, [&](const char* f) { return masks_.name_end(f, end); });
        const char* v;
        // Mostly " = " and then the value.
        if (end - name_end >= 4 && items::spaced_equals(name_end)) [[likely]] {
            item.is_override = false;
            v = name_end + 3;
        } else {
            const char* o = run<BLANK>(name_end, end);
            if (o == end) return Read::none;
            if (*o == '=') {
                item.is_override = false;
                ++o;
            } else if (*o == ':') {
                item.is_override = true;
                if (end - o >= 10 && std::memcmp(o, ":override=", 10) == 0)
                    o += 10;
                else if (end - o >= 2 && o[1] == '=')
                    o += 2;
                else
                    return Read::none;
            } else {
                return Read::none;
            }
            v = run<BLANK>(o, end);
            if (v == end) return Read::none;
        }
        item.text = std::string_view(p, static_cast<std::size_t>(name_end - p));
        store_whole(item.at, at);
        // Value bytes up to something else than a brace expression: the
        // byte after them is scanned next at the top level, as after the
        // value's own token.
        const char* value_end = first_stop(value_stops, v, [&](const char* f) { return masks_.value_end(f, end); });
        if (value_end != v) {
            // A brace after value bytes (which may make a number, a token of
            // its own) is left to the modes.
            if (value_end != end && *value_end == '$') return Read::none;
            commit(v, value_end);
            item.value = std::string_view(v, static_cast<std::size_t>(value_end - v));
            return Read::field;
        }
        if (*v == '\'' || *v == '"') {
            if (end - v >= 3 && v[1] == *v && v[2] == *v) {
                // A triple-quoted string: its text runs up to the next three
                // quotes of its kind, over as many lines as it takes.
                const char* const text = v + 3;
                const char* const close = triple_end(text, end, *v);
                if (close == end) return Read::none;  // not closed: the modes report it
                for (const char* nl = line_end(text, close); nl != close; nl = line_end(nl + 1, close)) {
                    ++line;
                    line_start = nl + 1;
                }
                // The closing quotes are the last token.
                commit(close, close + 3);
                item.value = std::string_view(text, static_cast<std::size_t>(close - text));
                return Read::verbatim_field;
            }
            // The opening quote; the array is read next.
            commit(v, v + 1);
            mode_ = *v == '\'' ? Mode::single_array : Mode::double_array;
            return Read::array_field;
        }
        // Brace expressions closed on their line with no '$' inside, and the
        // value bytes between and after them.
        if (*v != '$') return Read::none;
        for (;;) {
            if (end - value_end < 2 || value_end[1] != '{') return Read::none;  // a lone '$'
            const char* const brace = brace_end(value_end + 2, end);
            if (brace == end || *brace != '}') return Read::none;
            value_end = run<VALUE>(brace + 1, end);
            if (value_end == end || *value_end != '$') break;
        }
        commit(v, value_end);
        item.value = std::string_view(v, static_cast<std::size_t>(value_end - v));
        return Read::field;
    }
    if (*p == '[') {
        if (p + 1 < end && p[1] == ']') {
            commit(p, p + 2);
            store_whole(item.at, at);
            return Read::close_section;
        }
        const char* const h = run<SPACE_TAB>(p + 1, end);
        if (h == end || !is(h, HEADER)) return Read::none;
        const char* const path_end = run<HEADER>(h + 1, end);
        const char* const close = run<SPACE_TAB>(path_end, end);
        if (close == end || *close != ']') return Read::none;
        commit(close, close + 1);
        item.text = std::string_view(h, static_cast<std::size_t>(path_end - h));
        store_whole(item.at, at);
        return Read::open_section;
    }
    if (*p == '#') {
        const char* const text_end = masks_.line_feed(p + 1, end);
        commit(p, text_end);
        item.text = std::string_view(p, static_cast<std::size_t>(text_end - p));
        store_whole(item.at, at);
        return Read::comment;
    }
    return Read::none;
}

}  // namespace lumox_detail
