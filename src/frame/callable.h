// What each callable of the module is made of: the row of the table that
// describes it (names, parameters, definition line, body) and the object
// that the host calls, with the invariant of each field.
#pragma once

#include <Python.h>

#include "record.h"

namespace pdfm {

struct Func;

// A body receives exactly its parameters, bound, in table order; the call
// holds them for as long as the body runs.
using Body = PyObject* (*)(Func* self, PyObject* const* args) noexcept;

struct FuncDef {
    Fn fn;                // the row's own place in the table
    const char* name;     // the plain name, as binding errors spell it
    unsigned name_id;     // identifier of __name__
    unsigned qualname_id; // identifier of __qualname__
    const char* tb_name;  // name of its traceback entries
    const char* doc;      // nullptr: __doc__ is None
    const unsigned* vars; // identifiers: the parameters first, then the other locals
    int nparams;
    int nvars;
    int first_line;       // the definition line, also that of binding failures
    Body body;
};

// The call path keeps the bound arguments on the stack, in an array of
// this size; the table is checked against it when it is compiled.
constexpr int max_params = 10;

struct Func {
    PyObject_HEAD
    PyObject* name;      // __name__, a str; never NULL (empty after clear)
    PyObject* qualname;  // __qualname__, a str; never NULL (empty after clear)
    PyObject* doc;       // __doc__; NULL means None
    PyObject* module;    // __module__; NULL after clear, then None
    PyObject* dict;      // __dict__, a dict or NULL until first used
    PyObject* globals;   // the module namespace; NULL after clear, then None
    PyObject* code;      // the introspection code object; never NULL
    PyObject* closure;   // the exit confirmation's record, or NULL
    PyObject* weakrefs;  // list of weak references, or NULL
    vectorcallfunc vectorcall;
    const FuncDef* def;  // the row of the table; never NULL
};

}  // namespace pdfm
