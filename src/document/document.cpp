// The lossless document: the text, its items with their spans, the tree it
// means, and saving.
#include "lumox/document.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "detail/entry.hpp"
#include "document/tokens.hpp"

namespace lumox {

namespace fs = std::filesystem;
using lumox_document::RawToken;
using lumox_document::Tok;
using lumox_document::TokenSource;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

Span span_of(const RawToken& t) { return Span{t.begin, t.end}; }

}  // namespace

Document::Document(std::string text, fs::path file) : text_(std::move(text)), file_(std::move(file)) {
    if (file_.empty()) {
        std::error_code ec;
        base_ = fs::current_path(ec);
    } else {
        base_ = file_.parent_path();
    }
    build();
}

Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::error_code ec;
    if (!in || fs::is_directory(path, ec)) throw Error("cannot open file '" + path.native() + "'");
    std::ostringstream ss;
    ss << in.rdbuf();
    return Document(std::move(ss).str(), path);
}

std::string_view Document::line_end() const {
    const std::size_t nl = text_.find('\n');
    if (nl != std::string::npos && nl > 0 && text_[nl - 1] == '\r') return "\r\n";
    return "\n";
}

std::uint32_t Document::offset_of(int line, int column) const {
    const std::uint32_t bom = text_.compare(0, kBom.size(), kBom) == 0 ? 3 : 0;
    if (line_starts_.empty()) line_starts_ = lumox_document::line_starts(std::string_view(text_).substr(bom));
    return bom + line_starts_[static_cast<std::size_t>(line - 1)] + static_cast<std::uint32_t>(column - 1);
}

// Parses the text (a leading byte order mark is trivia, outside the parse),
// then walks the scanner's tokens once, making an item of each construct.
void Document::build() {
    const std::uint32_t bom = text_.compare(0, kBom.size(), kBom) == 0 ? 3 : 0;
    const std::string_view body = std::string_view(text_).substr(bom);
    bool includes = false;
    tree_ = lumox_detail::parse_borrowed(file_, body, &includes);
    has_includes_ = includes;
    expanded_ = !includes;
    line_starts_.clear();  // made by the first edit that needs it

    items_.clear();
    tokens_.clear();
    std::vector<std::int32_t> open;  // section items whose `[]` is still to come
    TokenSource source(body);
    RawToken t;
    auto shift = [&](RawToken& r) {
        r.begin += bom;
        r.end += bom;
    };
    auto next = [&](RawToken& r) {
        const bool ok = source.next(r);
        shift(r);
        return ok;
    };
    auto new_item = [&](ItemKind kind, const RawToken& first) -> Item& {
        Item& it = items_.emplace_back();
        it.kind = kind;
        it.span.begin = first.begin;
        it.parent = open.empty() ? -1 : open.back();
        it.depth = static_cast<std::int32_t>(open.size());
        it.line = first.line;
        it.column = first.column;
        return it;
    };
    items_.reserve(body.size() / 24 + 4);
    tokens_.reserve(body.size() / 24 + 4);
    while (next(t)) {
        switch (t.kind) {
        case Tok::LBracket: {
            Item& s = new_item(ItemKind::Section, t);
            RawToken path, close;
            next(path);
            next(close);
            s.name = span_of(path);
            s.op = Span{t.begin, close.end};
            open.push_back(static_cast<std::int32_t>(items_.size() - 1));
            break;
        }
        case Tok::SectionEnd: {
            Item& s = items_[static_cast<std::size_t>(open.back())];
            s.value = span_of(t);
            s.span.end = t.end;
            s.last = static_cast<std::uint32_t>(items_.size());
            open.pop_back();
            break;
        }
        case Tok::Identifier: {
            const std::size_t index = items_.size();
            new_item(ItemKind::Field, t);
            RawToken op, v;
            next(op);
            next(v);
            // The value starts after the spacing that follows the operator
            // (a triple-quoted value's token is its closing delimiter).
            std::uint32_t vb = op.end;
            while (is_blank(text_[vb])) ++vb;
            Item& f = items_[index];
            f.name = span_of(t);
            f.op = span_of(op);
            f.is_override = op.kind == Tok::Override;
            f.first_token = static_cast<std::uint32_t>(tokens_.size());
            if (v.kind == Tok::Quote) {
                tokens_.push_back(Token{ValueToken::Quote, span_of(v)});
                RawToken e;
                while (next(e)) {
                    const ValueToken k = e.kind == Tok::Quote       ? ValueToken::Quote
                                         : e.kind == Tok::Semicolon ? ValueToken::Separator
                                                                    : ValueToken::Element;
                    tokens_.push_back(Token{k, span_of(e)});
                    if (k == ValueToken::Quote) break;
                }
            } else {
                f.verbatim = text_.compare(vb, 3, "'''") == 0 || text_.compare(vb, 3, "\"\"\"") == 0;
            }
            f.end_token = static_cast<std::uint32_t>(tokens_.size());
            f.value = Span{vb, f.end_token > f.first_token ? tokens_.back().span.end : v.end};
            f.span.end = f.value.end;
            break;
        }
        case Tok::Comment: {
            Item& c = new_item(ItemKind::Comment, t);
            c.name = c.span = span_of(t);
            std::uint32_t p = t.begin;
            while (p > bom && text_[p - 1] != '\n' && is_blank(text_[p - 1])) --p;
            c.end_of_line = p > bom && text_[p - 1] != '\n';
            break;
        }
        case Tok::Include: {
            Item& inc = new_item(ItemKind::Include, t);
            RawToken path;
            next(path);
            // The path's token runs over the spacing after it.
            while (text_[path.end - 1] == ' ' || text_[path.end - 1] == '\t') --path.end;
            inc.name = span_of(path);
            inc.span.end = path.end;
            break;
        }
        case Tok::BlankLine: {
            Item& b = new_item(ItemKind::Blank, t);
            b.span = span_of(t);
            break;
        }
        default:
            break;  // not reached for a text that parsed
        }
    }
}

std::vector<fs::path> Document::includes() const {
    std::vector<fs::path> out;
    for (const Item& it : items_) {
        if (it.kind != ItemKind::Include) continue;
        const fs::path p(std::string(slice(it.name)));
        out.push_back(p.has_root_directory() ? p : base_ / p);
    }
    return out;
}

const Root& Document::tree() const {
    if (!expanded_) {
        lumox_detail::expand_includes(*tree_, base_, file_);
        expanded_ = true;
    }
    return *tree_;
}

// Written to a temporary file in the same directory, flushed to disk, then
// renamed over the target: the rename is atomic, so the target holds the old
// text or the new one, never a part.
void Document::save(const fs::path& path) const {
    const fs::path target = path.empty() ? file_ : path;
    if (target.empty()) throw Error("cannot save a document that has no file: give a path");
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string tmpl = (dir / ("." + target.filename().native() + ".XXXXXX")).native();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) throw Error("cannot write file '" + target.native() + "': " + std::strerror(errno));
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        throw Error("cannot write file '" + target.native() + "': " + std::strerror(err));
    };
    // Keep the permissions of the file being replaced.
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (::fchmod(fd, st.st_mode & 07777) != 0) fail(errno);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) fail(errno);
    }
    const char* p = text_.data();
    std::size_t left = text_.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmpl.c_str());
        throw Error("cannot write file '" + target.native() + "': " + std::strerror(err));
    }
    if (::rename(tmpl.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmpl.c_str());
        throw Error("cannot write file '" + target.native() + "': " + std::strerror(err));
    }
}

}  // namespace lumox
