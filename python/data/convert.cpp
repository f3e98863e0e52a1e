// Plain Python data from a document tree.
#include "convert.hpp"

#include <charconv>
#include <string>

#include "errors.hpp"
#include "field_text.hpp"
#include "guess.hpp"
#include "lumox/brace.hpp"

namespace lumox_data {

using lumox::Field;
using lumox::Node;
using lumox::NodeType;

namespace {

// The field's text with unplaced errors placed at the field.
class PlacedText : public FieldText {
public:
    // The base constructor may expand brace expressions and throw, so only a function try block
    // around the initialiser can catch the error and rethrow it with the field's place.
    explicit PlacedText(const Field& field) try : FieldText(field) {
    } catch (const lumox::Error& e) {
        throw placed_at(e, &field);
    }
};

nb::object guess_value(const Field& field, std::string_view text) {
    const std::string_view raw = field.raw_val();
    // Looks at the raw value because `text` has already lost its outer quotes. The size test keeps
    // a lone `'` from counting as both opening and closing quote.
    const bool quoted = !field.verbatim() && raw.size() >= 2 && raw.front() == '\'' && raw.back() == '\'';
    return guess_text(text, field.verbatim(), quoted, [&](std::string_view s) { return utf8(s, &field); });
}

// Anything that is not a Field is cast to Section, so callers must check the node's type first.
std::string_view name_of(const Node& node) {
    return node.type() == NodeType::Field ? std::string_view(static_cast<const Field&>(node).name())
                                          : std::string_view(static_cast<const lumox::Section&>(node).name());
}

}  // namespace

// An integer when writing it back gives the text itself: no sign but '-',
// no leading zero, no "-0", within 64 bits.
bool exact_int(std::string_view text, long long& value) {
    // The longest 64-bit value, -9223372036854775808, has 20 characters.
    if (text.empty() || text.size() > 20) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return false;
    // "007" parses to 7 and is written back as "7", so it is refused; "-0" comes back as "0".
    char back[24];
    auto res = std::to_chars(back, back + sizeof back, value);
    return std::string_view(back, static_cast<std::size_t>(res.ptr - back)) == text;
}

// A float when Python's repr of it (what JSON writes) is the text itself.
bool exact_float(std::string_view text, double& value) {
    if (text.empty() || text.size() > 32) return false;
    bool point_or_exp = false;
    for (char c : text) {
        if (c == '.' || c == 'e') point_or_exp = true;
        else if (!((c >= '0' && c <= '9') || c == '-' || c == '+')) return false;
    }
    // Without this, "12" would go on to the comparison below, where its repr is "12.0".
    if (!point_or_exp) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return false;
    // "1.5" and "1e+16" are their own repr; "1.50" gives "1.5" and "1e5" gives "100000.0", so both
    // are refused.
    char* repr = PyOS_double_to_string(value, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
    if (!repr) throw nb::python_error();
    const bool same = text == repr;
    PyMem_Free(repr);
    return same;
}

nb::object Keys::get(std::string_view name, const Node* node) {
    std::size_t h = name.size();
    if (!name.empty()) h = h * 131 + static_cast<unsigned char>(name.front()) * 31 +
                           static_cast<unsigned char>(name.back()) * 7 +
                           static_cast<unsigned char>(name[name.size() / 2]);
    // "ab" hashes to 2*131 + 97*31 + 98*7 + 98 = 4053, which is slot 981. Names that collide
    // merely evict each other.
    Slot& slot = slots_[h % slots];
    // An unused slot has an empty name, which would match an empty `name`; the validity test
    // prevents returning a null object.
    if (slot.str.is_valid() && slot.name == name) return slot.str;
    slot.str = utf8(name, node);
    slot.name = name;
    return slot.str;
}

void add_member(PyObject* dict, PyObject* key, PyObject* value, std::unordered_set<PyObject*>& repeated) {
    // Growth tells a new key from a repeated one. Comparing pointers would not, since Python may
    // share one object between equal values.
    const Py_ssize_t before = PyDict_GET_SIZE(dict);
    PyObject* have = PyDict_SetDefault(dict, key, value);  // borrowed
    if (!have) throw nb::python_error();
    if (PyDict_GET_SIZE(dict) != before) return;  // a new name
    // A value can itself be a list in guess mode, so only lists recorded here are appended to;
    // such a value is wrapped instead.
    if (repeated.count(have)) {
        if (PyList_Append(have, value) < 0) throw nb::python_error();
        return;
    }
    PyObject* list = PyList_New(2);
    if (!list) throw nb::python_error();
    // PyList_SET_ITEM steals a reference, and both pointers are only borrowed here.
    Py_INCREF(have);
    Py_INCREF(value);
    PyList_SET_ITEM(list, 0, have);
    PyList_SET_ITEM(list, 1, value);
    const int rc = PyDict_SetItem(dict, key, list);
    Py_DECREF(list);  // the dict holds it
    if (rc < 0) throw nb::python_error();
    repeated.insert(list);
}

nb::object field_value(const Field& field, Values mode) {
    const PlacedText text(field);
    if (mode == Values::guess) return guess_value(field, text.view());
    return utf8(text.view(), &field);
}

nb::object node_data(const Node& node, Values mode, Keys& keys) {
    if (node.type() == NodeType::Field) return field_value(static_cast<const Field&>(node), mode);
    struct Level {
        const Node* node;
        PyObject* dict;  // owned by its parent dict, or by `top`
        std::size_t next;
        std::unordered_set<PyObject*> repeated;
    };
    nb::dict top;
    std::vector<Level> stack;
    stack.push_back(Level{&node, top.ptr(), 0, {}});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.node->child_count()) {
            stack.pop_back();
            continue;
        }
        // Advanced before descending, so that the parent resumes at the next sibling.
        const Node* child = level.node->child(level.next++);
        const NodeType kind = child->type();
        if (kind == NodeType::Field) {
            nb::object value = field_value(*static_cast<const Field*>(child), mode);
            add_member(level.dict, keys.get(name_of(*child), child).ptr(), value.ptr(), level.repeated);
        } else if (kind == NodeType::Section) {
            nb::dict inner;
            add_member(level.dict, keys.get(name_of(*child), child).ptr(), inner.ptr(), level.repeated);
            // The parent already holds `inner`, directly or within a list, so it outlives this
            // scope and is filled in place. The push may reallocate the stack and invalidate
            // `level`, so it comes last.
            stack.push_back(Level{child, inner.ptr(), 0, {}});
        }
    }
    return top;
}

}  // namespace lumox_data
