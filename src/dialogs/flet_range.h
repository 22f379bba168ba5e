// The flet releases that the dialogs work with, and the note that says so
// where a page without flet 0.28's dialog calls meets the module.
#pragma once

#include <Python.h>

#include "frame/strings.h"
#include "frame/ui.h"

namespace pdfm::dialogs {

// With the exception raised when a step read `name` from page: if it is the
// AttributeError of that name missing on that page, while the loaded flet
// lies outside the range, it gets a note naming the range. It stays the
// raised exception, the same object with the same traceback.
void note_flet_range(PyObject* page, Id name) noexcept;

// show_on_page, with that note where the page has no open.
Failed<ShowStep> show_noted(PyObject* page, PyObject* dlg) noexcept;

// close_page_dialog, with that note where the page has no close.
bool close_noted(PyObject* page) noexcept;

}  // namespace pdfm::dialogs
