// What each callable of the module is made of: its definition (names,
// parameters and other locals, lines, docstring, body), written once beside
// its body with PDFM_FUNCTION, and the object that the host calls, with the
// invariant of each field.
#pragma once

#include <Python.h>

#include <optional>

#include "strings.h"

namespace pdfm {

struct Func;

// A body receives exactly its parameters, bound, in their order; the call
// holds them for as long as the body runs.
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

// What a helper of a body gives back: nothing when its steps all ran,
// else the line of the step that failed, with the exception set.
template <typename Tag>
using OutcomeOf = std::optional<LineOf<Tag>>;
inline constexpr std::nullopt_t completed = std::nullopt;

// Reached only when a line outside its function is asked for while the
// compiler evaluates it, which makes that a compile error.
void line_outside_its_function() noexcept;

struct FuncDef {
    const char* name;     // the plain name, as binding errors spell it
    const char* tb_name;  // name of its traceback entries
    const char* doc;      // nullptr: __doc__ is None
    // The parameters, then the other locals, then __name__ and __qualname__.
    StringTable strings;
    int nparams;
    int nvars;
    int first_line;       // the definition line, also that of binding failures
    int last_line;
    Body body;            // nullptr for the module's own initialisation
    PyObject** code;      // the introspection code object, made by the pool
    PyObject** entries;   // traceback entry code objects, one per line, made when first needed

    PyObject* var(Py_ssize_t k) const noexcept { return strings.slots[k]; }
    PyObject* name_object() const noexcept { return strings.slots[nvars]; }
    PyObject* qualname_object() const noexcept { return strings.slots[nvars + 1]; }
};

// The definition of the function that Tag names, which makes its lines.
template <typename Tag>
struct DefOf : FuncDef {
    using Line = LineOf<Tag>;

    consteval Line line(int number) const {
        if (number < first_line || number > last_line) line_outside_its_function();
        return Line{number};
    }
};

// The call path keeps the bound arguments on the stack, in an array of
// this size; every definition is checked against it when it is compiled.
constexpr int max_params = 10;

// A body's argument by its name in the definition's Arg.
template <typename A>
inline PyObject* arg(PyObject* const* args, A which) noexcept {
    return args[static_cast<int>(which)];
}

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

#define PDFM_ARG_NAME(cname) cname,
#define PDFM_ARG_STRING(cname) {#cname, true},
#define PDFM_ARG_COUNT(cname) +1

#define PDFM_FUNCTION_(NAME, QUALNAME, TB_NAME, FIRST, LAST, DOC, PARAMS, LOCALS)                          \
    enum class Arg : int { PARAMS(PDFM_ARG_NAME) };                                                      \
    namespace vars_ {                                                                                    \
    enum : int { count = 0 PARAMS(PDFM_ARG_COUNT) LOCALS(PDFM_ARG_COUNT) };                             \
    inline PyObject* slots[count + 2] = {};                                                              \
    inline constexpr ::pdfm::StringDef defs[] = {PARAMS(PDFM_ARG_STRING) LOCALS(PDFM_ARG_STRING){NAME, true}, \
                                                 {QUALNAME, true}};                                      \
    inline PyObject* code = nullptr;                                                                     \
    inline PyObject* entries[(LAST) - (FIRST) + 1] = {};                                                 \
    struct tag;                                                                                          \
    }                                                                                                    \
    using Line = ::pdfm::LineOf<vars_::tag>;                                                             \
    using Outcome = ::pdfm::OutcomeOf<vars_::tag>;                                                       \
    PyObject* body(::pdfm::Func* self, PyObject* const* args) noexcept;                                  \
    inline constexpr ::pdfm::DefOf<vars_::tag> def = {{                                                  \
        .name = NAME,                                                                                    \
        .tb_name = TB_NAME,                                                                              \
        .doc = DOC,                                                                                      \
        .strings = {vars_::defs, vars_::slots, vars_::count + 2},                                        \
        .nparams = 0 PARAMS(PDFM_ARG_COUNT),                                                             \
        .nvars = vars_::count,                                                                           \
        .first_line = FIRST,                                                                             \
        .last_line = LAST,                                                                               \
        .body = body,                                                                                    \
        .code = &vars_::code,                                                                            \
        .entries = vars_::entries,                                                                       \
    }};                                                                                                  \
    static_assert(def.nparams <= ::pdfm::max_params, "more parameters than a call can bind");           \
    static_assert(def.first_line <= def.last_line, "a function ends before it begins");

// A module function: its name, its definition line and its last line, its
// docstring (nullptr: None), and the lists PARAMS(X) and LOCALS(X) of its
// parameters and its other locals, each X(name). In the enclosing
// namespace: Arg, which names the parameters for arg(), `def`, `body`, and
// Line and Outcome, the function's own.
#define PDFM_FUNCTION(NAME, FIRST, LAST, DOC, PARAMS, LOCALS) \
    PDFM_FUNCTION_(#NAME, #NAME, "pdf_module." #NAME, FIRST, LAST, DOC, PARAMS, LOCALS)

// A function that each call of OUTER makes.
#define PDFM_NESTED_FUNCTION(OUTER, NAME, FIRST, LAST, DOC, PARAMS, LOCALS)                              \
    PDFM_FUNCTION_(#NAME, #OUTER ".<locals>." #NAME, "pdf_module." #OUTER "." #NAME, FIRST, LAST, DOC, \
                   PARAMS, LOCALS)

#define PDFM_NO_LOCALS(X)
