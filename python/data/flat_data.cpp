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

// Short ASCII values (`true`, `0`, `vtk`, ...) recur all through a
// document: a direct-mapped cache of the last str made for each, so that a
// value met again is shared instead of made again. The cache holds no
// reference: every str it gives goes into the result, which keeps it alive
// while the cache is used (and a str pushed out is not touched again).
class ShortStrs {
public:
    static constexpr std::size_t longest = 16;

    /// A new reference to a str of `text`, an ASCII text of at most
    /// `longest` bytes, which the caller puts into the result.
    PyObject* get(std::string_view text) {
        const std::size_t n = text.size();
        std::uint64_t lo = 0, hi = 0;  // the text's bytes, zero-padded
        if (n > 8) {
            std::memcpy(&lo, text.data(), 8);
            std::memcpy(&hi, text.data() + n - 8, 8);
            hi >>= 8 * (16 - n);  // the bytes after the first eight
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, text.data(), 4);
            std::memcpy(&b, text.data() + n - 4, 4);
            lo = a | (std::uint64_t{b} << (8 * (n - 4)));
        } else {
            for (std::size_t i = 0; i < n; ++i) lo |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
        }
        std::uint64_t h = (lo ^ n) * 0x9e3779b97f4a7c15ull;
        h = (h ^ hi) * 0xbf58476d1ce4e5b9ull;
        Slot& slot = slots_[h >> (64 - bits)];
        if (slot.str && slot.lo == lo && slot.hi == hi && slot.size == n) {
            Py_INCREF(slot.str);
            return slot.str;
        }
        PyObject* s = new_str(text, true);
        slot = Slot{lo, hi, n, s};
        return s;
    }

private:
    static constexpr int bits = 12;
    struct Slot {
        std::uint64_t lo = 0, hi = 0;
        std::size_t size = 0;
        PyObject* str = nullptr;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(std::size_t{1} << bits);
};

// A new dict with room for `count` items: no resizing while it is filled.
// The interpreter exports the presized constructor on the versions that have
// it in this form; elsewhere the dict grows as usual.
PyObject* new_dict(Py_ssize_t count) {
#if PY_VERSION_HEX >= 0x030C0000 && PY_VERSION_HEX < 0x030E0000 && !defined(Py_LIMITED_API)
    PyObject* d = count > 5 ? _PyDict_NewPresized(count) : PyDict_New();
#else
    (void)count;
    PyObject* d = PyDict_New();
#endif
    if (!d) throw nb::python_error();
    return d;
}

// The members of the open sections, innermost last: a section's dict is
// made once all its members are converted, at its full size. Holds a
// reference to each value (names are held by the caller).
class Pending {
public:
    Pending() = default;
    ~Pending() {
        for (const Member& m : members_) Py_DECREF(m.value);
    }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    std::size_t size() const { return members_.size(); }

    /// Adds `value` (a new reference, taken over) under `key`.
    void add(PyObject* key, PyObject* value) {
        try {
            members_.push_back(Member{key, value});
        } catch (...) {
            Py_DECREF(value);
            throw;
        }
    }

    /// A new dict of the members from `from` on, which leave the list: a name
    /// met more than once turns into the list of its values in order.
    PyObject* dict_from(std::size_t from, std::unordered_set<PyObject*>& lists) {
        const auto count = static_cast<Py_ssize_t>(members_.size() - from);
        nb::object dict = nb::steal(new_dict(count));
        for (std::size_t i = from; i < members_.size(); ++i)
            if (PyDict_SetItem(dict.ptr(), members_[i].key, members_[i].value) < 0) throw nb::python_error();
        if (PyDict_GET_SIZE(dict.ptr()) != count) {
            // A name came again (a field and a section of one name, or
            // sections not merged): the members are added again one by one.
            PyDict_Clear(dict.ptr());
            for (std::size_t i = from; i < members_.size(); ++i)
                add_member(dict.ptr(), members_[i].key, members_[i].value, lists);
        }
        for (std::size_t i = members_.size(); i-- > from;) {
            Py_DECREF(members_[i].value);
            members_.pop_back();
        }
        return dict.release().ptr();
    }

private:
    struct Member {
        PyObject* key;
        PyObject* value;
    };
    std::vector<Member> members_;
};

}  // namespace

nb::object flat_data(const Flat& flat, Values mode) {
    constexpr std::uint32_t ahead = 8;
    const Flat::Entries& entries = flat.entries();
    NameStrs keys(flat.names());
    ShortStrs shorts;
    Pending pending;
    std::unordered_set<PyObject*> lists;
    struct Level {
        std::uint32_t next;   // the next child to convert
        std::uint32_t name;   // the section's name (unused for the root)
        std::size_t members;  // where its members start in `pending`
    };
    std::vector<Level> stack{Level{entries[0].first, 0, 0}};
    const auto str = [&shorts](std::string_view s, bool ascii) {
        return ascii && s.size() <= ShortStrs::longest ? shorts.get(s) : new_str(s, ascii);
    };
    try {
        while (true) {
            Level& level = stack.back();
            if (!level.next) {
                // The section is complete: its dict becomes a member of its parent.
                const Level done = level;
                stack.pop_back();
                PyObject* key = stack.empty() ? nullptr : keys.get(done.name);
                PyObject* dict = pending.dict_from(done.members, lists);
                if (!key) return nb::steal(dict);
                pending.add(key, dict);
                continue;
            }
            const std::uint32_t at = level.next;
            const Flat::Entry& e = entries[at];
            level.next = e.next;
            // Entries lie mostly in document order: the text of one a little
            // further on is fetched while this one is converted (for a
            // section the address is meaningless, which a prefetch ignores).
            if (at + ahead < entries.size()) __builtin_prefetch(entries[at + ahead].text);
            if (e.kind == Flat::field) {
                const bool ascii = e.flags & Flat::ascii;
                PyObject* key = keys.get(e.name);
                PyObject* value;
                if (mode == Values::text) {
                    value = str(e.value(), ascii);
                } else {
                    value = guess_text(e.value(), e.flags & Flat::verbatim, e.flags & Flat::quoted,
                                       [&str, ascii](std::string_view s) { return nb::steal(str(s, ascii)); })
                                .release()
                                .ptr();
                }
                pending.add(key, value);
            } else {
                stack.push_back(Level{e.first, e.name, pending.size()});
            }
        }
    } catch (const NotUtf8&) {
        return nb::object();
    }
}

}  // namespace lumox_data
