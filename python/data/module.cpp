// The extension module _lumox_data: documents straight into Python data.
//
// Each function parses (or takes a tree parsed by _lumox) and converts in one
// native pass. Parsing and freeing the tree run without the interpreter lock,
// so threads parse in parallel; converting into Python objects holds it.
#include <nanobind/nanobind.h>
#include <nanobind/stl/filesystem.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <memory>
#include <string>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"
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
        [](const std::string& input, const Lines& pre, const Lines& post, bool guess) {
            TreeHolder tree = parse_text(input, pre, post);
            return nb::typed<nb::dict, nb::str, nb::any>(nb::borrow<nb::dict>(plain(*tree.root, guess)));
        },
        "input"_a, "pre"_a = Lines(), "post"_a = Lines(), "guess"_a = false,
        "The document `input` as nested dicts: a section is a dict, a field its text as param_str reads it, "
        "a name used more than once at one level the list of its values in document order. With `guess`, "
        "field values take the JSON type their text shape gives (booleans, exact numbers, lists, tables).");
    m.def(
        "load",
        [](const std::filesystem::path& fname, const Lines& pre, const Lines& post, bool guess) {
            TreeHolder tree = parse_file(fname, pre, post);
            return nb::typed<nb::dict, nb::str, nb::any>(nb::borrow<nb::dict>(plain(*tree.root, guess)));
        },
        "fname"_a, "pre"_a = Lines(), "post"_a = Lines(), "guess"_a = false,
        "As loads(), for the file at `fname`.");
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
