// Plain Python data from a flat table, in one pass over its entries.
#include "flat_data.hpp"

#include <cstring>
#include <unordered_set>
#include <vector>

#include "convert.hpp"
#include "guess.hpp"

namespace lumox_data {

namespace {

struct NotUtf8 {};

// A str of `text`: an ASCII text is copied into a new str as it is; any
// other is decoded.
PyObject* new_str(std::string_view text, bool ascii) {
    const auto size = static_cast<Py_ssize_t>(text.size());
    if (ascii) {
        PyObject* s = PyUnicode_New(size, 127);
        if (!s) throw nb::python_error();
        std::memcpy(PyUnicode_1BYTE_DATA(s), text.data(), text.size());
        return s;
    }
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), size, nullptr);
    if (s) return s;
    if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) throw nb::python_error();
    PyErr_Clear();
    throw NotUtf8{};
}

// One str per distinct name, made when first needed.
class NameStrs {
public:
    explicit NameStrs(const std::vector<Flat::Name>& names) : names_(names), strs_(names.size(), nullptr) {}
    ~NameStrs() {
        for (PyObject* s : strs_) Py_XDECREF(s);
    }
    NameStrs(const NameStrs&) = delete;
    NameStrs& operator=(const NameStrs&) = delete;

    PyObject* get(std::uint32_t name) {
        PyObject*& s = strs_[name];
        if (!s) s = new_str(names_[name].text, names_[name].ascii);
        return s;
    }

private:
    const std::vector<Flat::Name>& names_;
    std::vector<PyObject*> strs_;
};

// Puts `value` (a new reference, taken over) under `key`; a key met again
// turns into the list of every value in order. `lists` holds the lists made
// so far.
void add(PyObject* dict, PyObject* key, PyObject* value, std::unordered_set<PyObject*>& lists) {
    const nb::object owned = nb::steal(value);
    add_member(dict, key, value, lists);
}

}  // namespace

nb::object flat_data(const Flat& flat, Values mode) {
    const Flat::Entries& entries = flat.entries();
    NameStrs keys(flat.names());
    std::unordered_set<PyObject*> lists;
    struct Level {
        std::uint32_t next;  // the next child to convert
        PyObject* dict;      // owned by its parent dict, or by `top`
    };
    std::vector<Level> stack;
    nb::dict top;
    try {
        stack.push_back(Level{entries[0].first, top.ptr()});
        while (!stack.empty()) {
            Level& level = stack.back();
            if (!level.next) {
                stack.pop_back();
                continue;
            }
            const Flat::Entry& e = entries[level.next];
            level.next = e.next;
            PyObject* dict = level.dict;
            if (e.kind == Flat::field) {
                const bool ascii = e.flags & Flat::ascii;
                PyObject* value;
                if (mode == Values::text) {
                    value = new_str(e.value(), ascii);
                } else {
                    value = guess_text(e.value(), e.flags & Flat::verbatim, e.flags & Flat::quoted,
                                       [ascii](std::string_view s) { return nb::steal(new_str(s, ascii)); })
                                .release()
                                .ptr();
                }
                add(dict, keys.get(e.name), value, lists);
            } else {
                PyObject* inner = PyDict_New();
                if (!inner) throw nb::python_error();
                add(dict, keys.get(e.name), inner, lists);
                stack.push_back(Level{e.first, inner});
            }
        }
    } catch (const NotUtf8&) {
        return nb::object();
    }
    return top;
}

}  // namespace lumox_data
