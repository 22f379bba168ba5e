// Small host operations that every body is told in: attribute reads and
// writes by identifier, vector calls, truth tests, module-level name lookup
// and the joining of value texts.
#pragma once

#include <Python.h>

#include <utility>

#include "record.h"
#include "ref.h"

namespace pdfm {

// obj.name. A plain module's own names are read from its dictionary
// directly: none of the names read this way is an attribute of the module
// type itself, so the result is the one the host's lookup gives.
inline Ref attr(PyObject* obj, Id name) noexcept {
    if (PyModule_CheckExact(obj)) {
        PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(obj), S(name));
        if (found) return Ref::borrow(found);
        if (PyErr_Occurred()) return Ref();
    }
    return Ref::steal(PyObject_GetAttr(obj, S(name)));
}

inline bool set_attr(PyObject* obj, Id name, PyObject* value) noexcept {
    return PyObject_SetAttr(obj, S(name), value) == 0;
}

// f(args...) where the last len(kwnames) arguments go by the names in
// kwnames; kwnames may be nullptr.
template <typename... A>
inline Ref call_kw(PyObject* f, PyObject* kwnames, A*... args) noexcept {
    PyObject* argv[] = {nullptr, args...};
    size_t nkw = kwnames ? static_cast<size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
    return Ref::steal(PyObject_Vectorcall(
        f, argv + 1, (sizeof...(A) - nkw) | PY_VECTORCALL_ARGUMENTS_OFFSET, kwnames));
}

// f(args...) with positional arguments only.
template <typename... A>
inline Ref call(PyObject* f, A*... args) noexcept {
    return call_kw(f, nullptr, args...);
}

// obj.name(args...): the method is read, then called. The host's method
// call protocol spares the bound method object where the type allows it.
template <typename... A>
inline Ref call_method(PyObject* obj, Id name, A*... args) noexcept {
    PyObject* argv[] = {nullptr, obj, args...};
    return Ref::steal(PyObject_VectorcallMethod(
        S(name), argv + 1, (1 + sizeof...(A)) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// A method read from an object and called later, for steps that read other
// values between the two. Where the host allows, it stays unbound and the
// object is passed as the first argument, sparing the bound method object.
class Method {
public:
    static Method read(PyObject* obj, Id name) noexcept {
        PyObject* found = nullptr;
        // The host's own method lookup, private but stable within 3.12, the
        // one version the build is for: 1 when the method stays unbound.
        int unbound = _PyObject_GetMethod(obj, S(name), &found);
        return Method(Ref::steal(found), unbound ? Ref::borrow(obj) : Ref());
    }
    explicit operator bool() const noexcept { return bool(callable_); }

    template <typename... A>
    Ref operator()(A*... args) const noexcept {
        return with_keywords(nullptr, args...);
    }

    // The last len(kwnames) arguments go by the names in kwnames.
    template <typename... A>
    Ref with_keywords(PyObject* kwnames, A*... args) const noexcept {
        if (self_) return call_kw(callable_.get(), kwnames, self_.get(), args...);
        return call_kw(callable_.get(), kwnames, args...);
    }

private:
    Method(Ref callable, Ref self) noexcept : callable_(std::move(callable)), self_(std::move(self)) {}
    Ref callable_;
    Ref self_;  // the object, when the method stays unbound; other reads come before the call
};

// obj[0], with the host's indexing; an exact list is indexed directly.
inline Ref first_item(PyObject* obj) noexcept {
    if (PyList_CheckExact(obj) && PyList_GET_SIZE(obj) > 0) return Ref::borrow(PyList_GET_ITEM(obj, 0));
    return Ref::steal(PyObject_GetItem(obj, g.zero));
}

// The host's truth test: 1, 0, or -1 with the exception set.
inline int truth(PyObject* obj) noexcept { return PyObject_IsTrue(obj); }

// A module-level name at the moment of use: the namespace first, then the
// builtins module, else NameError.
Ref global(Id name) noexcept;

// Binds a module-level name in the namespace.
inline bool set_global(Id name, PyObject* value) noexcept {
    return PyDict_SetItem(g.ns, S(name), value) == 0;
}

// The pieces' format() texts joined with nothing between them.
Ref join_texts(PyObject* const* pieces, Py_ssize_t count) noexcept;

template <typename... A>
inline Ref join_texts(A*... pieces) noexcept {
    PyObject* arr[] = {pieces...};
    return join_texts(arr, sizeof...(A));
}

// Makes exc the exception being handled while a handler body runs, so that
// anything raised there is chained to it, and puts back exactly what the
// current context's slot held when the scope ends. The slot is the running
// frame's own (a generator has one of its own); the public getter would
// report the nearest enclosing handler's exception instead, and restoring
// that would leak a caller's exception into a generator.
class Handling {
public:
    explicit Handling(PyObject* exc) noexcept
        : item_(PyThreadState_Get()->exc_info), saved_(Ref::steal(item_->exc_value)) {
        item_->exc_value = Py_NewRef(exc);
    }
    ~Handling() {
        Ref handled = Ref::steal(item_->exc_value);
        item_->exc_value = saved_.release();
    }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;

private:
    _PyErr_StackItem* item_;  // the running context's entry; outlives the scope
    Ref saved_;               // what the slot held before, perhaps nothing
};

}  // namespace pdfm
