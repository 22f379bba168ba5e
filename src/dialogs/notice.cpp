// The notice dialog: the message as the title of an alert dialog, shown on
// the page. Every outcome of a stamping run reaches the user through it.
#include "dialogs.h"
#include "frame/ops.h"
#include "frame/traceback.h"
#include "frame/ui.h"

namespace pdfm::dialogs {

namespace {

constexpr Fn fn = Fn::show_dialog;

namespace at {
constexpr int make_dialog = 84;
constexpr ShowSteps show = {.assign = 85, .open = 86, .update = 87};
}  // namespace at

}  // namespace

PyObject* show_dialog(Func*, PyObject* const* args) noexcept {
    PyObject* page = args[0];
    PyObject* message = args[1];

    // AlertDialog is read before the title text is made.
    Ref make_dialog = ft_attr(n::AlertDialog);
    Ref title = make_dialog ? ft_text(message) : Ref();
    Ref dlg = title ? call_kw(make_dialog.get(), g.kw_title, title.get()) : Ref();
    if (!dlg) return fail(fn, at::make_dialog);

    if (int step = show_on_page(page, dlg.get(), at::show)) return fail(fn, step);
    Py_RETURN_NONE;
}

}  // namespace pdfm::dialogs
