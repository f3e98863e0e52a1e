// The formatter: one pass over a document's items, writing each on a line of
// its own at its depth; what lies between items is only spacing and line
// ends, of which the blank lines the parser would see are kept (one per run).
#include "lumox/format.hpp"

#include <vector>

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

// Blank-line tokens the scanner makes of the spacing `gap` between two items:
// a line feed followed by one or more runs of spaces or tabs and a line feed
// is one; a carriage return breaks such a run.
int blank_lines(std::string_view gap) {
    int count = 0;
    std::size_t i = 0;
    while (i < gap.size()) {
        if (gap[i] != '\n') {
            ++i;
            continue;
        }
        std::size_t m = i + 1, q = m;
        for (;;) {
            while (q < gap.size() && (gap[q] == ' ' || gap[q] == '\t')) ++q;
            if (q < gap.size() && gap[q] == '\n') {
                m = ++q;
                continue;
            }
            break;
        }
        if (m - i > 1) ++count;
        i = m;
    }
    return count;
}

class Formatter {
public:
    Formatter(const Document& doc, const FormatOptions& options)
        : doc_(doc), text_(doc.text()), options_(options), le_(doc.line_end()) {}

    std::string run() {
        out_.reserve(text_.size() + text_.size() / 8);
        std::uint32_t at = 0;
        if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            out_ += text_.substr(0, 3);
            at = 3;
        }
        prev_end_ = at;
        std::vector<std::size_t> open;  // sections whose `[]` comes later
        const auto& items = doc_.items();
        for (std::size_t i = 0; i < items.size(); ++i) {
            while (!open.empty() && items[open.back()].last == i) {
                close(items[open.back()]);
                open.pop_back();
            }
            const Item& it = items[i];
            if (it.kind == ItemKind::Blank) continue;
            if (it.kind == ItemKind::Comment && it.end_of_line && !has_lf(prev_end_, it.span.begin)) {
                out_ += ' ';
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
            out_ += lf == std::string_view::npos ? le_ : line_end_at(text_, lf);
        }
        return std::move(out_);
    }

private:
    bool has_lf(std::uint32_t from, std::uint32_t to) const {
        return text_.substr(from, to - from).find('\n') != std::string_view::npos;
    }

    // What separates the item at `begin` from the one before: a line end, and
    // an empty line where the input had one (a blank line for the parser
    // where it had one, the same number of them).
    void separate(std::uint32_t begin) {
        if (first_) {
            first_ = false;
            return;
        }
        const std::string_view gap = text_.substr(prev_end_, begin - prev_end_);
        const std::size_t lf = gap.find('\n');
        if (lf == std::string_view::npos) {
            out_ += le_;
            return;
        }
        const std::string_view first = line_end_at(text_, prev_end_ + lf);
        out_ += first;
        const int blanks = blank_lines(gap);
        if (blanks > 0) {
            out_ += '\n';
            for (int k = 1; k < blanks; ++k) out_ += "\r\n\n";
        } else if (first.size() == 2 && gap.find('\n', lf + 1) != std::string_view::npos) {
            out_ += "\r\n";  // an empty CRLF line, which the parser does not count
        }
    }

    void indent(std::int32_t depth) {
        for (std::int32_t d = 0; d < depth; ++d) out_ += options_.indent;
    }

    void close(const Item& section) {
        separate(section.value.begin);
        indent(section.depth);
        out_ += "[]";
        prev_end_ = section.value.end;
    }

    void write(const Item& it) {
        switch (it.kind) {
        case ItemKind::Section:
            out_ += '[';
            out_ += doc_.slice(it.name);
            out_ += ']';
            break;
        case ItemKind::Field: {
            const std::size_t line_begin = out_.rfind('\n') == std::string::npos ? 0 : out_.rfind('\n') + 1;
            out_ += doc_.slice(it.name);
            out_ += ' ';
            out_ += doc_.slice(it.op);
            out_ += ' ';
            value(it, out_.size() - line_begin, it.depth);
            break;
        }
        case ItemKind::Comment:
            out_ += rstrip(doc_.slice(it.name));
            break;
        case ItemKind::Include:
            out_ += text_.substr(it.span.begin, it.span.size());
            break;
        case ItemKind::Blank:
            break;
        }
    }

    // A value: scalars as written; arrays with their elements and the
    // spacing inside rows as written (it is part of the value), "; " between
    // rows, and line breaks outside rows kept, the next line aligned under
    // the first element.
    void value(const Item& f, std::size_t column, std::int32_t depth) {
        const auto& tokens = doc_.tokens();
        if (f.first_token == f.end_token) {
            out_ += doc_.slice(f.value);
            return;
        }
        const Token& first = tokens[f.first_token];
        std::string align;
        for (std::int32_t d = 0; d < depth; ++d) align += options_.indent;
        const std::size_t indent_size = align.size();
        align.append(column + 1 > indent_size ? column + 1 - indent_size : 0, ' ');
        out_ += doc_.slice(first.span);
        for (std::uint32_t k = f.first_token + 1; k < f.end_token; ++k) {
            const Token& prev = tokens[k - 1];
            const Token& tok = tokens[k];
            const std::string_view gap = text_.substr(prev.span.end, tok.span.begin - prev.span.end);
            const bool dropped = prev.kind != ValueToken::Element || tok.kind != ValueToken::Element;
            if (!dropped) {
                out_ += gap;
            } else if (const std::size_t lf = gap.find('\n'); lf != std::string_view::npos) {
                out_ += line_end_at(text_, prev.span.end + lf);
                out_ += align;
            } else if (prev.kind == ValueToken::Separator) {
                out_ += ' ';
            }
            out_ += doc_.slice(tok.span);
        }
    }

    const Document& doc_;
    std::string_view text_;
    const FormatOptions& options_;
    std::string_view le_;
    std::string out_;
    std::uint32_t prev_end_ = 0;
    bool first_ = true;
};

}  // namespace

std::string format(const Document& doc, const FormatOptions& options) { return Formatter(doc, options).run(); }

std::string format_text(const std::string& text, const FormatOptions& options) {
    return format(Document(text), options);
}

}  // namespace lumox
