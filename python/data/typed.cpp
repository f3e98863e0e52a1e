// Typed Python objects from a document tree.
#include "typed.hpp"

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"
#include "lumox/values.hpp"

namespace lumox_data {

using lumox::Field;
using lumox::Node;
using lumox::NodeType;

// Turns a parsed document tree into Python objects by walking it side by side with a plan,
// compiled beforehand from a Python description of the target type. Compiling builds a graph of
// plan nodes held in one store and linked by raw pointers, so a type that refers to itself is a
// cycle in the graph. Converting recurses over tree and plan together: a mismatch is noted with
// its place and None stands in for the value, so one run can report several errors. The entry
// point throws the collected errors after the walk, or returns the object.
struct Plan;

namespace {

// The numbers are part of the form compile() reads from Python, which casts its integers straight
// to these values: renumbering one means changing the maker of the forms too.
enum class Kind { str = 0, boolean = 1, integer = 2, real = 3, list = 4, table = 5, section = 6, many = 7, any = 8, map = 9 };

// What section() does for a member the document does not give. With `leave_out` the keyword is not
// passed at all, so the factory's own default applies; `none` passes None. The numbers come from
// the form, as for Kind.
enum class Missing { error = 0, leave_out = 1, none = 2 };

}  // namespace

// One node of the compiled type; `kind` decides which of the other fields mean anything. Other
// plans point at it and its index points into its own members, so it must stay where it was made.
struct Plan {
    Kind kind = Kind::any;
    Kind scalar = Kind::str;  // items of a list or table
    // Not owned: it points to another plan in the same store.
    const Plan* inner = nullptr;  // many, map
    // section
    std::string class_name;
    nb::object factory;
    struct Member {
        std::string name;
        // The argument name the factory gets; `name` is the one matched in the document, and the
        // two may differ.
        nb::object keyword;
        const Plan* plan;
        Missing missing;
    };
    std::vector<Member> members;
    // The keys are views of the names in `members`, so it is filled once that vector has stopped
    // growing: a reallocation would leave them dangling.
    std::unordered_map<std::string_view, std::size_t> index;
};

namespace {

const char* scalar_name(Kind k) {
    switch (k) {
        case Kind::boolean: return "bool";
        case Kind::integer: return "int";
        case Kind::real: return "float";
        default: return "str";
    }
}

// The type in Python notation, for messages: a map of real tables gives "dict[str,
// list[list[float]]]". A section gives just its class name, which also ends the recursion for a
// type that contains itself.
std::string type_name(const Plan& p) {
    switch (p.kind) {
        case Kind::list: return std::string("list[") + scalar_name(p.scalar) + "]";
        case Kind::table: return std::string("list[list[") + scalar_name(p.scalar) + "]]";
        case Kind::section: return p.class_name;
        case Kind::many: return "list[" + type_name(*p.inner) + "]";
        case Kind::map: return "dict[str, " + type_name(*p.inner) + "]";
        case Kind::any: return "any value";
        default: return scalar_name(p.kind);
    }
}

}  // namespace

// Plans made from their Python form.
class TypePlan::Plans {
public:
    // A form is a bare integer (a kind with nothing more to say), a tuple of a kind and its
    // argument, or another indexable object for a section: class name at 1, factory at 2, members
    // at 3.
    const Plan* compile(nb::handle h) {
        if (PyLong_Check(h.ptr())) return scalar(static_cast<Kind>(nb::cast<int>(h)));
        if (PyTuple_Check(h.ptr())) {
            const auto kind = static_cast<Kind>(nb::cast<int>(h[0]));
            Plan& p = store_.emplace_back();
            p.kind = kind;
            // The second item is a scalar's number for a list or table, but a whole form for the
            // others: (4, 2) is list[int], while (7, form) is a list of what `form` describes.
            if (kind == Kind::list || kind == Kind::table)
                p.scalar = static_cast<Kind>(nb::cast<int>(h[1]));
            else
                p.inner = compile(h[1]);
            return &p;
        }
        // Section forms are told apart by identity. The memo holds no reference, so the forms must
        // stay alive until compiling ends.
        auto found = memo_.find(h.ptr());
        if (found != memo_.end()) return found->second;
        Plan& p = store_.emplace_back();
        // Entered before the members are compiled: a member that leads back to this form then
        // finds the unfinished plan instead of recursing without end. Only its address is used
        // until compiling is over.
        memo_.emplace(h.ptr(), &p);
        p.kind = Kind::section;
        p.class_name = nb::cast<std::string>(h[1]);
        p.factory = nb::borrow(h[2]);
        for (nb::handle m : h[3]) {
            p.members.push_back(Plan::Member{nb::cast<std::string>(m[0]), nb::borrow(m[1]), nullptr,
                                             static_cast<Missing>(nb::cast<int>(m[3]))});
            // The nested call cannot add to this section's members, since this form now comes from
            // the memo; back() is still the member just pushed.
            p.members.back().plan = compile(m[2]);
        }
        // Of two members with one name, emplace keeps the first.
        for (std::size_t i = 0; i < p.members.size(); ++i) p.index.emplace(p.members[i].name, i);
        return &p;
    }

    // Reports the Python references the plans hold to the cycle collector, so a new Python field
    // in Plan has to be visited here and dropped in clear(). Py_VISIT skips those already emptied
    // and returns early when `visit` gives nonzero.
    int traverse(visitproc visit, void* arg) const {
        for (const Plan& p : store_) {
            Py_VISIT(p.factory.ptr());
            for (const auto& m : p.members) Py_VISIT(m.keyword.ptr());
        }
        return 0;
    }
    // Drops the Python references but keeps the plans, so pointers between them stay valid;
    // section() checks for an emptied factory.
    void clear() {
        for (Plan& p : store_) {
            p.factory.reset();
            for (auto& m : p.members) m.keyword.reset();
        }
    }

private:
    const Plan* scalar(Kind k) {
        Plan& p = store_.emplace_back();
        p.kind = k;
        return &p;
    }

    // A deque, because adding at its end moves no element: compile() holds references to plans
    // while nested calls add more.
    std::deque<Plan> store_;
    std::unordered_map<PyObject*, const Plan*> memo_;  // section plans by form, while compiling
};

// `top_` points into the store behind `plans_` and is valid only as long as that store.
TypePlan::TypePlan(nb::handle form) : plans_(std::make_shared<Plans>()) { top_ = plans_->compile(form); }

int TypePlan::traverse(visitproc visit, void* arg) const { return plans_ ? plans_->traverse(visit, arg) : 0; }

void TypePlan::clear() {
    if (plans_) plans_->clear();
}

namespace {

std::string_view name_of(const Node& node) {
    return node.type() == NodeType::Field ? std::string_view(static_cast<const Field&>(node).name())
                                          : std::string_view(static_cast<const lumox::Section&>(node).name());
}

// The state of one conversion: the key strings and the errors so far. A failed part comes back as
// None, a valid object that can be put into a container, so None alone does not tell whether an
// error was noted.
class Converter {
public:
    // Messages beyond this number are dropped, while the walk goes on.
    static constexpr std::size_t max_errors = 100;
    // Bounds the recursion, which uses the native stack.
    static constexpr int max_depth = 1000;

    // `depth` grows by one for each child that a section or map converts. A `many` passes it on
    // unchanged, as its list is no level of the document.
    nb::object convert(const Node& node, const Plan& plan, int depth) {
        switch (plan.kind) {
            case Kind::section: return section(node, plan, depth);
            case Kind::map: return map(node, plan, depth);
            case Kind::any: return node_data(node, Values::text, keys_);
            // Reached when the plan is not a section's member, as for a map's values: the single
            // node gives a list of one. Repeated members are gathered in section() instead.
            case Kind::many: {
                nb::list out;
                out.append(convert(node, *plan.inner, depth));
                return out;
            }
            default: return value(node, plan);
        }
    }

    const std::vector<lumox::ErrorMessage>& errors() const { return errors_; }

private:
    // One Error can carry several messages, so the limit is checked for each.
    void note(const lumox::Error& e, const Node* node) {
        const lumox::Error placed = placed_at(e, node);
        for (const auto& m : placed.messages())
            if (errors_.size() < max_errors) errors_.push_back(m);
    }
    void note(const std::string& message, const Node* node) { note(lumox::Error(message, node), nullptr); }

    // A lumox::Error from param passes through to value(), which notes it.
    template <typename T>
    nb::object read(const Node& node) {
        return nb::cast(node.param<T>(std::string()));
    }

    nb::object scalar(const Node& node, Kind k) {
        switch (k) {
            case Kind::boolean: return read<bool>(node);
            case Kind::integer: return read<long>(node);
            case Kind::real: return read<double>(node);
            default: return utf8(node.param<std::string>(std::string()), &node);
        }
    }

    nb::object value(const Node& node, const Plan& plan) {
        if (node.type() != NodeType::Field) {
            note("'" + node.fullpath() + "' is a section; expected " + type_name(plan), &node);
            return nb::none();
        }
        // An error in reading this field ends here, so its siblings are still converted. Python
        // exceptions are not caught and stop the whole conversion.
        try {
            switch (plan.kind) {
                case Kind::list:
                    switch (plan.scalar) {
                        case Kind::boolean: return read<std::vector<bool>>(node);
                        case Kind::integer: return read<std::vector<long>>(node);
                        case Kind::real: return read<std::vector<double>>(node);
                        default: return strings(node.param<std::vector<std::string>>(std::string()), node);
                    }
                case Kind::table:
                    switch (plan.scalar) {
                        case Kind::boolean: return read<std::vector<std::vector<bool>>>(node);
                        case Kind::integer: return read<std::vector<std::vector<long>>>(node);
                        case Kind::real: return read<std::vector<std::vector<double>>>(node);
                        default: {
                            nb::list out;
                            for (const auto& row : node.param<std::vector<std::vector<std::string>>>(std::string()))
                                out.append(strings(row, node));
                            return out;
                        }
                    }
                default: return scalar(node, plan.kind);
            }
        } catch (const lumox::Error& e) {
            note(e, &node);
            return nb::none();
        }
    }

    nb::object strings(const std::vector<std::string>& items, const Node& node) {
        nb::list out;
        for (const auto& s : items) out.append(utf8(s, &node));
        return out;
    }

    // The top node has depth 0, so depths 0 to 1000 pass and 1001 is refused, before any child is
    // looked at.
    bool deeper(const Node& node, int depth) {
        if (depth <= max_depth) return true;
        note("sections nested deeper than " + std::to_string(max_depth) + " levels cannot be loaded into types",
             &node);
        return false;
    }

    // Takes the root as well as a section. The names come from the document, and every value is
    // converted by the same inner plan.
    nb::object map(const Node& node, const Plan& plan, int depth) {
        if (node.type() == NodeType::Field) {
            note("'" + node.fullpath() + "' is a field; expected a section (" + type_name(plan) + ")", &node);
            return nb::none();
        }
        if (!deeper(node, depth)) return nb::none();
        nb::dict out;
        for (std::size_t i = 0; i < node.child_count(); ++i) {
            const Node* child = node.child(i);
            const NodeType t = child->type();
            if (t != NodeType::Field && t != NodeType::Section) continue;
            nb::object key = keys_.get(name_of(*child), child);
            // The first value stays; the repeated one is noted and not converted.
            if (PyDict_Contains(out.ptr(), key.ptr()) == 1) {
                note("'" + child->fullpath() + "' is given more than once; expected one " + type_name(*plan.inner),
                     child);
                continue;
            }
            out[key] = convert(*child, *plan.inner, depth + 1);
        }
        return out;
    }

    // Works in two passes: the children are first sorted into `given`, one slot per declared
    // member, then the slots and the rules for missing members make the keyword arguments of the
    // factory.
    nb::object section(const Node& node, const Plan& plan, int depth) {
        if (node.type() == NodeType::Field) {
            note("'" + node.fullpath() + "' is a field; expected a section (" + plan.class_name + ")", &node);
            return nb::none();
        }
        if (!deeper(node, depth)) return nb::none();
        const std::size_t errors_before = errors_.size();
        nb::dict kwargs;
        std::vector<nb::object> given(plan.members.size());
        // Documents mostly follow the declared order: the member after the
        // last one found is tried before the index.
        std::size_t expected = 0;
        for (std::size_t i = 0; i < node.child_count(); ++i) {
            const Node* child = node.child(i);
            const NodeType t = child->type();
            if (t != NodeType::Field && t != NodeType::Section) continue;
            const std::string_view name = name_of(*child);
            // With members nx, ny, nz and a document giving nx, nz, ny: nx matches at 0; nz is
            // compared with ny, fails, and is found at 2 by the index; the next guess is 3, past
            // the end, so ny goes through the index too.
            std::size_t at = expected;
            if (at >= plan.members.size() || plan.members[at].name != name) {
                auto it = plan.index.find(name);
                if (it == plan.index.end()) {
                    // `expected` is left as it was, so the child after an unknown one is still
                    // tried at the same member.
                    unknown(*child, name, plan);
                    continue;
                }
                at = it->second;
            }
            expected = at + 1;
            const Plan::Member& m = plan.members[at];
            nb::object& slot = given[at];
            if (m.plan->kind == Kind::many) {
                // The list is made at the first occurrence and appended to afterwards. Each child
                // is converted by the inner plan: by the `many` plan itself it would come wrapped
                // in a list of its own.
                if (!slot.is_valid()) slot = nb::list();
                nb::borrow<nb::list>(slot).append(convert(*child, *m.plan->inner, depth + 1));
            } else if (slot.is_valid()) {
                // The repeated child is not converted, so errors inside it are not reported.
                note("'" + child->fullpath() + "' is given more than once; expected one " + type_name(*m.plan) +
                         " (a field typed as a list of sections takes repeated sections)",
                     child);
            } else {
                slot = convert(*child, *m.plan, depth + 1);
            }
        }
        for (std::size_t i = 0; i < plan.members.size(); ++i) {
            const Plan::Member& m = plan.members[i];
            // A member whose conversion failed holds None, which is valid here, so it is not
            // reported as missing as well.
            if (given[i].is_valid()) {
                kwargs[m.keyword] = given[i];
            } else if (m.missing == Missing::none) {
                kwargs[m.keyword] = nb::none();
            } else if (m.missing == Missing::error) {
                // No occurrence at all is a fair answer for a list of repeated entries, so it
                // becomes an empty list, not an error.
                if (m.plan->kind == Kind::many)
                    kwargs[m.keyword] = nb::list();
                else
                    note("missing field '" + m.name + "' (" + type_name(*m.plan) + ") in " + where(node, plan), &node);
            }
        }
        if (errors_.size() != errors_before) return nb::none();
        if (!plan.factory.is_valid()) throw std::runtime_error("lumox: a type plan was used after being cleared");
        // Arguments go by keyword only, so the order of the factory's parameters does not matter;
        // the call still requires a tuple of positional ones.
        PyObject* made = PyObject_Call(plan.factory.ptr(), empty_args().ptr(), kwargs.ptr());
        if (made) return nb::steal(made);
        failed_factory(node, plan);
        return nb::none();
    }

    static std::string where(const Node& node, const Plan& plan) {
        if (node.type() == NodeType::Root) return plan.class_name + " (the document)";
        return plan.class_name + " (section '" + node.fullpath() + "')";
    }

    // "unknown field 'nxx' in Mesh (section 'mesh'); did you mean 'nx'?"
    void unknown(const Node& child, std::string_view name, const Plan& plan) {
        // The parent is used without a check: `child` comes from section()'s loop over that
        // parent's children.
        std::string message = std::string("unknown ") + (child.type() == NodeType::Field ? "field" : "section") +
                              " '" + std::string(name) + "' in " + where(*child.parent(), plan);
        if (const std::string* near = closest(name, plan)) message += "; did you mean '" + *near + "'?";
        note(message, &child);
    }

    // The known name nearest to `name`: the same but for letter case, or
    // within an edit distance of a third of its length (at least one).
    static const std::string* closest(std::string_view name, const Plan& plan) {
        // Folds ASCII letters only, whatever the locale.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        const std::string* best = nullptr;
        // Starts one above the limit, since a candidate must be strictly nearer. For 'nxx' the
        // limit is 1 and the start 2, so 'nx' at distance 1 is taken; a name of seven letters
        // allows 2.
        std::size_t best_distance = std::max<std::size_t>(1, name.size() / 3) + 1;
        std::vector<std::size_t> row;
        for (const auto& m : plan.members) {
            const std::string& known = m.name;
            // A match but for case returns at once, even when an earlier member was already within
            // the limit.
            if (known.size() == name.size() &&
                std::equal(known.begin(), known.end(), name.begin(), [&](char a, char b) { return lower(a) == lower(b); }))
                return &known;
            // Levenshtein distance, one row at a time.
            row.resize(known.size() + 1);
            // The row for an empty `name`: reaching the first j letters of `known` takes j
            // insertions.
            for (std::size_t j = 0; j <= known.size(); ++j) row[j] = j;
            for (std::size_t i = 1; i <= name.size(); ++i) {
                // The value up and to the left, kept aside because the single row is overwritten
                // in place.
                std::size_t diagonal = row[0];
                row[0] = i;
                for (std::size_t j = 1; j <= known.size(); ++j) {
                    const std::size_t up = row[j];
                    // The cheapest of dropping a letter of `name`, adding one of `known`, or
                    // pairing the two. For 'nxx' against 'nx' the row goes 0 1 2, then 1 0 1, 2 1
                    // 0 and 3 2 1: distance 1.
                    row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (name[i - 1] == known[j - 1] ? 0 : 1)});
                    diagonal = up;
                }
            }
            // On a tie the member declared first is kept.
            if (row[known.size()] < best_distance) {
                best_distance = row[known.size()];
                best = &known;
            }
        }
        return best;
    }

    // A constructor that raised: its message placed at the section, or, for
    // an error that lists its fields (`lumox_field_errors`, a list of
    // (document name or None, message)), each at the member it names.
    void failed_factory(const Node& node, const Plan& plan) {
        // Takes the exception and clears the error indicator, which the Python calls below need.
        nb::object exc = nb::steal(PyErr_GetRaisedException());
        // These two say nothing about the document, so they are raised again as they are and end
        // the conversion.
        if (PyErr_GivenExceptionMatches(exc.ptr(), PyExc_MemoryError) ||
            PyErr_GivenExceptionMatches(exc.ptr(), PyExc_KeyboardInterrupt)) {
            PyErr_SetRaisedException(exc.release().ptr());
            throw nb::python_error();
        }
        if (nb::hasattr(exc, "lumox_field_errors")) {
            for (nb::handle item : exc.attr("lumox_field_errors")) {
                // Stays at the section when the item names no field, or names one the document
                // does not give. Of several children with the name, the first is used.
                const Node* at = &node;
                if (!item[0].is_none()) {
                    const std::string name = nb::cast<std::string>(item[0]);
                    for (std::size_t i = 0; i < node.child_count(); ++i)
                        if (name_of(*node.child(i)) == name) {
                            at = node.child(i);
                            break;
                        }
                }
                note(nb::cast<std::string>(item[1]), at);
            }
            return;
        }
        // Gives, for example, "Mesh(...) failed with ValueError: " and the exception's own text.
        const std::string type = nb::cast<std::string>(nb::str(exc.type().attr("__name__")));
        note(plan.class_name + "(...) failed with " + type + ": " + nb::cast<std::string>(nb::str(exc)), &node);
    }

    static nb::handle empty_args() {
        // Made on first use and kept for the life of the process; callers borrow it.
        static PyObject* empty = PyTuple_New(0);
        return empty;
    }

    Keys keys_;
    std::vector<lumox::ErrorMessage> errors_;
};

}  // namespace

nb::object typed_data(const Node& node, const TypePlan& plan) {
    Converter conv;
    nb::object out = conv.convert(node, *plan.top_, 0);
    // Checked after the whole walk, so the exception carries all the messages kept; the partly
    // built object is released as it is thrown.
    if (!conv.errors().empty()) throw lumox::Error(conv.errors());
    return out;
}

}  // namespace lumox_data
