// The extension module _lumox_data: documents straight into Python data.
//
// Each function parses (or takes a tree parsed by _lumox) and converts in one
// native pass. Parsing and freeing run without the interpreter lock, so
// threads parse in parallel; making Python objects holds it.
//
// Plain data comes from a flat table of the document (flat.hpp), made
// without a tree; a document the table leaves to the tree goes through the
// tree, which gives the same data or the located error.
#include <nanobind/nanobind.h>
#include <nanobind/stl/filesystem.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "convert.hpp"
#include "detail/driver.hpp"
#include "errors.hpp"
#include "flat.hpp"
#include "flat_data.hpp"
#include "lumox/parse.hpp"
#include "typed.hpp"

namespace nb = nanobind;
using namespace nb::literals;
using lumox_data::Values;

namespace {

using Lines = std::vector<std::string>;

// Frees a parsed tree without the interpreter lock (a large tree takes a while).
struct TreeHolder {
    std::unique_ptr<lumox::Root> root;
    ~TreeHolder() {
        if (!root) return;
        nb::gil_scoped_release unlocked;
        root.reset();
    }
};

TreeHolder parse_text(const std::string& input, const Lines& pre, const Lines& post) {
    nb::gil_scoped_release unlocked;
    return TreeHolder{lumox::parse_text(input, pre, post)};
}

TreeHolder parse_file(const std::filesystem::path& fname, const Lines& pre, const Lines& post) {
    nb::gil_scoped_release unlocked;
    return TreeHolder{lumox::parse_file(fname, pre, post)};
}

nb::object plain(const lumox::Node& node, bool guess) {
    lumox_data::Keys keys;
    return lumox_data::node_data(node, guess ? Values::guess : Values::text, keys);
}

// A flat table and the text it was parsed from when not the caller's, freed
// without the interpreter lock.
struct FlatHolder {
    std::unique_ptr<lumox_data::Flat> flat = std::make_unique<lumox_data::Flat>();
    std::string text;
    ~FlatHolder() {
        nb::gil_scoped_release unlocked;
        flat.reset();
        std::string().swap(text);
    }
};

// The pre lines, each ended by a newline, the text, then the post lines,
// each preceded by a newline: the text the entry points parse.
std::string combine(const Lines& pre, std::string_view text, const Lines& post) {
    std::string out;
    for (const auto& l : pre) {
        out += l;
        out.push_back('\n');
    }
    out += text;
    for (const auto& l : post) {
        out.push_back('\n');
        out += l;
    }
    return out;
}

// The plain data of `text` from a flat table, include directives resolved
// from `file` (or, when it is empty, from the working directory); an invalid
// object when the table leaves the document to the tree.
nb::object flat_plain(std::string_view text, const Lines& pre, const Lines& post, bool guess,
                      const std::filesystem::path& file = {}) {
    FlatHolder holder;
    bool built;
    {
        nb::gil_scoped_release unlocked;
        if (!pre.empty() || !post.empty()) {
            holder.text = combine(pre, text, post);
            text = holder.text;
        }
        lumox_data::Flat::Origin origin{file.parent_path(), file};
        std::error_code ec;
        if (file.empty()) origin.base = std::filesystem::current_path(ec);
        built = holder.flat->build(text, ec ? nullptr : &origin);
    }
    if (!built) return nb::object();
    return lumox_data::flat_data(*holder.flat, guess ? Values::guess : Values::text);
}

// The whole regular file at `fname`, when nothing unusual stands in the
// way; anything else (a file that cannot be opened, a pipe, a device) is
// left to the tree's reading, which reports it.
bool read_plain_file(const std::filesystem::path& fname, std::string& out) {
    if (fname.native().find('\0') != std::string::npos) return false;
    int fd;
    do fd = ::open(fname.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::size_t>(st.st_size) <= lumox_detail::ParseDriver::max_input_size;
    if (ok) {
        out.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (ok && got < out.size()) {
            const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                ok = false;  // the file shrank, or cannot be read
            else
                got += static_cast<std::size_t>(n);
        }
        char more;
        if (ok && ::read(fd, &more, 1) != 0) ok = false;  // the file grew
    }
    ::close(fd);
    return ok;
}

nb::object loads_plain(const nb::str& input, const Lines& pre, const Lines& post, bool guess) {
    Py_ssize_t size;
    const char* data = PyUnicode_AsUTF8AndSize(input.ptr(), &size);
    if (!data) throw nb::python_error();
    const std::string_view text(data, static_cast<std::size_t>(size));
    nb::object out = flat_plain(text, pre, post, guess);
    if (out.is_valid()) return out;
    TreeHolder tree = parse_text(std::string(text), pre, post);
    return plain(*tree.root, guess);
}

nb::object load_plain(const std::filesystem::path& fname, const Lines& pre, const Lines& post, bool guess) {
    std::string text;
    bool read;
    {
        nb::gil_scoped_release unlocked;
        read = read_plain_file(fname, text);
    }
    if (read) {
        nb::object out = flat_plain(text, pre, post, guess, fname);
        if (out.is_valid()) return out;
    }
    TreeHolder tree = parse_file(fname, pre, post);
    return plain(*tree.root, guess);
}

int plan_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    if (!nb::inst_ready(self)) return 0;
    return nb::inst_ptr<lumox_data::TypePlan>(self)->traverse(visit, arg);
}

int plan_clear(PyObject* self) {
    if (nb::inst_ready(self)) nb::inst_ptr<lumox_data::TypePlan>(self)->clear();
    return 0;
}

PyType_Slot plan_slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(plan_traverse)},
                            {Py_tp_clear, reinterpret_cast<void*>(plan_clear)},
                            {0, nullptr}};

}  // namespace

NB_MODULE(_lumox_data, m) {
    m.doc() = "lumox documents as plain and typed Python data";
    lumox_data::init_errors();

    m.def(
        "loads",
        [](const nb::str& input, const Lines& pre, const Lines& post, bool guess) {
            return nb::typed<nb::dict, nb::str, nb::any>(nb::borrow<nb::dict>(loads_plain(input, pre, post, guess)));
        },
        "input"_a, "pre"_a = Lines(), "post"_a = Lines(), "guess"_a = false,
        "The document `input` as nested dicts: a section is a dict, a field its text as param_str reads it, "
        "a name used more than once at one level the list of its values in document order. With `guess`, "
        "field values take the JSON type their text shape gives (booleans, exact numbers, lists, tables).");
    m.def(
        "load",
        [](const std::filesystem::path& fname, const Lines& pre, const Lines& post, bool guess) {
            return nb::typed<nb::dict, nb::str, nb::any>(nb::borrow<nb::dict>(load_plain(fname, pre, post, guess)));
        },
        "fname"_a, "pre"_a = Lines(), "post"_a = Lines(), "guess"_a = false,
        "As loads(), for the file at `fname`.");
    m.def(
        "flat_loads",
        [](const nb::str& input, const Lines& pre, const Lines& post, bool guess) -> nb::object {
            Py_ssize_t size;
            const char* data = PyUnicode_AsUTF8AndSize(input.ptr(), &size);
            if (!data) throw nb::python_error();
            nb::object out = flat_plain(std::string_view(data, static_cast<std::size_t>(size)), pre, post, guess);
            return out.is_valid() ? out : nb::none();
        },
        "input"_a, "pre"_a = Lines(), "post"_a = Lines(), "guess"_a = false,
        "As loads(), through the flat table alone: None for a document it leaves to the tree (for tests "
        "that hold the two ways against each other).");
    m.def(
        "node_data", [](const lumox::Node& node, bool guess) { return plain(node, guess); }, "node"_a,
        "guess"_a = false,
        "As loads(), for a node of a tree parsed by _lumox: a root or section gives a dict, a field its value.");
    nb::class_<lumox_data::TypePlan>(m, "TypePlan",
                                     "A target type compiled for loading (made by the lumox package from a type).",
                                     nb::type_slots(plan_slots))
        .def(nb::init<nb::handle>(), "form"_a);
    m.def(
        "loads_typed",
        [](const std::string& input, const Lines& pre, const Lines& post, const lumox_data::TypePlan& plan) {
            TreeHolder tree = parse_text(input, pre, post);
            return lumox_data::typed_data(*tree.root, plan);
        },
        "input"_a, "pre"_a, "post"_a, "plan"_a,
        "The document `input` converted as `plan` says (a plan that lumox compiles from a type).");
    m.def(
        "load_typed",
        [](const std::filesystem::path& fname, const Lines& pre, const Lines& post, const lumox_data::TypePlan& plan) {
            TreeHolder tree = parse_file(fname, pre, post);
            return lumox_data::typed_data(*tree.root, plan);
        },
        "fname"_a, "pre"_a, "post"_a, "plan"_a, "As loads_typed(), for the file at `fname`.");
}
