// Errors of the data module.
#include "errors.hpp"

#include <cstdio>

namespace lumox_data {

namespace {

// _lumox.Error, held for the life of the process like _lumox holds it.
PyObject* error_type = nullptr;

// The messages of `e` as ErrorMessage objects (the type _lumox registered),
// or null with a Python error set.
PyObject* message_list(const lumox::Error& e) noexcept {
    try {
        nb::list out;
        for (const auto& m : e.messages()) out.append(nb::cast(m, nb::rv_policy::copy));
        return out.release().ptr();
    } catch (nb::python_error& err) {
        err.restore();
    } catch (...) {
        PyErr_NoMemory();
    }
    return nullptr;
}

// Raises `e` as _lumox.Error exactly as _lumox does: the joined text, and the
// messages as the attribute `messages`.
void translate(const lumox::Error& e) noexcept {
    PyObject* text = nullptr;
    try {
        const std::string what = lumox::join_messages(e.messages());
        text = PyUnicode_DecodeUTF8(what.data(), static_cast<Py_ssize_t>(what.size()), "backslashreplace");
    } catch (...) {
        PyErr_NoMemory();
        return;
    }
    if (!text) return;
    PyObject* inst = PyObject_CallOneArg(error_type, text);
    Py_DECREF(text);
    if (!inst) return;
    if (PyObject* list = message_list(e)) {
        if (PyObject_SetAttrString(inst, "messages", list) < 0) PyErr_Clear();
        Py_DECREF(list);
    } else {
        PyErr_Clear();
    }
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(inst)), inst);
    Py_DECREF(inst);
}

}  // namespace

void init_errors() {
    nb::object err = nb::module_::import_("_lumox").attr("Error");
    error_type = err.release().ptr();
    nb::register_exception_translator(
        [](const std::exception_ptr& p, void*) {
            try {
                std::rethrow_exception(p);
            } catch (const lumox::Error& e) {
                translate(e);
            }
        },
        nullptr);
}

lumox::Error placed_at(const lumox::Error& e, const lumox::Node* node) {
    if (!node) return e;
    std::vector<lumox::ErrorMessage> messages = e.messages();
    for (auto& m : messages) {
        if (m.filename.empty() && m.line == 0) {
            m.filename = node->filename();
            m.line = node->line();
            m.column = node->column();
        }
    }
    return lumox::Error(messages);
}

nb::str utf8(std::string_view text, const lumox::Node* node) {
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (s) return nb::steal<nb::str>(s);
    if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) throw nb::python_error();
    // The decoding error names the first byte that does not start or
    // continue a valid sequence.
    PyObject* raised = PyErr_GetRaisedException();
    Py_ssize_t at = 0;
    if (PyUnicodeDecodeError_GetStart(raised, &at) < 0) PyErr_Clear();
    Py_DECREF(raised);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(text[static_cast<std::size_t>(at)]));
    throw lumox::Error(std::string("byte ") + hex + " is not valid UTF-8", node);
}

}  // namespace lumox_data
