// Helpers for the UI framework's objects: the framework's constructors read
// through the module-level name ft, and the page's way of showing, closing
// and refreshing a dialog. Each helper reports its own failing line.
#pragma once

#include <Python.h>

#include "ref.h"
#include "record.h"

namespace pdfm {

// ft.<name>, with ft looked up at this moment.
Ref ft_attr(unsigned name) noexcept;

// ft.Text(text).
Ref ft_text(PyObject* text) noexcept;

// The lines of the three steps that show a dialog.
struct ShowLines {
    int assign, open, update;
};

// page.dialog = dlg; page.open(page.dialog); page.update(). On failure adds
// the entry of fn at the failing step's line and returns false.
bool show_on_page(Fn fn, PyObject* page, PyObject* dlg, ShowLines lines) noexcept;

// page.close(page.dialog), with close read before dialog.
bool close_page_dialog(PyObject* page) noexcept;

// obj.update(), result discarded.
bool refresh(PyObject* obj) noexcept;

}  // namespace pdfm
