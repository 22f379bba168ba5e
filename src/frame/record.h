// The process-wide module record: the adopted module, its namespace, the
// builtins module, the numbers that every part shares and the cached
// builtins. It is filled once by the execute slot and never released.
#pragma once

#include <Python.h>

#include <cstdint>

#include "names.h"

namespace pdfm {

struct Record {
    int64_t interpreter_id = -1;
    PyObject* module = nullptr;
    PyObject* ns = nullptr;
    PyObject* builtins = nullptr;

    PyObject* zero = nullptr;  // 0, the index of the first item
    PyObject* one = nullptr;   // 1

    // Builtins fixed at initialisation.
    PyObject* round = nullptr;
    PyObject* ValueError = nullptr;
    PyObject* range = nullptr;
    PyObject* print = nullptr;
};

extern Record g;

// The file name that code objects and traceback entries carry.
inline constexpr const char* source_file = "pdf_module.py";

}  // namespace pdfm
