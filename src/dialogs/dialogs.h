// The notice dialog and the exit confirmation with its two handlers.
#pragma once

#include "frame/callable.h"

namespace pdfm::dialogs {

PyObject* show_dialog(Func* self, PyObject* const* args) noexcept;
PyObject* confirm_exit(Func* self, PyObject* const* args) noexcept;
PyObject* on_yes(Func* self, PyObject* const* args) noexcept;
PyObject* on_no(Func* self, PyObject* const* args) noexcept;

// Makes the exit confirmation's record type ready; 0 or -1.
int exit_record_type_ready() noexcept;

}  // namespace pdfm::dialogs
