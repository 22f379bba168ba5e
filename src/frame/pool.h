// The constant pool, made once and shared by every call: the strings of
// every registered table, the numbers and tuples that the frame and each
// feature make, and one code object per function. Each constant is made
// only when it does not exist yet, so that an import retried after a failed
// one reuses what was made before.
#pragma once

#include <Python.h>

namespace pdfm {

// The strings, then the numbers. 0, or -1 with the exception set.
int make_strings_and_numbers() noexcept;

// The tuples and one code object per function.
int make_tuples_and_code() noexcept;

// slot = make() unless slot is made already; false when make failed.
template <typename Make>
bool once(PyObject*& slot, Make make) noexcept {
    if (!slot) slot = make();
    return slot != nullptr;
}

// A new tuple of the given borrowed items.
template <typename... A>
PyObject* tuple(A*... items) noexcept {
    return PyTuple_Pack(sizeof...(A), items...);
}

}  // namespace pdfm
