// The exit confirmation: a question with Yes and No buttons whose handlers
// share one small record holding the page.
#include "dialogs.h"
#include "exit_answers.h"
#include "exit_confirm.h"
#include "flet_range.h"
#include "exit_record.h"
#include "frame/function.h"
#include "frame/ops.h"
#include "frame/traceback.h"
#include "frame/ui.h"

namespace pdfm::dialogs {

namespace {

constexpr const auto& def = confirm_exit_def;
using Line = LineIn<confirm_exit>;

namespace at {
constexpr Line make_record = def.line(89);
constexpr Line make_yes_handler = def.line(91);
constexpr Line make_no_handler = def.line(96);
constexpr Line read_dialog_type = def.line(100);
constexpr Line make_title = def.line(101);
constexpr Line make_actions = def.line(102);
constexpr Line make_yes_button = def.line(103);
constexpr Line make_no_button = def.line(104);
constexpr Line make_dialog = def.line(100);
constexpr StepLines<ShowStep, Line> show = {
    {ShowStep::assign, def.line(108)}, {ShowStep::open, def.line(109)}, {ShowStep::update, def.line(110)}};
}  // namespace at

// ft.TextButton(<label>, on_click=handler)
Ref button(PyObject* label_args, PyObject* handler) noexcept {
    // label_args is a one-item tuple; its item is passed on borrowed, kept alive by the tuple.
    Ref make = ft_attr(n::TextButton);
    if (!make) return make;
    return call_kw(make.get(), tuples.kw_on_click, PyTuple_GET_ITEM(label_args, 0), handler);
}

}  // namespace

PyObject* confirm_exit(PyObject* page) noexcept {
    // Both handlers get this one record as their closure, so on_yes and on_no reach the same page
    // through handler_record.
    Ref record = record_new(page);
    if (!record) return fail(def, at::make_record);
    Ref yes_handler = func_new(on_yes_def, record.get());
    if (!yes_handler) return fail(def, at::make_yes_handler);
    Ref no_handler = func_new(on_no_def, record.get());
    if (!no_handler) return fail(def, at::make_no_handler);

    // AlertDialog is looked up before any argument is made, so a failed lookup is reported ahead
    // of a failing title or button.
    Ref make_dialog = ft_attr(n::AlertDialog);
    if (!make_dialog) return fail(def, at::read_dialog_type);
    Ref title = ft_text(S(n::exit_question));
    if (!title) return fail(def, at::make_title);
    Ref yes = button(tuples.yes_args, yes_handler.get());
    if (!yes) return fail(def, at::make_yes_button);
    Ref no = button(tuples.no_args, no_handler.get());
    if (!no) return fail(def, at::make_no_button);
    // PyList_New(2) leaves both slots NULL, and PyList_SET_ITEM takes over a reference, hence
    // release(). Both slots are filled before the list is passed to call_kw.
    Ref actions = Ref::steal(PyList_New(2));
    if (!actions) return fail(def, at::make_actions);
    PyList_SET_ITEM(actions.get(), 0, yes.release());
    PyList_SET_ITEM(actions.get(), 1, no.release());
    Ref dlg = call_kw(make_dialog.get(), tuples.kw_title_actions, title.get(), actions.get());
    if (!dlg) return fail(def, at::make_dialog);

    // A failed step picks its own line: if open fails, the traceback names 109, not 108 or 110.
    if (Failed<ShowStep> step = show_noted(page, dlg.get())) return fail(def, at::show[*step]);
    Py_RETURN_NONE;
}

}  // namespace pdfm::dialogs
