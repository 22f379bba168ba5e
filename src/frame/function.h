// The published function type: one object type for every callable of the
// module, modelled on the host's own function objects, and the table that
// describes each callable (names, parameters, definition line, body).
#pragma once

#include <Python.h>

#include "record.h"

namespace pdfm {

struct Func;

// A body receives exactly its parameters, bound and borrowed, in table order.
using Body = PyObject* (*)(Func* self, PyObject* const* args) noexcept;

struct FuncDef {
    Fn fn;
    const char* name;        // the plain name used in binding errors
    unsigned name_id;        // __name__
    unsigned qualname_id;    // __qualname__
    const char* tb_name;     // name of its traceback entries
    const char* doc;         // nullptr: __doc__ is None
    const unsigned* vars;    // parameters first, then the other locals
    int nparams;
    int nvars;
    int first_line;
    Body body;
};

constexpr int max_params = 10;

struct Func {
    PyObject_HEAD
    PyObject* name;
    PyObject* qualname;
    PyObject* doc;
    PyObject* module;
    PyObject* dict;
    PyObject* globals;
    PyObject* code;
    PyObject* closure;  // the exit confirmation's record, or nullptr
    PyObject* weakrefs;
    vectorcallfunc vectorcall;
    const FuncDef* def;
};

extern PyTypeObject FuncType;

// The table of all eleven callables, indexed by Fn.
const FuncDef& func_def(Fn fn) noexcept;

// Makes the type ready; 0 or -1 with the exception set.
int func_type_ready() noexcept;

// A new function object for def, holding closure (may be nullptr).
PyObject* func_new(const FuncDef& def, PyObject* closure) noexcept;

}  // namespace pdfm
