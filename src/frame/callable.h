// What each callable of the module is made of: its definition (names,
// parameters and other locals, lines, docstring, the entry into its body),
// made from a plain C++ function by define() in define.h, what the pool
// makes for it, and the object that the host calls, with the invariant of
// each field.
#pragma once

#include <Python.h>

#include <optional>

#include "step_lines.h"

namespace pdfm {

struct Func;

// How the call path enters a body: with exactly its parameters, bound, in
// their order; the call holds them for as long as the body runs.
using Body = PyObject* (*)(Func* self, PyObject* const* args) noexcept;

// A source line of one function, as its traceback entries name it. Each
// function's lines are a type of their own (Tag names the function), made
// by its own definition, which checks them at compile time: a line of
// another function, or an identifier, cannot be given where one of its
// lines is asked for.
template <typename Tag>
struct LineOf {
    int number;
};

// What a helper of a body gives back: nothing when its steps all ran, else
// the line of the step that failed, with the exception set.
template <typename Tag>
using OutcomeOf = std::optional<LineOf<Tag>>;

// Reached only when a line outside its function is asked for while the
// compiler evaluates it, which makes that a compile error.
void line_outside_its_function() noexcept;

// The call path keeps the bound arguments on the stack, in an array of
// this size; every definition is checked against it when it is compiled.
constexpr int max_params = 10;
// The parameters and other locals that one definition can name.
constexpr int max_vars = 32;

// What the pool makes for one function, once, never released.
struct Made {
    PyObject* strings[max_vars + 2];  // the parameters, the other locals, then __name__ and __qualname__
    PyObject* code;                   // the introspection code object
    PyObject** entries;               // traceback entry code objects, one per line, made when first needed
};

struct FuncDef {
    const char* name;            // the plain name, as binding errors spell it
    const FuncDef* made_by;      // the function whose calls make this one; nullptr for a module function
    const char* entry_name;      // the name of its traceback entries; nullptr: "pdf_module." and its path
    const char* doc;             // nullptr: __doc__ is None
    const char* vars[max_vars];  // the parameters, then the other locals
    int nparams;
    int nvars;
    int first_line;              // the definition line, also that of binding failures
    int last_line;
    Body body;                   // nullptr for the module's own initialisation
    Made* made;

    PyObject* var(Py_ssize_t k) const noexcept { return made->strings[k]; }
    PyObject* name_object() const noexcept { return made->strings[nvars]; }
    PyObject* qualname_object() const noexcept { return made->strings[nvars + 1]; }
};

// The definition of the function that Tag names, which makes its lines.
template <typename Tag>
struct DefOf : FuncDef {
    using Line = LineOf<Tag>;
    using Outcome = OutcomeOf<Tag>;

    consteval Line line(int number) const {
        if (number < first_line || number > last_line) line_outside_its_function();
        return Line{number};
    }
};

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
    const FuncDef* def;  // its definition; never NULL
};

}  // namespace pdfm
