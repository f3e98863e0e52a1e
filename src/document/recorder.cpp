// The recorder: items from the constructs of the parse, blank lines and the
// `[]` of sections from the spacing between them.
#include "document/recorder.hpp"

#include <cstring>

#include "document/pages.hpp"
#include "document/tokens.hpp"

namespace lumox_document {

using lumox::Item;
using lumox::ItemKind;
using lumox::Span;
using lumox::Token;
using lumox::ValueToken;
using lumox_detail::position;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

ItemRecorder::ItemRecorder(std::string_view text, std::uint32_t body, std::vector<Item>& items,
                           std::vector<Token>& tokens)
    : text_(text), body_(body), items_(items), tokens_(tokens), prev_end_(body), anchor_start_(body) {
    // About one item per line, and a token for every forty bytes or so in
    // documents of many arrays: room for most documents at once.
    items_.reserve(text.size() / 24 + 4);
    tokens_.reserve(text.size() / 40 + 4);
    advise_huge_pages(items_.data(), items_.capacity() * sizeof(Item));
}

Item& ItemRecorder::add(ItemKind kind, std::uint32_t begin, position at) {
    if (blanks_ > 0) blanks_before(begin);
    Item& it = items_.emplace_back();
    it.kind = kind;
    it.span.begin = begin;
    it.parent = open_.empty() ? -1 : open_.back();
    it.depth = static_cast<std::int32_t>(open_.size());
    it.line = at.line;
    it.column = at.column;
    anchor_line_ = at.line;
    anchor_start_ = begin - static_cast<std::uint32_t>(at.column - 1);
    return it;
}

// The scanner makes a blank line of a line end followed by one or more runs
// of spaces or tabs each ended by a line end (a carriage return breaks such
// a run); the gap holds nothing but spacing and line ends.
void ItemRecorder::blanks_before(std::uint32_t until) {
    for (std::uint32_t i = prev_end_; blanks_ > 0 && i < until;) {
        if (text_[i] != '\n') {
            ++i;
            continue;
        }
        std::uint32_t m = i + 1, q = m;
        for (;;) {
            while (q < until && (text_[q] == ' ' || text_[q] == '\t')) ++q;
            if (q < until && text_[q] == '\n') {
                m = ++q;
                continue;
            }
            break;
        }
        if (m - i > 1) {
            // Its line, counted from the anchor, which moves here.
            for (std::uint32_t p = anchor_start_; p < i;) {
                const void* nl = std::memchr(text_.data() + p, '\n', i - p);
                if (!nl) break;
                p = static_cast<std::uint32_t>(static_cast<const char*>(nl) - text_.data()) + 1;
                ++anchor_line_;
                anchor_start_ = p;
            }
            Item& b = items_.emplace_back();
            b.kind = ItemKind::Blank;
            b.span = Span{i, m};
            b.parent = open_.empty() ? -1 : open_.back();
            b.depth = static_cast<std::int32_t>(open_.size());
            b.line = anchor_line_;
            b.column = static_cast<int>(i - anchor_start_) + 1;
            --blanks_;
        }
        i = m;
    }
    blanks_ = 0;
}

Span ItemRecorder::operator_after(std::uint32_t from, bool is_override) const {
    while (is_blank(text_[from])) ++from;
    std::uint32_t size = 1;
    if (is_override) size = text_.compare(from, 10, ":override=") == 0 ? 10 : 2;
    return Span{from, from + size};
}

void ItemRecorder::open_section(std::string_view path, position at) {
    // `[`, spaces or tabs, the path, spaces or tabs, `]`.
    std::uint32_t begin = offset(path);
    while (text_[begin - 1] != '[') --begin;
    std::uint32_t close = offset(path) + static_cast<std::uint32_t>(path.size());
    while (text_[close] != ']') ++close;
    Item& s = add(ItemKind::Section, begin - 1, at);
    s.name = Span{offset(path), offset(path) + static_cast<std::uint32_t>(path.size())};
    s.op = Span{begin - 1, close + 1};
    open_.push_back(static_cast<std::int32_t>(items_.size() - 1));
    prev_end_ = close + 1;
}

void ItemRecorder::close_section() {
    std::uint32_t p = prev_end_;
    while (text_[p] != '[') ++p;  // spacing and line ends up to the `[]`
    if (blanks_ > 0) blanks_before(p);
    Item& s = items_[static_cast<std::size_t>(open_.back())];
    s.value = Span{p, p + 2};
    s.span.end = p + 2;
    s.last = static_cast<std::uint32_t>(items_.size());
    open_.pop_back();
    prev_end_ = p + 2;
}

void ItemRecorder::field(std::string_view name, bool is_override, std::string_view value, bool verbatim, position at) {
    const std::uint32_t begin = offset(name);
    Item& f = add(ItemKind::Field, begin, at);
    f.name = Span{begin, begin + static_cast<std::uint32_t>(name.size())};
    f.op = operator_after(f.name.end, is_override);
    f.is_override = is_override;
    f.verbatim = verbatim;
    // A triple-quoted value's text is what lies between the delimiters.
    const std::uint32_t quotes = verbatim ? 3 : 0;
    f.value = Span{offset(value) - quotes, offset(value) + static_cast<std::uint32_t>(value.size()) + quotes};
    f.first_token = f.end_token = static_cast<std::uint32_t>(tokens_.size());
    f.span.end = prev_end_ = f.value.end;
}

void ItemRecorder::field(std::string_view name, bool is_override, std::string&&, position at) {
    const std::uint32_t begin = offset(name);
    Item& f = add(ItemKind::Field, begin, at);
    f.name = Span{begin, begin + static_cast<std::uint32_t>(name.size())};
    f.op = operator_after(f.name.end, is_override);
    f.is_override = is_override;
    f.first_token = static_cast<std::uint32_t>(tokens_.size());
    std::uint32_t quote = f.op.end;
    while (is_blank(text_[quote])) ++quote;
    array_tokens(text_, quote, tokens_);
    f.end_token = static_cast<std::uint32_t>(tokens_.size());
    f.value = Span{tokens_[f.first_token].span.begin, tokens_.back().span.end};
    f.span.end = prev_end_ = f.value.end;
}

void ItemRecorder::comment(std::string_view text, position at) {
    const std::uint32_t begin = offset(text);
    Item& c = add(ItemKind::Comment, begin, at);
    c.name = c.span = Span{begin, begin + static_cast<std::uint32_t>(text.size())};
    std::uint32_t p = begin;
    while (p > body_ && text_[p - 1] != '\n' && is_blank(text_[p - 1])) --p;
    c.end_of_line = p > body_ && text_[p - 1] != '\n';
    prev_end_ = c.span.end;
}

void ItemRecorder::blank() { ++blanks_; }

void ItemRecorder::include(std::string_view path, position at) {
    // `!include`, spaces or tabs, the path (the parser's text of it ends
    // before the spacing that follows).
    std::uint32_t begin = offset(path);
    while (text_[begin - 1] == ' ' || text_[begin - 1] == '\t') --begin;
    Item& inc = add(ItemKind::Include, begin - 8, at);
    inc.name = Span{offset(path), offset(path) + static_cast<std::uint32_t>(path.size())};
    inc.span.end = prev_end_ = inc.name.end;
}

void ItemRecorder::finish() {
    if (blanks_ > 0) blanks_before(static_cast<std::uint32_t>(text_.size()));
}

}  // namespace lumox_document
