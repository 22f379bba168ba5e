// Module-level name lookup and the joining of value texts.
#include "ops.h"

namespace pdfm {

Ref global(Id name) noexcept {
    PyObject* key = S(name);
    PyObject* found = PyDict_GetItemWithError(g.ns, key);
    if (found) return Ref::borrow(found);
    // A missing key and a failed lookup both give null; only the error indicator tells them apart,
    // and a failure must not go on to the builtins.
    if (PyErr_Occurred()) return Ref();
    Ref builtin = Ref::steal(PyObject_GetAttr(g.builtins, key));
    // Any other exception reaches the caller unchanged.
    if (!builtin && PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
    }
    return builtin;
}

Ref join_texts(PyObject* const* pieces, Py_ssize_t count) noexcept {
    Ref texts = Ref::steal(PyTuple_New(count));
    if (!texts) return texts;
    for (Py_ssize_t k = 0; k < count; ++k) {
        PyObject* text = PyObject_Format(pieces[k], S(n::empty));
        // The tuple owns the texts stored so far and its unfilled slots are null, so an early
        // return releases exactly those.
        if (!text) return Ref();
        PyTuple_SET_ITEM(texts.get(), k, text);
    }
    return Ref::steal(PyUnicode_Join(S(n::empty), texts.get()));
}

}  // namespace pdfm
