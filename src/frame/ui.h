// Helpers for the UI framework's objects: the framework's constructors read
// through the module-level name ft, and the page's way of showing, closing
// and refreshing a dialog. Like every helper, they report the failing step
// and leave the traceback entry to the body.
#pragma once

#include <Python.h>

#include "ref.h"
#include "step_lines.h"
#include "strings.h"

namespace pdfm {

// ft.<name>, with ft looked up at this moment.
Ref ft_attr(Id name) noexcept;

// ft.Text(text).
Ref ft_text(PyObject* text) noexcept;

// The three steps that show a dialog.
enum class ShowStep { assign, open, update, last = update };

// page.dialog = dlg; page.open(page.dialog); page.update(). Nothing, or
// the step that failed, with the exception set.
Failed<ShowStep> show_on_page(PyObject* page, PyObject* dlg) noexcept;

// page.close(page.dialog), with close read before dialog.
bool close_page_dialog(PyObject* page) noexcept;

// obj.update(), result discarded.
bool refresh(PyObject* obj) noexcept;

}  // namespace pdfm
