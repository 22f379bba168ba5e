// Unit conversion and the collision-free output name.
#pragma once

#include "frame/callable.h"

namespace pdfm::naming {

PyObject* mm_to_pt(Func* self, PyObject* const* args) noexcept;
PyObject* get_unique_filename(Func* self, PyObject* const* args) noexcept;

}  // namespace pdfm::naming
