// The published function type: one object type for every callable of the
// module, modelled on the host's own function objects.
#pragma once

#include <Python.h>

#include "callable.h"
#include "ref.h"

namespace pdfm {

extern PyTypeObject FuncType;

// Makes the type ready; 0 or -1 with the exception set.
int func_type_ready() noexcept;

// A new function object for def, holding closure (may be nullptr); empty
// with the exception set on failure.
Ref func_new(const FuncDef& def, PyObject* closure) noexcept;

}  // namespace pdfm
