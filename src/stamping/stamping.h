// The image stamping run.
#pragma once

#include "../frame/function.h"

namespace pdfm::stamping {

PyObject* process_pdf(Func* self, PyObject* const* args) noexcept;

}  // namespace pdfm::stamping
