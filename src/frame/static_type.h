// Static type objects written as designated tables, slots in the host's own
// order, and made ready once.
#pragma once

#include <Python.h>

// A designated table names only the slots it fills; the others are null, as
// intended, so the warning about members left out is off inside one.
#define PDFM_TYPE_TABLE_BEGIN \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmissing-field-initializers\"")
#define PDFM_TYPE_TABLE_END _Pragma("GCC diagnostic pop")

namespace pdfm {

// 0, or -1 with the exception set.
inline int ready_once(PyTypeObject& type) noexcept {
    return (type.tp_flags & Py_TPFLAGS_READY) ? 0 : PyType_Ready(&type);
}

}  // namespace pdfm
