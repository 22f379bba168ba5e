// The form's input handlers: the three pickers and the aspect-ratio keeper.
#pragma once

#include "frame/callable.h"

namespace pdfm::handlers {

PyObject* select_image(Func* self, PyObject* const* args) noexcept;
PyObject* select_pdf(Func* self, PyObject* const* args) noexcept;
PyObject* select_directory(Func* self, PyObject* const* args) noexcept;
PyObject* update_image_size(Func* self, PyObject* const* args) noexcept;

}  // namespace pdfm::handlers
