// Helpers for the UI framework's objects: the framework's constructors read
// through the module-level name ft, and the page's way of showing, closing
// and refreshing a dialog. Like every helper, they report the failing step
// and leave the traceback entry to the body.
#pragma once

#include <Python.h>

#include "callable.h"
#include "ref.h"

namespace pdfm {

// ft.<name>, with ft looked up at this moment.
Ref ft_attr(Id name) noexcept;

// ft.Text(text).
Ref ft_text(PyObject* text) noexcept;

// The three steps that show a dialog.
enum class ShowStep { done, assign, open, update };

// page.dialog = dlg; page.open(page.dialog); page.update(). done, or the
// step that failed, with the exception set.
ShowStep show_on_page(PyObject* page, PyObject* dlg) noexcept;

// The lines of the three steps, in one body.
template <typename Line>
struct ShownAt {
    Line assign, open, update;
    Line operator[](ShowStep step) const noexcept {
        return step == ShowStep::assign ? assign : step == ShowStep::open ? open : update;
    }
};

// page.close(page.dialog), with close read before dialog.
bool close_page_dialog(PyObject* page) noexcept;

// obj.update(), result discarded.
bool refresh(PyObject* obj) noexcept;

}  // namespace pdfm
