// Argument binding. Keywords are matched by identity with the interned
// parameter names first, so callers that pass the same interned strings pay
// no comparison; the error texts are built only on the cold paths.
#include "binding.h"

#include "ref.h"

namespace pdfm {

namespace {

// Equal length, then equal text; never calls a subclass's __eq__.
bool same_text(PyObject* a, PyObject* b) noexcept {
    return PyUnicode_GET_LENGTH(a) == PyUnicode_GET_LENGTH(b) && PyUnicode_Compare(a, b) == 0;
}

PyObject* param(const FuncDef& def, Py_ssize_t j) noexcept { return def.var(j); }

// The keyword that names param j: first by identity, then by text. Sets
// *found to its index or -1; returns -1 only when a comparison raised.
int find_keyword(PyObject* name, PyObject* const* kwnames, Py_ssize_t nkw, Py_ssize_t* found) noexcept {
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        if (kwnames[k] == name) {
            *found = k;
            return 0;
        }
    }
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* kn = kwnames[k];
        int equal;
        if (PyUnicode_CheckExact(kn)) {
            equal = same_text(kn, name);
        } else {
            Ref result = Ref::steal(PyObject_RichCompare(name, kn, Py_EQ));
            equal = result ? PyObject_IsTrue(result.get()) : -1;
            if (equal < 0) return -1;
        }
        if (equal) {
            *found = k;
            return 0;
        }
    }
    *found = -1;
    return 0;
}

[[gnu::cold]] int keyword_error(const FuncDef& def, Py_ssize_t nargs, PyObject* const* kwnames,
                                Py_ssize_t nkw) noexcept {
    const Py_ssize_t nparams = def.nparams;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* kn = kwnames[k];
        bool accepted = false;
        for (Py_ssize_t j = nargs; j < nparams && !accepted; ++j) accepted = kn == param(def, j);
        if (accepted) continue;
        if (!PyUnicode_Check(kn)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", def.name);
            return -1;
        }
        for (Py_ssize_t j = nargs; j < nparams && !accepted; ++j) accepted = same_text(kn, param(def, j));
        if (accepted) continue;
        for (Py_ssize_t j = 0; j < nargs; ++j) {
            if (same_text(kn, param(def, j))) {
                PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                             def.name, kn);
                return -1;
            }
        }
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", def.name, kn);
        return -1;
    }
    return 0;
}

}  // namespace

int count_error(const FuncDef& def, Py_ssize_t given) noexcept {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 def.name, "exactly", static_cast<Py_ssize_t>(def.nparams), def.nparams == 1 ? "" : "s",
                 given);
    return -1;
}

int bind(const FuncDef& def, PyObject* const* args, Py_ssize_t nargs, PyObject* const* kwnames,
         PyObject* const* kwvalues, Py_ssize_t nkw, PyObject** bound) noexcept {
    const Py_ssize_t nparams = def.nparams;
    if (nargs > nparams) return count_error(def, nargs);
    for (Py_ssize_t j = 0; j < nargs; ++j) bound[j] = args[j];
    PyObject* const* names = def.made->strings;  // the parameters first
    Py_ssize_t used = 0;
    for (Py_ssize_t j = nargs; j < nparams; ++j) {
        Py_ssize_t k;
        if (find_keyword(names[j], kwnames, nkw, &k) < 0) return -1;
        if (k < 0) return count_error(def, j);
        bound[j] = kwvalues[k];
        ++used;
    }
    if (used < nkw) return keyword_error(def, nargs, kwnames, nkw);
    return 0;
}

}  // namespace pdfm
