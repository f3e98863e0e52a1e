// Errors of the data module.
#include "errors.hpp"

#include <cstdio>

namespace lumox_data {

void init_errors() {
    // _lumox registers the translator that raises lumox::Error as
    // _lumox.Error with its `messages`; nanobind's translators serve every
    // module of the process, so importing _lumox is all this module needs.
    nb::module_::import_("_lumox");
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
