// Entry points: files and strings (with lines before and after them) into
// document trees, with include directives expanded in place.
#include "lumox/parse.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#include "detail/driver.hpp"
#include "detail/entry.hpp"
#include "detail/input_buffer.hpp"

namespace lumox_detail {

namespace fs = std::filesystem;
using lumox::Error;
using lumox::ErrorMessage;
using lumox::Node;
using NodeList = std::vector<std::unique_ptr<Node>>;

namespace {

// Identity of a file: the same file under two spellings has the same one.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId& o) const { return dev == o.dev && ino == o.ino; }
};

enum class ReadStatus { ok, cannot_open, too_large };

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads the whole file at `path` as bytes into `out`, after `front` bytes
// left free for lines to go before it. Directories and unreadable files
// cannot be opened; reading stops past the largest text a parse takes.
// Throws std::bad_alloc when there is no memory for the text.
ReadStatus read_whole_file(const fs::path& path, InputBuffer& out, std::size_t front, FileId* id) {
    // A NUL byte would cut the name short and open another file.
    if (path.native().find('\0') != std::string::npos) return ReadStatus::cannot_open;
    // Opened without waiting, so that a pipe without a writer cannot block
    // the parse; it then reads as empty. Reads wait as usual.
    int raw;
    do raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (raw < 0 && errno == EINTR);
    if (raw < 0) return ReadStatus::cannot_open;
    Fd fd(raw);
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return ReadStatus::cannot_open;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) return ReadStatus::cannot_open;
    if (id) *id = FileId{st.st_dev, st.st_ino};
    const std::size_t limit = ParseDriver::max_input_size;
    std::size_t want = front + (std::size_t{1} << 12);
    if (S_ISREG(st.st_mode) && st.st_size > 0) {
        if (static_cast<std::size_t>(st.st_size) > limit) return ReadStatus::too_large;
        want = front + static_cast<std::size_t>(st.st_size);
    }
    if (!out.reserve(want)) throw std::bad_alloc();
    out.set_size(front);
    // Reads go into the free room of `out`; once it is full (a regular file
    // read to its size, which is the usual case, leaves the rest of a page),
    // the next read goes to a small buffer first, so that the end of the
    // file does not grow the room.
    char probe[1 << 12];
    for (;;) {
        const std::size_t old = out.size();
        const std::size_t room = out.capacity() - old;
        ssize_t got;
        if (room == 0) {
            got = ::read(fd.get(), probe, sizeof probe);
            if (got > 0 && !out.append(std::string_view(probe, static_cast<std::size_t>(got))))
                throw std::bad_alloc();  // the room grows geometrically
        } else {
            const std::size_t left = limit + 1 - (old - front);  // one byte past the limit tells it is passed
            got = ::read(fd.get(), out.data() + old, room < left ? room : left);
            if (got > 0) out.set_size(old + static_cast<std::size_t>(got));
        }
        if (got < 0) {
            if (errno == EINTR) continue;
            return ReadStatus::cannot_open;
        }
        if (got == 0) break;
        if (out.size() - front > limit) return ReadStatus::too_large;
    }
    return ReadStatus::ok;
}

std::string too_large_text(const std::string& what) {
    return what + " is too large (more than " + std::to_string(ParseDriver::max_input_size) + " bytes)";
}

std::size_t pre_size(const std::vector<std::string>& pre) {
    std::size_t size = 0;
    for (const auto& l : pre) size += l.size() + 1;
    return size;
}

// Around the text that lies in `text` after pre_size(pre) bytes of room:
// the pre lines before it, each ended by a newline, and the post lines
// after it, each preceded by a newline.
void add_lines(InputBuffer& text, const std::vector<std::string>& pre, const std::vector<std::string>& post) {
    char* at = text.data();
    for (const auto& l : pre) {
        std::memcpy(at, l.data(), l.size());
        at += l.size();
        *at++ = '\n';
    }
    std::size_t more = 0;
    for (const auto& l : post) more += l.size() + 1;
    if (more == 0) return;
    if (!text.reserve(text.size() + more)) throw std::bad_alloc();
    for (const auto& l : post) {
        text.append("\n");
        text.append(l);
    }
}

[[noreturn]] void fail_at(const Node& at, std::string message) {
    throw Error(std::vector<ErrorMessage>{ErrorMessage{at.filename(), at.line(), at.column(), std::move(message)}});
}

void expand(Node& top, const fs::path& base, std::vector<FileId> active) {
    // One frame per container whose includes are being expanded: first its
    // sections (depth first, in order), then its own include directives.
    struct Frame {
        Frame(Node* n, std::shared_ptr<const fs::path> b, std::unique_ptr<lumox::Root> inc)
            : node(n), base(std::move(b)), included(std::move(inc)) {}
        Node* node;
        std::shared_ptr<const fs::path> base;
        std::unique_ptr<lumox::Root> included;  // the included root this frame expands, if any
        std::size_t next = 0;                   // next child to descend into
        bool own_includes = false;
        NodeList in, out;  // children while directives are replaced
        std::size_t j = 0;
    };
    std::vector<Frame> stack;
    stack.emplace_back(&top, std::make_shared<const fs::path>(base), nullptr);

    while (!stack.empty()) {
        Frame& f = stack.back();
        if (!f.own_includes) {
            Node* descend = nullptr;
            while (!descend && f.next < f.node->child_count()) {
                Node* c = f.node->child(f.next++);
                lumox::NodeType t = c->type();
                if (t == lumox::NodeType::Section || t == lumox::NodeType::Root) descend = c;
            }
            if (descend) {
                auto b = f.base;
                stack.emplace_back(descend, std::move(b), nullptr);
                continue;
            }
            f.own_includes = true;
            bool any = false;
            for (std::size_t i = 0; i < f.node->child_count() && !any; ++i) {
                const Node& child = *f.node->child(i);
                any = typeid(child) == typeid(IncludeNode);
            }
            if (any) {
                f.in = f.node->_take_children();
                f.out.reserve(f.in.size());
            }
        }

        bool descended = false;
        while (f.j < f.in.size()) {
            std::unique_ptr<Node>& c = f.in[f.j];
            const Node& node = *c;
            if (typeid(node) != typeid(IncludeNode)) {
                f.out.push_back(std::move(c));
                ++f.j;
                continue;
            }
            const auto& inc = static_cast<const IncludeNode&>(*c);
            const std::string& written = inc.include_path();
            fs::path p(written);
            fs::path joined = p.has_root_directory() ? p : *f.base / p;
            InputBuffer text;
            FileId id;
            switch (read_whole_file(joined, text, 0, &id)) {
            case ReadStatus::ok:
                break;
            case ReadStatus::cannot_open:
                fail_at(inc, "cannot open include file '" + written + "'");
            case ReadStatus::too_large:
                fail_at(inc, too_large_text("include file '" + written + "'"));
            }
            for (const FileId& a : active)
                if (a == id) fail_at(inc, "include cycle: '" + written + "' is already being included");
            std::unique_ptr<lumox::Root> root = parse_source(joined, std::move(text));
            active.push_back(id);
            c.reset();
            ++f.j;
            Node* r = root.get();
            auto b = std::make_shared<const fs::path>(joined.parent_path());
            stack.emplace_back(r, std::move(b), std::move(root));
            descended = true;
            break;
        }
        if (descended) continue;

        if (f.own_includes && !f.in.empty()) {
            f.in.clear();
            f.node->_set_children(std::move(f.out));
        }
        if (f.included) {
            // The included file's items take the directive's place.
            NodeList items = f.included->_take_children();
            stack.pop_back();
            active.pop_back();
            Frame& parent = stack.back();
            for (auto& item : items) parent.out.push_back(std::move(item));
        } else {
            stack.pop_back();
        }
    }
}

bool file_id_of(const fs::path& path, FileId& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id = FileId{st.st_dev, st.st_ino};
    return true;
}

}  // namespace

namespace {
std::unique_ptr<lumox::Root> run_driver(ParseDriver& driver, bool* has_includes) {
    if (!driver.parse()) {
        if (driver.errors().empty()) throw Error(std::string("parse failed (unknown error)"));
        throw Error(driver.errors());
    }
    if (has_includes) *has_includes = driver.built_includes();
    return driver.take_root();
}
}  // namespace

std::unique_ptr<lumox::Root> parse_source(const fs::path& file, std::string text, bool* has_includes) {
    ParseDriver driver(file, std::move(text));
    return run_driver(driver, has_includes);
}

std::unique_ptr<lumox::Root> parse_source(const fs::path& file, InputBuffer&& text, bool* has_includes) {
    ParseDriver driver(file, std::move(text));
    return run_driver(driver, has_includes);
}

std::unique_ptr<lumox::Root> parse_borrowed(const fs::path& file, std::string_view text, bool* has_includes) {
    ParseDriver driver(file, text, ParseDriver::Borrow{});
    return run_driver(driver, has_includes);
}

namespace {
// Without a working directory (it was removed), relative include paths
// stay relative and are reported as files that cannot be opened.
void expand_from_working_directory(Node& root) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    expand_includes(root, ec ? fs::path() : cwd);
}
}  // namespace

std::unique_ptr<lumox::Root> parse_text_in_place(std::string_view text, const std::vector<std::string>& pre,
                                                 const std::vector<std::string>& post) {
    // Without extra lines the caller's text is parsed where it is.
    if (pre.empty() && post.empty()) {
        bool includes = true;
        auto root = parse_borrowed({}, text, &includes);
        if (includes) expand_from_working_directory(*root);
        return root;
    }
    InputBuffer all;
    const std::size_t front = pre_size(pre);
    if (!all.reserve(front + text.size())) throw std::bad_alloc();
    all.set_size(front);
    all.append(text);
    add_lines(all, pre, post);
    return parse_text_owned(std::move(all), {}, {});
}

std::unique_ptr<lumox::Root> parse_text_owned(InputBuffer&& text, const std::vector<std::string>& pre,
                                              const std::vector<std::string>& post) {
    if (!pre.empty() || !post.empty()) return parse_text_in_place(text.view(), pre, post);
    bool includes = true;
    auto root = parse_source({}, std::move(text), &includes);
    if (includes) expand_from_working_directory(*root);
    return root;
}

void expand_includes(Node& node, const fs::path& base, const fs::path& file) {
    std::vector<FileId> active;
    FileId id;
    if (!file.empty() && file_id_of(file, id)) active.push_back(id);
    expand(node, base, std::move(active));
}

}  // namespace lumox_detail

namespace lumox {

std::unique_ptr<Root> parse_file(const std::filesystem::path& path, const std::vector<std::string>& pre,
                                 const std::vector<std::string>& post) {
    lumox_detail::InputBuffer text;
    lumox_detail::FileId id;
    switch (lumox_detail::read_whole_file(path, text, lumox_detail::pre_size(pre), &id)) {
    case lumox_detail::ReadStatus::ok:
        break;
    case lumox_detail::ReadStatus::cannot_open:
        throw Error("cannot open file '" + path.native() + "'");
    case lumox_detail::ReadStatus::too_large:
        throw Error(lumox_detail::too_large_text("file '" + path.native() + "'"));
    }
    bool includes = true;
    lumox_detail::add_lines(text, pre, post);
    auto root = lumox_detail::parse_source(path, std::move(text), &includes);
    if (includes) lumox_detail::expand(*root, path.parent_path(), {id});
    return root;
}

std::unique_ptr<Root> parse_text(const std::string& text, const std::vector<std::string>& pre,
                                 const std::vector<std::string>& post) {
    return lumox_detail::parse_text_in_place(text, pre, post);
}

}  // namespace lumox
