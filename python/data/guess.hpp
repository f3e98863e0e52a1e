// The JSON type a field's text shape gives (`lumox json --typed`), shared by
// the conversion of trees and of flat tables: they differ only in how a str
// is made and how a failure to make one is reported.
#pragma once

#include <nanobind/nanobind.h>

#include <string_view>
#include <vector>

#include "field_text.hpp"

namespace lumox_data {

namespace nb = nanobind;

/// An integer when writing it back gives the text itself: no sign but '-',
/// no leading zero, no "-0", within 64 bits.
bool exact_int(std::string_view text, long long& value);
/// A float when Python's repr of it (what JSON writes) is the text itself.
bool exact_float(std::string_view text, double& value);

/// `true`/`false`, a number that reads back as the text, or else the str
/// `str(text)`.
template <class Str>
nb::object guess_scalar(std::string_view text, const Str& str) {
    if (text == "true") return nb::borrow(Py_True);
    if (text == "false") return nb::borrow(Py_False);
    if (!text.empty() && ((text[0] >= '0' && text[0] <= '9') || text[0] == '-')) {
        long long i;
        if (exact_int(text, i)) return nb::steal(PyLong_FromLongLong(i));
        double d;
        if (exact_float(text, d)) return nb::steal(PyFloat_FromDouble(d));
    }
    return str(text);
}

/// A field's value from its final text: a verbatim value is a string; a
/// quoted (single-quoted) value of several rows a list of lists and of one
/// row of several items a list, each item a guessed scalar; anything else
/// one guessed scalar.
template <class Str>
nb::object guess_text(std::string_view text, bool verbatim, bool quoted, const Str& str) {
    if (verbatim) return str(text);
    if (!quoted) return guess_scalar(text, str);
    const std::vector<std::vector<std::string_view>> rows = rows_of(text);
    auto list_of = [&](const std::vector<std::string_view>& row) {
        nb::list out = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(row.size())));
        if (!out.is_valid()) throw nb::python_error();
        for (std::size_t i = 0; i < row.size(); ++i)
            PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), guess_scalar(row[i], str).release().ptr());
        return out;
    };
    if (rows.size() > 1) {
        nb::list out = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(rows.size())));
        if (!out.is_valid()) throw nb::python_error();
        for (std::size_t r = 0; r < rows.size(); ++r)
            PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(r), list_of(rows[r]).release().ptr());
        return out;
    }
    if (rows.size() == 1 && rows[0].size() > 1) return list_of(rows[0]);
    return guess_scalar(text, str);
}

}  // namespace lumox_data
