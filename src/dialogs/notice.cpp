// The notice dialog: the message as the title of an alert dialog, shown on
// the page. Every outcome of a stamping run reaches the user through it.
#include "dialogs.h"
#include "flet_range.h"
#include "frame/ops.h"
#include "frame/traceback.h"
#include "frame/ui.h"
#include "notice.h"

namespace pdfm::dialogs {

namespace {

constexpr const auto& def = show_dialog_def;
using Line = LineIn<show_dialog>;

namespace at {
constexpr Line make_dialog = def.line(84);
constexpr StepLines<ShowStep, Line> show = {
    {ShowStep::assign, def.line(85)}, {ShowStep::open, def.line(86)}, {ShowStep::update, def.line(87)}};
}  // namespace at

}  // namespace

PyObject* show_dialog(PyObject* page, PyObject* message) noexcept {
    // AlertDialog is read before the title text is made.
    Ref make_dialog = ft_attr(n::AlertDialog);
    Ref title = make_dialog ? ft_text(message) : Ref();
    Ref dlg = title ? call_kw(make_dialog.get(), tuples.kw_title, title.get()) : Ref();
    if (!dlg) return fail(def, at::make_dialog);

    if (Failed<ShowStep> step = show_noted(page, dlg.get())) return fail(def, at::show[*step]);
    Py_RETURN_NONE;
}

}  // namespace pdfm::dialogs
