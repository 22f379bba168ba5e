// Argument binding, written once and driven by each function's parameter
// table: every parameter is required and may come by position or by keyword.
#pragma once

#include <Python.h>

#include "callable.h"

namespace pdfm {

// Binds nargs positional and nkw (at least one) keyword arguments, names
// beside values, to the parameters of def, filling bound[0 .. def.nparams).
// A call without keywords needs no binding: its arguments are the bound
// parameters once their count is right. Returns 0, or -1 with the host's
// exception set; adds no traceback entry.
int bind(const FuncDef& def, PyObject* const* args, Py_ssize_t nargs, PyObject* const* kwnames,
         PyObject* const* kwvalues, Py_ssize_t nkw, PyObject** bound) noexcept;

// The positional-count error, reporting `given`; always returns -1.
[[gnu::cold]] int count_error(const FuncDef& def, Py_ssize_t given) noexcept;

}  // namespace pdfm
