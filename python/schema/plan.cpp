// Building the plan of a schema from the Python side's descriptions.
#include "plan.hpp"

#include <nanobind/stl/string.h>
#include <nanobind/stl/string_view.h>

#include <utility>

namespace lumox_schema {

namespace {

// A Python number as a Number; false for one that does not fit (a huge
// integer), which the native check then does not handle.
bool to_number(nb::handle h, Number& out) {
    // In Python bool is a subclass of int, so without this test True would pass the next one and
    // become the number 1.
    if (PyBool_Check(h.ptr())) return false;
    if (PyLong_Check(h.ptr())) {
        int overflow = 0;
        // A result of -1 is ambiguous: it is either the value itself or a sign of failure. 2**63
        // sets `overflow` without raising an exception, while a plain -1 leaves both `overflow`
        // and the error state unset and is kept.
        const long long v = PyLong_AsLongLongAndOverflow(h.ptr(), &overflow);
        if (overflow || (v == -1 && PyErr_Occurred())) {
            PyErr_Clear();
            return false;
        }
        out.is_int = true;
        out.i = static_cast<long>(v);
        // Both forms are filled for an integer: `i` stays exact, while `d` rounds once the value
        // no longer fits a double's 53 bits of precision.
        out.d = static_cast<double>(v);
        return true;
    }
    if (PyFloat_Check(h.ptr())) {
        out.is_int = false;
        out.d = PyFloat_AS_DOUBLE(h.ptr());
        return true;
    }
    return false;
}

// Fills `out` from a Python value, going into lists by recursion. It appends to `out.items`, so
// `out` has to be a fresh Json. False means that some part, however deep, has no native form, and
// `out` is then only partly filled.
bool to_json(nb::handle h, Json& out) {
    if (h.is_none()) {
        out.kind = Json::Null;
    } else if (PyBool_Check(h.ptr())) {
        // Booleans are taken before numbers, for the same subclass reason as in to_number().
        out.kind = Json::Bool;
        out.b = h.ptr() == Py_True;
    } else if (PyLong_Check(h.ptr()) || PyFloat_Check(h.ptr())) {
        out.kind = Json::Num;
        return to_number(h, out.n);
    } else if (PyUnicode_Check(h.ptr())) {
        out.kind = Json::Str;
        out.s = nb::cast<std::string>(h);
    } else if (PyList_Check(h.ptr())) {
        out.kind = Json::Array;
        for (nb::handle item : nb::borrow<nb::list>(h)) {
            Json j;
            if (!to_json(item, j)) return false;
            out.items.push_back(std::move(j));
        }
    } else if (PyDict_Check(h.ptr())) {
        // Only the kind of an object is kept, not its members. compile() notes through
        // has_object() that such a value is present.
        out.kind = Json::Object;
    } else {
        return false;
    }
    return true;
}

// Looks through nested arrays too, so [1, [{}]] counts as holding an object.
bool has_object(const Json& j) {
    if (j.kind == Json::Object) return true;
    for (const Json& item : j.items)
        if (has_object(item)) return true;
    return false;
}

struct KeywordName {
    const char* name;
    Keyword keyword;
};

constexpr KeywordName kKeywords[] = {
    {"type", Keyword::Type},
    {"properties", Keyword::Properties},
    {"patternProperties", Keyword::PatternProperties},
    {"additionalFalse", Keyword::AdditionalFalse},
    {"additionalSchema", Keyword::AdditionalSchema},
    {"required", Keyword::Required},
    {"items", Keyword::Items},
    {"prefixItems", Keyword::PrefixItems},
    {"enum", Keyword::Enum},
    {"const", Keyword::Const},
    {"minimum", Keyword::Minimum},
    {"maximum", Keyword::Maximum},
    {"exclusiveMinimum", Keyword::ExclusiveMinimum},
    {"exclusiveMaximum", Keyword::ExclusiveMaximum},
    {"multipleOf", Keyword::MultipleOf},
    {"minLength", Keyword::MinLength},
    {"maxLength", Keyword::MaxLength},
    {"minItems", Keyword::MinItems},
    {"maxItems", Keyword::MaxItems},
    {"minProperties", Keyword::MinProperties},
    {"maxProperties", Keyword::MaxProperties},
    {"pattern", Keyword::Pattern},
    {"$ref", Keyword::Ref},
    {"allOf", Keyword::AllOf},
    {"anyOf", Keyword::AnyOf},
    {"oneOf", Keyword::OneOf},
};

}  // namespace

// Nothing is asked of the oracle here beyond keeping it: the two Subs start empty and are filled
// on first use. If `top` and `root` are the same Python object, both pointers lead to one Sub.
Plan::Plan(nb::object oracle, nb::object top, nb::object root) : oracle_(std::move(oracle)) {
    top_ = sub(top);
    root_ = sub(root);
}

// Finds or makes the Sub of a schema object by its address. The Sub keeps a reference to the
// object, so that address cannot be taken by another one while the entry exists. The unique_ptr
// keeps the Sub itself in place when the map grows, which lets other Subs and Ops hold plain
// pointers to it.
Sub* Plan::sub(nb::handle schema) {
    auto& slot = subs_[schema.ptr()];
    if (!slot) {
        slot = std::make_unique<Sub>();
        slot->schema = nb::borrow(schema);
    }
    return slot.get();
}

// Unpacks the oracle's tuple by position: type codes, message, array depth, kinds of array items,
// schema of the items, kinds of the prefix items. The items schema is only registered through
// sub(), not loaded, so a schema that contains itself does not loop here.
void Plan::load_view(Sub& s) {
    nb::tuple view = nb::cast<nb::tuple>(oracle_.attr("view")(s.schema));
    for (nb::handle t : nb::borrow<nb::list>(view[0])) {
        s.types.push_back(nb::cast<std::uint8_t>(t));
        // `types` keeps the order in which reads are tried, while the bits answer "may it be an
        // array" with one test. Integer and string, for example, give 4 | 16 = 20.
        s.type_bits |= s.types.back();
    }
    s.read_message = nb::cast<std::string>(view[1]);
    s.array_depth = nb::cast<int>(view[2]);
    for (nb::handle t : nb::borrow<nb::list>(view[3])) s.array_kinds.push_back(nb::cast<std::uint8_t>(t));
    s.items = sub(view[4]);
    for (nb::handle kinds : nb::borrow<nb::list>(view[5])) {
        s.prefix_kinds.emplace_back();
        for (nb::handle t : nb::borrow<nb::list>(kinds)) s.prefix_kinds.back().push_back(nb::cast<std::uint8_t>(t));
    }
    s.view_ready = true;
}

namespace {

std::uint32_t hash_of(std::string_view name) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    // Folds the upper half into the lower one, so that all 64 bits have a say in the 32 that are
    // kept.
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

}  // namespace

// Gives each distinct name a number, counting from 0 in order of first sight. Names are never
// removed, so a number stays good for the life of the plan and can index the arrays in Sub and Op.
std::uint32_t Plan::intern(std::string_view name) {
    const std::uint32_t hash = hash_of(name);
    // The number of slots starts at 1024 and only doubles, so it is a power of two and the mask
    // does the work of a modulo.
    const std::size_t mask = slots_.size() - 1;
    // Linear probing, wrapping round at the end of the table. It ends because at least half of the
    // slots are empty, and an empty slot proves the name absent since no entry is ever taken out.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = slots_[i];
        // Zero can mean empty because the id is stored plus one: even id 0 with a hash of 0 makes
        // a nonzero slot.
        if (slot == 0) break;
        if (static_cast<std::uint32_t>(slot >> 32) == hash) {
            const auto id = static_cast<std::uint32_t>(slot) - 1;
            // Different names can share a 32-bit hash, so the text decides.
            if (names_[id] == name) return id;
        }
    }
    const auto id = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
    // The new name is already counted here. With 1024 slots the 513th name gives 1026 > 1024, and
    // the table grows to 2048.
    if (names_.size() * 2 > slots_.size()) {
        // Half full at most: twice the slots, every name placed anew.
        std::vector<std::uint64_t> slots(slots_.size() * 2, 0);
        for (std::uint32_t n = 0; n < names_.size(); ++n) {
            // The loop reaches the new name as well, using the hash already at hand. That is why
            // the function returns after the swap without placing it again.
            const std::uint32_t h = n == id ? hash : hash_of(names_[n]);
            std::size_t i = h & (slots.size() - 1);
            while (slots[i] != 0) i = (i + 1) & (slots.size() - 1);
            slots[i] = (static_cast<std::uint64_t>(h) << 32) | (n + 1);
        }
        slots_ = std::move(slots);
        return id;
    }
    std::size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = (static_cast<std::uint64_t>(hash) << 32) | (id + 1);
    return id;
}

Sub* Plan::find_member(Sub& s, std::uint32_t id) {
    Sub* found = member_by_name(s, names_[id]);
    // Sized for every name known so far rather than for this id alone, so that the next ids do not
    // each cause a resize. The null filler means "not asked yet".
    if (id >= s.member_ids.size()) s.member_ids.resize(names_.size(), nullptr);
    s.member_ids[id] = found;
    return found;
}

NameInfo Plan::find_name_info(Sub& s, std::uint32_t id) {
    const NameInfo info = name_info_by_name(s, names_[id]);
    if (id >= s.name_ids.size()) s.name_ids.resize(names_.size(), 0);
    // Zero is kept for "not known yet", so the two flags are stored plus one: neither gives 1,
    // `extra` alone 2, both 4. Plan::name_info() subtracts the one again before it tests the bits.
    s.name_ids[id] = static_cast<std::uint8_t>(1 + (info.extra ? 1 : 0) + (info.listed ? 2 : 0));
    return info;
}

std::int32_t Plan::find_property(const Op& op, std::uint32_t id) {
    // Filling with -2 keeps "not looked up yet" apart from the -1 of a name that the op does not
    // have, so absence is remembered too. `by_id` is mutable because the op itself arrives as
    // const.
    if (id >= op.by_id.size()) op.by_id.resize(names_.size(), -2);
    auto it = op.index.find(names_[id]);
    return op.by_id[id] = it == op.index.end() ? -1 : static_cast<std::int32_t>(it->second);
}

// Asks the oracle for the table of members once per subschema. A name from the table gives its own
// Sub and other names share `rest`; without a table, each new name costs one call into Python.
Sub* Plan::member_by_name(Sub& s, std::string_view name) {
    if (!s.members_ready) {
        nb::object table = oracle_.attr("member_table")(s.schema);
        if (table.is_none()) {
            s.members_by_name = true;
        } else {
            nb::tuple t = nb::borrow<nb::tuple>(table);
            for (nb::handle pair : nb::borrow<nb::list>(t[0])) {
                nb::tuple p = nb::borrow<nb::tuple>(pair);
                s.members.emplace(nb::cast<std::string>(p[0]), sub(p[1]));
            }
            s.rest = sub(t[1]);
        }
        s.members_ready = true;
    }
    auto it = s.members.find(name);
    if (it != s.members.end()) return it->second;
    // Names that fall to `rest` are not added to `members`; find_member() remembers the answer by
    // id instead.
    if (!s.members_by_name) return s.rest;
    Sub* found = sub(oracle_.attr("member")(s.schema, nb::str(name.data(), name.size())));
    // Kept under the name, so the same question is not put to the oracle twice.
    s.members.emplace(std::string(name), found);
    return found;
}

// Compiles the keywords at the first call. A subschema found to be uncovered stays so: later calls
// throw again without asking Python.
const std::vector<Op>& Plan::load_ops(Sub& s) {
    if (!s.ops_ready) {
        nb::object described = oracle_.attr("ops")(s.schema);
        if (described.is_none()) {
            s.uncovered = true;
        } else {
            try {
                for (nb::handle op : nb::borrow<nb::list>(described)) s.ops.push_back(compile(op));
            } catch (const Uncovered&) {
                // One keyword that cannot be compiled rules out the whole subschema, so the ops
                // made before it are dropped and no partial list is left behind.
                s.ops.clear();
                s.uncovered = true;
            }
        }
        s.ops_ready = true;
    }
    if (s.uncovered) throw Uncovered{};
    return s.ops;
}

// Turns one tuple of the oracle into an Op. The first item names the keyword and settles what the
// others mean. Subschemas are only registered, never compiled from here, so a $ref back to an
// enclosing schema ends at once.
Op Plan::compile(nb::handle described) {
    nb::tuple t = nb::borrow<nb::tuple>(described);
    const std::string name = nb::cast<std::string>(t[0]);
    Op op{};
    bool known = false;
    for (const auto& k : kKeywords) {
        if (name == k.name) {
            op.keyword = k.keyword;
            known = true;
        }
    }
    // A name outside the table is refused, not skipped: skipping it would let a document pass a
    // rule that nobody checked.
    if (!known) throw Uncovered{};
    auto subs = [&](nb::handle list) {
        for (nb::handle h : nb::borrow<nb::list>(list)) op.subs.push_back(sub(h));
    };
    switch (op.keyword) {
        case Keyword::Type:
            op.types = nb::cast<std::uint8_t>(t[1]);
            op.message = nb::cast<std::string>(t[2]);
            break;
        case Keyword::Properties:
            for (nb::handle pair : nb::borrow<nb::list>(t[1])) {
                nb::tuple p = nb::borrow<nb::tuple>(pair);
                // The size before the push is the position of the new entry: properties a and b
                // give a -> 0 and b -> 1, in step with `subs`.
                op.index.emplace(nb::cast<std::string>(p[0]), op.subs.size());
                op.subs.push_back(sub(p[1]));
            }
            break;
        case Keyword::PatternProperties:
        case Keyword::PrefixItems:
        case Keyword::AllOf:
        case Keyword::AnyOf:
        case Keyword::OneOf:
            subs(t[1]);
            break;
        // There is nothing to store besides the keyword. Which names count as additional is
        // answered per Sub by name_info().
        case Keyword::AdditionalFalse:
            break;
        case Keyword::AdditionalSchema:
        case Keyword::Ref:
            op.sub = sub(t[1]);
            break;
        case Keyword::Items:
            op.sub = sub(t[1]);
            op.prefix = nb::cast<std::size_t>(t[2]);
            break;
        case Keyword::Required:
            for (nb::handle n : nb::borrow<nb::list>(t[1])) op.names.push_back(nb::cast<std::string>(n));
            break;
        case Keyword::Enum:
        case Keyword::Const:
            for (nb::handle v : nb::borrow<nb::list>(t[1])) {
                Json j;
                // A single value without a native form, such as the integer 2**70 in an enum,
                // makes the subschema uncovered.
                if (!to_json(v, j)) throw Uncovered{};
                op.objects = op.objects || has_object(j);
                op.values.push_back(std::move(j));
            }
            op.message = nb::cast<std::string>(t[2]);
            break;
        case Keyword::Minimum:
        case Keyword::Maximum:
        case Keyword::ExclusiveMinimum:
        case Keyword::ExclusiveMaximum:
        case Keyword::MultipleOf:
            // A bound that fits neither a long long nor a double sends the subschema down the full
            // route, so it is never compared in a rounded form.
            if (!to_number(t[1], op.bound)) throw Uncovered{};
            op.message = nb::cast<std::string>(t[2]);
            break;
        case Keyword::MinLength:
        case Keyword::MaxLength:
        case Keyword::MinItems:
        case Keyword::MaxItems:
        case Keyword::MinProperties:
        case Keyword::MaxProperties:
            // Read as a double, so a count written as 3.0 in the schema works like 3.
            op.count = nb::cast<double>(t[1]);
            op.message = nb::cast<std::string>(t[2]);
            break;
        case Keyword::Pattern:
            op.pattern = nb::borrow(t[1]);
            op.message = nb::cast<std::string>(t[2]);
            break;
    }
    return op;
}

// Answers from two sets of names when the oracle gives them, else name by name with the answers
// kept. The reference returned is either to a static value or to a map element, which stays in
// place when the map grows.
const NameInfo& Plan::name_info_by_name(Sub& s, std::string_view name) {
    if (!s.names_ready) {
        nb::object table = oracle_.attr("name_table")(s.schema);
        if (table.is_none()) {
            s.names_by_name = true;
        } else {
            nb::tuple t = nb::borrow<nb::tuple>(table);
            for (nb::handle n : nb::borrow<nb::list>(t[0])) s.own_names.emplace(nb::cast<std::string>(n), true);
            for (nb::handle n : nb::borrow<nb::list>(t[1])) s.all_names.emplace(nb::cast<std::string>(n), true);
        }
        s.names_ready = true;
    }
    if (!s.names_by_name) {
        static const NameInfo named{false, false}, unnamed{true, true}, combined{true, false};
        // The subschema's own names are tried first. A name found only among all names is `extra`
        // but not `listed`, and one in neither set is both.
        if (s.own_names.find(name) != s.own_names.end()) return named;
        return s.all_names.find(name) != s.all_names.end() ? combined : unnamed;
    }
    auto it = s.names.find(name);
    if (it != s.names.end()) return it->second;
    nb::tuple t = nb::cast<nb::tuple>(oracle_.attr("name_info")(s.schema, nb::str(name.data(), name.size())));
    NameInfo info{nb::cast<bool>(t[0]), nb::cast<bool>(t[1])};
    return s.names.emplace(std::string(name), std::move(info)).first->second;
}

std::string Plan::hint(Sub& s, std::string_view name) {
    return nb::cast<std::string>(oracle_.attr("hint")(s.schema, nb::str(name.data(), name.size())));
}

// An empty result is kept as well, so a name that matches no pattern does not go back to Python
// each time.
const std::vector<std::size_t>& Plan::pattern_matches(Sub& s, std::string_view name) {
    auto it = s.pattern_matches.find(name);
    if (it != s.pattern_matches.end()) return it->second;
    std::vector<std::size_t> found;
    for (nb::handle i : nb::borrow<nb::list>(oracle_.attr("pattern_matches")(s.schema, nb::str(name.data(), name.size()))))
        found.push_back(nb::cast<std::size_t>(i));
    return s.pattern_matches.emplace(std::string(name), std::move(found)).first->second;
}

bool Plan::search(const nb::object& pattern, std::string_view text) {
    // The expression's own `search` finds a match anywhere in the text, not just at its start, and
    // gives None when there is none.
    return !pattern.attr("search")(nb::str(text.data(), text.size())).is_none();
}

std::string Plan::for_command_line(const std::string& message) {
    return nb::cast<std::string>(oracle_.attr("for_command_line")(message));
}

std::string Plan::shown(nb::handle value) { return nb::cast<std::string>(oracle_.attr("shown")(value)); }

int Plan::traverse(visitproc visit, void* arg) {
    // Py_VISIT passes over a null pointer, so this also works after clear() has dropped the
    // oracle.
    Py_VISIT(oracle_.ptr());
    return 0;
}

// Breaks reference cycles that run through the oracle. From then on only answers already kept can
// be given, as a new question would need the oracle.
void Plan::clear() { oracle_.reset(); }

}  // namespace lumox_schema
