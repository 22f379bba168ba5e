// The notice dialog: the message as the title of an alert dialog, shown on
// the page. Every outcome of a stamping run reaches the user through it.
#include "dialogs.h"
#include "flet_range.h"
#include "frame/ops.h"
#include "frame/traceback.h"
#include "frame/ui.h"

namespace pdfm::dialogs {

namespace show_dialog {

namespace {

namespace at {
constexpr Line make_dialog = def.line(84);
constexpr ShownAt<Line> show = {.assign = def.line(85), .open = def.line(86), .update = def.line(87)};
}  // namespace at

}  // namespace

PyObject* body(Func*, PyObject* const* args) noexcept {
    PyObject* page = arg(args, Arg::page);
    PyObject* message = arg(args, Arg::message);

    // AlertDialog is read before the title text is made.
    Ref make_dialog = ft_attr(n::AlertDialog);
    Ref title = make_dialog ? ft_text(message) : Ref();
    Ref dlg = title ? call_kw(make_dialog.get(), tuples.kw_title, title.get()) : Ref();
    if (!dlg) return fail(def, at::make_dialog);

    if (ShowStep step = show_noted(page, dlg.get()); step != ShowStep::done) return fail(def, at::show[step]);
    Py_RETURN_NONE;
}

}  // namespace show_dialog

}  // namespace pdfm::dialogs
