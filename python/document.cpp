// The extension module _lumox_document: lossless documents and the formatter
// for the lumox package (lumox.Document wraps it). Errors are raised as
// _lumox.Error with its located messages, as _lumox raises them.
#include <nanobind/nanobind.h>
#include <nanobind/stl/filesystem.h>
#include <nanobind/stl/optional.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <optional>
#include <string>
#include <vector>

#include "lumox/document.hpp"
#include "lumox/format.hpp"
#include "lumox/values.hpp"

namespace nb = nanobind;
using namespace nb::literals;

namespace {

using lumox::Document;

// Decodes as UTF-8 but never fails on stray bytes: valid text comes through unchanged, and a byte
// that does not belong to a valid sequence becomes an escape, so 0xFF turns into the four
// characters \xff. The length is passed explicitly, so a NUL byte does not cut the text short.
nb::str decoded(const std::string& s) {
    PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "backslashreplace");
    if (!o) throw nb::python_error();
    // The decoder returned a new reference; taking it over without another increment avoids a
    // leak.
    return nb::steal<nb::str>(o);
}

// Binds one typed read under its own name, since Python cannot choose T by return type. A
// lumox::Error from the read leaves as _lumox.Error.
template <typename T>
void def_param(nb::class_<Document>& cls, const char* name) {
    cls.def(
        name, [](const Document& d, const std::string& path) { return d.tree().param<T>(path); }, "path"_a);
}

// The default stands in for a missing node only. With a default of 5, a path that find() does not
// resolve gives 5, while a node that is there but does not convert to T still raises.
template <typename T>
void def_optional(nb::class_<Document>& cls, const char* name) {
    cls.def(
        name,
        [](const Document& d, const std::string& path, T default_val) -> T {
            const lumox::Node* target = d.tree().find(path);
            if (!target) return default_val;
            // The empty path reads the target itself, so the path is not looked up twice.
            return target->param<T>(std::string());
        },
        "path"_a, "default_val"_a);
}

}  // namespace

NB_MODULE(_lumox_document, m) {
    m.doc() = "lumox lossless documents: edits that keep every byte they do not change, and the formatter";
    // _lumox registers the translation of lumox::Error into _lumox.Error
    // (with its ErrorMessage list) for every module of the process: importing
    // it is all this module needs.
    nb::module_::import_("_lumox");

    // Kept in a variable because the def_param and def_optional calls at the end add their methods
    // to this same class.
    auto cls = nb::class_<Document>(m, "Document");
    // Parses run without the interpreter lock: they touch no Python object.
    cls.def_static(
           "loads",
           [](const std::string& text) {
               // The argument is already a native string here. The guard takes the lock back on
               // return and also when the constructor throws, before nanobind builds the Python
               // result or exception.
               nb::gil_scoped_release unlocked;
               return Document(text);
           },
           "text"_a, "The document of `text`; relative includes resolve against the working directory.")
        .def_static(
            "load",
            [](const std::filesystem::path& path) {
                nb::gil_scoped_release unlocked;
                return Document::load(path);
            },
            "path"_a, "The document of the file at `path`.")
        .def("dumps", [](const Document& d) { return decoded(d.text()); }, "The text, byte for byte.")
        .def_prop_ro("file", [](const Document& d) { return d.file(); })
        .def_prop_ro("includes", &Document::includes, "The files the include directives name, resolved.")
        .def(
            "save",
            [](const Document& d, const std::optional<std::filesystem::path>& path) {
                // None becomes an empty path, which selects the document's own file. The lock
                // stays held, unlike in the loaders, so no other Python thread edits the document
                // during the write.
                d.save(path ? *path : std::filesystem::path());
            },
            "path"_a = nb::none(), "Writes the text atomically (to the document's file by default).")
        .def(
            "set_text", [](Document& d, const std::string& path, const std::string& v) { d.set(path, v); }, "path"_a,
            "value"_a)
        .def(
            "set_list",
            [](Document& d, const std::string& path, std::vector<std::string> v) { d.set(path, std::move(v)); },
            "path"_a, "value"_a)
        .def(
            "set_table",
            [](Document& d, const std::string& path, std::vector<std::vector<std::string>> v) {
                // List and table setters have separate names because an empty Python list would
                // fit both types. The rows are already native copies, so they are moved.
                d.set(path, std::move(v));
            },
            "path"_a, "value"_a)
        .def(
            "add_text",
            [](Document& d, const std::string& section, const std::string& name, const std::string& v) {
                d.add_field(section, name, v);
            },
            "section_path"_a, "name"_a, "value"_a)
        .def(
            "add_list",
            [](Document& d, const std::string& section, const std::string& name, std::vector<std::string> v) {
                d.add_field(section, name, std::move(v));
            },
            "section_path"_a, "name"_a, "value"_a)
        .def(
            "add_table",
            [](Document& d, const std::string& section, const std::string& name,
               std::vector<std::vector<std::string>> v) { d.add_field(section, name, std::move(v)); },
            "section_path"_a, "name"_a, "value"_a)
        .def("add_section", &Document::add_section, "path"_a)
        .def("remove", &Document::remove, "path"_a)
        .def("rename", &Document::rename, "path"_a, "new_name"_a)
        .def(
            "format",
            [](const Document& d, const std::string& indent) {
                lumox::FormatOptions o;
                o.indent = indent;
                // Formatting takes the document as const and returns new text; the document keeps
                // its own.
                return decoded(lumox::format(d, o));
            },
            "indent"_a = "  ", "The formatted text.");
    def_param<bool>(cls, "param_bool");
    // The range follows the platform's long: 32 bits on Windows, 64 on 64-bit Linux and macOS.
    def_param<long>(cls, "param_int");
    def_param<double>(cls, "param_float");
    def_param<std::string>(cls, "param_str");
    // List results are new Python lists, so changing one does not edit the document.
    def_param<std::vector<bool>>(cls, "param_list_bool");
    def_param<std::vector<long>>(cls, "param_list_int");
    def_param<std::vector<double>>(cls, "param_list_float");
    def_param<std::vector<std::string>>(cls, "param_list_str");
    def_param<std::vector<std::vector<long>>>(cls, "param_list_list_int");
    def_param<std::vector<std::vector<double>>>(cls, "param_list_list_float");
    def_param<std::vector<std::vector<std::string>>>(cls, "param_list_list_str");
    // The default is converted to T before the lookup, so None is refused with a TypeError even
    // where the path exists.
    def_optional<bool>(cls, "param_optional_bool");
    def_optional<long>(cls, "param_optional_int");
    // An int default is accepted here and comes back as a float: 1 returns 1.0.
    def_optional<double>(cls, "param_optional_float");
    def_optional<std::string>(cls, "param_optional_str");
}
