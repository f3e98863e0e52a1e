// The formatter: one pass over a document's items, writing each on a line of
// its own at its depth; what lies between items is only spacing and line
// ends, of which the blank lines the parser sees (the document's blank
// items) are kept, one per run.
#include "lumox/format.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "document/pages.hpp"

namespace lumox {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view rstrip(std::string_view s) {
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// The line end that the first line feed in [from, to) ends (`text` is
// looked at before `from` too: a comment's text ends with the carriage
// return of a CRLF line end).
std::string_view line_end_at(std::string_view text, std::size_t lf) {
    return lf > 0 && text[lf - 1] == '\r' ? std::string_view("\r\n") : std::string_view("\n");
}

// The formatted text, written into a buffer grown ahead of the writes: a
// formatted line is made of short pieces, which are copied in place, at most
// two moves each, rather than appended through std::string's checks or
// handed to memcpy one by one.
class Output {
public:
    explicit Output(std::size_t expected) {
        buf_.reserve(expected);
        lumox_document::advise_huge_pages(buf_.data(), expected);
        buf_.resize(expected);
    }

    [[gnu::always_inline]] void put(std::string_view s) {
        const std::size_t n = s.size();
        if (buf_.size() - size_ < n) grow(n);
        char* const d = buf_.data() + size_;
        const char* const p = s.data();
        if (n >= 8 && n <= 16) {
            std::uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + n - 8, 8);
            std::memcpy(d, &a, 8);
            std::memcpy(d + n - 8, &b, 8);
        } else if (n >= 4 && n < 8) {
            std::uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            std::memcpy(d, &a, 4);
            std::memcpy(d + n - 4, &b, 4);
        } else if (n > 16) {
            std::memcpy(d, p, n);
        } else if (n > 0) {
            d[0] = p[0];
            d[n / 2] = p[n / 2];
            d[n - 1] = p[n - 1];
        }
        size_ += n;
    }
    [[gnu::always_inline]] void put(char c) {
        if (buf_.size() == size_) grow(1);
        buf_[size_++] = c;
    }
    void spaces(std::size_t count) {
        if (buf_.size() - size_ < count) grow(count);
        std::memset(buf_.data() + size_, ' ', count);
        size_ += count;
    }
    std::size_t size() const { return size_; }
    std::string take() {
        buf_.resize(size_);
        return std::move(buf_);
    }

private:
    [[gnu::noinline]] void grow(std::size_t n) { buf_.resize(std::max(buf_.size() * 2, size_ + n)); }

    std::string buf_;
    std::size_t size_ = 0;
};

class Formatter {
public:
    Formatter(const Document& doc, const FormatOptions& options)
        : doc_(doc),
          text_(doc.text()),
          options_(options),
          le_(doc.line_end()),
          out_(text_.size() + text_.size() / 8 + 64) {}

    std::string run() {
        std::uint32_t at = 0;
        if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            out_.put(text_.substr(0, 3));
            at = 3;
        }
        line_begin_ = out_.size();
        prev_end_ = at;
        std::vector<std::size_t> open;  // sections whose `[]` comes later
        const auto& items = doc_.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            while (!open.empty() && items[open.back()].last == i) {
                close(items[open.back()]);
                open.pop_back();
            }
            const Item& it = items[i];
            if (it.kind == ItemKind::Blank) {
                ++blanks_;
                continue;
            }
            if (it.kind == ItemKind::Comment && it.end_of_line && !has_lf(prev_end_, it.span.begin)) {
                out_.put(' ');
            } else {
                separate(it.span.begin);
                indent(it.depth);
            }
            write(it);
            if (it.kind == ItemKind::Section) {
                open.push_back(i);
                prev_end_ = it.op.end;
            } else {
                prev_end_ = it.span.end;
            }
        }
        while (!open.empty()) {
            close(items[open.back()]);
            open.pop_back();
        }
        if (!first_) {
            const std::size_t lf = text_.find('\n', prev_end_);
            out_.put(lf == std::string_view::npos ? le_ : line_end_at(text_, lf));
        }
        return out_.take();
    }

private:
    bool has_lf(std::uint32_t from, std::uint32_t to) const {
        return text_.substr(from, to - from).find('\n') != std::string_view::npos;
    }

    // What separates the item at `begin` from the one before: a line end, and
    // an empty line where the input had one (a blank line for the parser
    // where it had one, as many as the document's items count there).
    void separate(std::uint32_t begin) {
        const int blanks = blanks_;
        blanks_ = 0;
        if (first_) {
            first_ = false;
            return;
        }
        const std::string_view gap = text_.substr(prev_end_, begin - prev_end_);
        const std::size_t lf = gap.find('\n');
        if (lf == std::string_view::npos) {
            out_.put(le_);
        } else {
            const std::string_view first = line_end_at(text_, prev_end_ + lf);
            out_.put(first);
            if (blanks > 0) {
                out_.put('\n');
                for (int k = 1; k < blanks; ++k) out_.put("\r\n\n");
            } else if (first.size() == 2 && gap.find('\n', lf + 1) != std::string_view::npos) {
                out_.put("\r\n");  // an empty CRLF line, which the parser does not count
            }
        }
        line_begin_ = out_.size();
    }

    // Indentation for `depth`, written at once; returns its size.
    std::size_t indent(std::int32_t depth) {
        const std::size_t size = static_cast<std::size_t>(depth) * options_.indent.size();
        while (indents_.size() < size) indents_ += options_.indent;
        out_.put(std::string_view(indents_).substr(0, size));
        return size;
    }

    void close(const Item& section) {
        separate(section.value.begin);
        indent(section.depth);
        out_.put("[]");
        prev_end_ = section.value.end;
    }

    void write(const Item& it) {
        switch (it.kind) {
        case ItemKind::Section:
            out_.put('[');
            out_.put(doc_.slice(it.name));
            out_.put(']');
            break;
        case ItemKind::Field:
            out_.put(doc_.slice(it.name));
            out_.put(' ');
            out_.put(doc_.slice(it.op));
            out_.put(' ');
            value(it);
            break;
        case ItemKind::Comment:
            out_.put(rstrip(doc_.slice(it.name)));
            break;
        case ItemKind::Include:
            out_.put(doc_.slice(it.span));
            break;
        case ItemKind::Blank:
            break;
        }
    }

    // A value: scalars as written; arrays with their elements and the
    // spacing inside rows as written (it is part of the value), "; " between
    // rows, and line breaks outside rows kept, the next line aligned under
    // the first element.
    void value(const Item& f) {
        const auto& tokens = doc_.tokens();
        if (f.first_token == f.end_token) {
            out_.put(doc_.slice(f.value));
            return;
        }
        // The column of the first element, where continuation lines start.
        const std::size_t column = out_.size() - line_begin_ + 1;
        out_.put(doc_.slice(tokens[f.first_token].span));
        for (std::uint32_t k = f.first_token + 1; k < f.end_token; ++k) {
            const Token& prev = tokens[k - 1];
            const Token& tok = tokens[k];
            const std::string_view gap = text_.substr(prev.span.end, tok.span.begin - prev.span.end);
            const bool dropped = prev.kind != ValueToken::Element || tok.kind != ValueToken::Element;
            if (!dropped) {
                out_.put(gap);
            } else if (const std::size_t lf = gap.find('\n'); lf != std::string_view::npos) {
                out_.put(line_end_at(text_, prev.span.end + lf));
                line_begin_ = out_.size();
                const std::size_t indented = indent(f.depth);
                out_.spaces(column > indented ? column - indented : 0);
            } else if (prev.kind == ValueToken::Separator) {
                out_.put(' ');
            }
            out_.put(doc_.slice(tok.span));
        }
    }

    const Document& doc_;
    std::string_view text_;
    const FormatOptions& options_;
    std::string_view le_;
    Output out_;
    std::string indents_;         // the indentation of the deepest item so far
    std::size_t line_begin_ = 0;  // where the line of the current item starts in the output
    std::uint32_t prev_end_ = 0;
    int blanks_ = 0;  // blank-line items since the last item written
    bool first_ = true;
};

}  // namespace

std::string format(const Document& doc, const FormatOptions& options) { return Formatter(doc, options).run(); }

std::string format_text(const std::string& text, const FormatOptions& options) {
    return format(Document(text), options);
}

}  // namespace lumox
