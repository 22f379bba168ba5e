// The image stamping run.
#pragma once

#include "frame/callable.h"

namespace pdfm::stamping {

PyObject* process_pdf(Func* self, PyObject* const* args) noexcept;

}  // namespace pdfm::stamping
