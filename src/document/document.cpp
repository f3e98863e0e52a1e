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
#include "detail/run_document.hpp"
#include "document/recorder.hpp"
#include "document/tokens.hpp"

namespace lumox {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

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

// Parses the text once (a leading byte order mark is trivia, outside the
// parse): the tree, and an item of each construct, with its spans.
void Document::build() {
    const std::uint32_t bom = text_.compare(0, kBom.size(), kBom) == 0 ? 3 : 0;
    items_.clear();
    tokens_.clear();
    line_starts_.clear();  // made by the first edit that needs it
    lumox_document::ItemRecorder recorder(text_, bom, items_, tokens_);
    bool includes = false;
    tree_ = lumox_detail::parse_document(file_, std::string_view(text_).substr(bom), recorder, &includes);
    has_includes_ = includes;
    expanded_ = !includes;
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
