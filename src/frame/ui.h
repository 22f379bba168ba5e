// Helpers for the UI framework's objects: the framework's constructors read
// through the module-level name ft, and the page's way of showing, closing
// and refreshing a dialog. Like every helper, they report the failing step
// and leave the traceback entry to the body.
#pragma once

#include <Python.h>

#include "ref.h"

namespace pdfm {

// ft.<name>, with ft looked up at this moment.
Ref ft_attr(unsigned name) noexcept;

// ft.Text(text).
Ref ft_text(PyObject* text) noexcept;

// The lines of the three steps that show a dialog.
struct ShowSteps {
    int assign, open, update;
};

// page.dialog = dlg; page.open(page.dialog); page.update(). 0, or the line
// of the step that failed, with the exception set.
int show_on_page(PyObject* page, PyObject* dlg, const ShowSteps& at) noexcept;

// page.close(page.dialog), with close read before dialog.
bool close_page_dialog(PyObject* page) noexcept;

// obj.update(), result discarded.
bool refresh(PyObject* obj) noexcept;

}  // namespace pdfm
