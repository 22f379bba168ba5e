// Small host operations that every body is told in: attribute reads and
// writes by identifier, vector calls, truth tests, module-level name lookup
// and the joining of value texts.
#pragma once

#include <Python.h>

#include "record.h"
#include "ref.h"

namespace pdfm {

inline Ref attr(PyObject* obj, unsigned name) noexcept {
    return Ref::steal(PyObject_GetAttr(obj, S(name)));
}

inline bool set_attr(PyObject* obj, unsigned name, PyObject* value) noexcept {
    return PyObject_SetAttr(obj, S(name), value) == 0;
}

// f(args...) with positional arguments only.
template <typename... A>
inline Ref call(PyObject* f, A*... args) noexcept {
    PyObject* argv[] = {nullptr, args...};
    return Ref::steal(PyObject_Vectorcall(
        f, argv + 1, sizeof...(A) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// f(args...) where the last len(kwnames) arguments go by the names in kwnames.
template <typename... A>
inline Ref call_kw(PyObject* f, PyObject* kwnames, A*... args) noexcept {
    PyObject* argv[] = {nullptr, args...};
    size_t positional = sizeof...(A) - static_cast<size_t>(PyTuple_GET_SIZE(kwnames));
    return Ref::steal(PyObject_Vectorcall(
        f, argv + 1, positional | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

// obj.name(args...), with the method read first and the call after it.
template <typename... A>
inline Ref call_method(PyObject* obj, unsigned name, A*... args) noexcept {
    Ref m = attr(obj, name);
    if (!m) return m;
    return call(m.get(), args...);
}

// The host's truth test: 1, 0, or -1 with the exception set.
inline int truth(PyObject* obj) noexcept { return PyObject_IsTrue(obj); }

// A module-level name at the moment of use: the namespace first, then the
// builtins module, else NameError.
Ref global(unsigned name) noexcept;

// Binds a module-level name in the namespace.
inline bool set_global(unsigned name, PyObject* value) noexcept {
    return PyDict_SetItem(g.ns, S(name), value) == 0;
}

// The pieces' format() texts joined with nothing between them.
Ref join_texts(PyObject* const* pieces, Py_ssize_t count) noexcept;

template <typename... A>
inline Ref join_texts(A*... pieces) noexcept {
    PyObject* arr[] = {pieces...};
    return join_texts(arr, sizeof...(A));
}

// Raises exc as the exception being handled while a handler body runs, so
// that anything raised there is chained to it, and restores the previous
// one when the scope ends.
class Handling {
public:
    explicit Handling(PyObject* exc) noexcept : saved_(PyErr_GetHandledException()) {
        PyErr_SetHandledException(exc);
    }
    ~Handling() {
        PyErr_SetHandledException(saved_);
        Py_XDECREF(saved_);
    }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

private:
    PyObject* saved_;
};

}  // namespace pdfm
