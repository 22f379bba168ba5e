// Ref: the one owning handle for host object references. It is made only by
// an explicit steal or borrow, moves but never copies, and releases what it
// holds when it goes out of scope, so bodies never carry scattered DECREFs.
//
// The rule for borrowed references: own one (Ref::borrow) before any call
// that can run Python code. An attribute read, a comparison, a dict lookup
// with a key of a user type, a call, a DECREF: each may drop the container
// that lent the reference, and with it the object. A borrowed pointer may be
// kept only across code that cannot re-enter the interpreter, or while an
// owner that nothing else can release holds it: a body's arguments, which
// the call itself holds for its length, or the module record's constants.
#pragma once

#include <Python.h>

namespace pdfm {

class Ref {
public:
    Ref() noexcept = default;

    // Takes over a new reference (or nullptr, which marks a failed call).
    static Ref steal(PyObject* p) noexcept { return Ref(p); }
    // Adds a reference of its own to a borrowed one.
    static Ref borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }

    Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            PyObject* old = p_;
            p_ = other.p_;
            other.p_ = nullptr;
            Py_XDECREF(old);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(p_); }

    PyObject* get() const noexcept { return p_; }
    // Hands the reference to the caller, typically as a return value.
    PyObject* release() noexcept {
        PyObject* p = p_;
        p_ = nullptr;
        return p;
    }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

}  // namespace pdfm
