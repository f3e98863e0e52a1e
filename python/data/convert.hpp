// Plain Python data from a document tree: a section is a dict, a field its
// text, a name used more than once at one level the list of its values.
#pragma once

#include <nanobind/nanobind.h>

#include <string_view>
#include <unordered_set>
#include <vector>

#include "lumox/node.hpp"

namespace lumox_data {

namespace nb = nanobind;

/// What a field becomes. `text`: its text as param_str reads it. `guess`:
/// the JSON type its text shape says (see field_value).
enum class Values { text, guess };

/// Python str objects for the names of one conversion: a small direct-mapped
/// cache, so that a name met again (most are) is decoded once and hashed
/// once, while a document of unique names costs no more than decoding them.
/// Its views point into the tree's names: it lives no longer than the tree.
class Keys {
public:
    /// A new reference to the str of `name`.
    nb::object get(std::string_view name, const lumox::Node* node);

private:
    static constexpr std::size_t slots = 1024;
    struct Slot {
        std::string_view name;
        nb::object str;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(slots);
};

/// `value` under `key` in `dict`; a key met again turns into the list of
/// every value in order. `repeated` holds the lists made so far for `dict`.
void add_member(PyObject* dict, PyObject* key, PyObject* value, std::unordered_set<PyObject*>& repeated);

/// A field's value. In text mode its text as param_str reads it (verbatim
/// text as stored). In guess mode: a verbatim value is a string; a quoted
/// value of several rows a list of lists and of one row of several items a
/// list, each item read as a scalar; anything else one scalar, which is
/// `true`/`false`, a number when the number written back (as JSON writes
/// it) is the text itself, or else the string.
nb::object field_value(const lumox::Field& field, Values mode);

/// The members of a root or section as a dict (sections nested as dicts,
/// comments and blank lines left out); for a field, its value. Iterative:
/// any depth of nesting.
nb::object node_data(const lumox::Node& node, Values mode, Keys& keys);

}  // namespace lumox_data
