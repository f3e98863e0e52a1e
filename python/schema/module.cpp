// The extension module _lumox_schema: `lumox check --schema` and `lumox json
// --schema` over a tree parsed by _lumox, in one native pass each. The keywords
// people use are checked here; a subschema with others makes `check` answer
// None, and the caller takes the full route through the jsonschema package.
#include <nanobind/nanobind.h>
#include <nanobind/stl/filesystem.h>
#include <nanobind/stl/string.h>

#include "lumox/node.hpp"
#include "plan.hpp"
#include "typed.hpp"
#include "validate.hpp"

namespace nb = nanobind;
using namespace nb::literals;
using lumox_schema::Plan;

namespace {

// The Plan type is garbage-collected by Python, so its instances report what they refer to,
// starting with their own heap type. Py_VISIT returns from this function at once when the visitor
// gives a nonzero result.
int plan_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(Py_TYPE(self));
    // The collector can run between the allocation of the object and the end of its constructor.
    // Until then there is no Plan in it to look into.
    if (!nb::inst_ready(self)) return 0;
    return nb::inst_ptr<Plan>(self)->traverse(visit, arg);
}

int plan_clear(PyObject* self) {
    if (nb::inst_ready(self)) nb::inst_ptr<Plan>(self)->clear();
    return 0;
}

PyType_Slot plan_slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(plan_traverse)},
                            {Py_tp_clear, reinterpret_cast<void*>(plan_clear)},
                            {0, nullptr}};

// (file, line, column, message) of a node; file None for the document as a whole.
nb::tuple located(const lumox::Node* node, const std::string& message) {
    // A null node gives (None, 0, 0, message), so callers always unpack four items.
    if (node == nullptr) return nb::make_tuple(nb::none(), 0, 0, message);
    return nb::make_tuple(node->filename(), node->line(), node->column(), message);
}

nb::list problems_of(const lumox_schema::Typed& typed) {
    nb::list out;
    for (const auto& p : typed.problems) out.append(located(p.node, p.message));
    return out;
}

// The noted values go out as bytes, which spares decoding them and keeps the exact text of the
// file.
nb::tuple scan_of(const lumox_schema::Scan& scan) {
    nb::list env;
    for (const auto& v : scan.env) env.append(nb::bytes(v.data(), v.size()));
    return nb::make_tuple(scan.failed, scan.other_files, env);
}

// Building comes first because the violations are searched in the typed instance, and it alone
// fills the problems and the scan. Its results stay usable when the search for violations is cut
// short by depth.
nb::object check(const lumox::Node& root, Plan& plan, const std::filesystem::path& path) {
    lumox_schema::Typed typed;
    lumox_schema::build(plan, root, path, typed);
    nb::list found;
    bool too_deep = false;
    try {
        for (const auto& v : lumox_schema::violations(plan, typed)) found.append(located(v.node, v.message));
    } catch (const lumox_schema::Uncovered&) {
        // None replaces the whole answer, problems and scan included, so the caller cannot mix
        // half a native result with the full route.
        return nb::none();
    } catch (const lumox_schema::TooDeep&) {
        too_deep = true;
    }
    // When the walk went too deep the list of violations is empty and the flag tells why; an empty
    // list with the flag unset means that none were found.
    return nb::make_tuple(problems_of(typed), too_deep ? nb::list() : found, too_deep, scan_of(typed.scan));
}

// There is no separate path here: the root's own file name stands in for it, and the scan that
// build() fills along the way is not returned.
nb::tuple typed(const lumox::Node& root, Plan& plan) {
    lumox_schema::Typed typed;
    lumox_schema::build(plan, root, root.filename(), typed);
    return nb::make_tuple(lumox_schema::to_python(plan, typed.instance), problems_of(typed));
}

}  // namespace

NB_MODULE(_lumox_schema, m) {
    m.doc() = "Checking lumox documents against a JSON Schema natively.";
    // The type slots hook plan_traverse and plan_clear into the collector, since a Plan holds
    // Python objects that may lead back to it.
    nb::class_<Plan>(m, "Plan",
                     "A schema as the native check walks with it (made by lumox.cli.schema_native from a schema).",
                     nb::type_slots(plan_slots))
        .def(nb::init<nb::object, nb::object, nb::object>(), "oracle"_a, "top"_a, "root"_a);
    m.def("check", &check, "root"_a, "plan"_a, "path"_a,
          nb::sig("def check(root: _lumox.Node, plan: Plan, path: str | os.PathLike[str]) -> "
                  "tuple[list[tuple[pathlib.Path | None, int, int, str]], "
                  "list[tuple[pathlib.Path | None, int, int, str]], bool, tuple[int, bool, list[bytes]]] | None"),
          "The document's values that do not read as their type and its violations of the schema, each "
          "(file, line, column, message); whether checking went too deep to finish; and what the native "
          "pass of `lumox check` finds in the tree of the file at `path` (as _lumox_check.resolve). None "
          "when the schema uses keywords this check does not cover.");
    m.def("typed", &typed, "root"_a, "plan"_a,
          nb::sig("def typed(root: _lumox.Node, plan: Plan) -> tuple[dict[str, typing.Any], "
                  "list[tuple[pathlib.Path | None, int, int, str]]]"),
          "The document as JSON data with the schema's types, and the values that do not read as their type.");
}
