// The exit confirmation: a question with Yes and No buttons whose handlers
// share one small record holding the page.
#include "dialogs.h"
#include "exit_record.h"
#include "frame/composition.h"
#include "frame/function.h"
#include "frame/ops.h"
#include "frame/traceback.h"
#include "frame/ui.h"

namespace pdfm::dialogs {

namespace {

constexpr Fn fn = Fn::confirm_exit;

namespace at {
constexpr int make_record = 89;
constexpr int make_yes_handler = 91;
constexpr int make_no_handler = 96;
constexpr int read_dialog_type = 100;
constexpr int make_title = 101;
constexpr int make_actions = 102;
constexpr int make_yes_button = 103;
constexpr int make_no_button = 104;
constexpr int make_dialog = 100;
constexpr ShowSteps show = {.assign = 108, .open = 109, .update = 110};
}  // namespace at

// ft.TextButton(<label>, on_click=handler)
Ref button(PyObject* label_args, PyObject* handler) noexcept {
    Ref make = ft_attr(n::TextButton);
    if (!make) return make;
    return call_kw(make.get(), g.kw_on_click, PyTuple_GET_ITEM(label_args, 0), handler);
}

}  // namespace

PyObject* confirm_exit(Func*, PyObject* const* args) noexcept {
    PyObject* page = args[0];

    Ref record = record_new(page);
    if (!record) return fail(fn, at::make_record);
    Ref yes_handler = func_new(func_def(Fn::on_yes), record.get());
    if (!yes_handler) return fail(fn, at::make_yes_handler);
    Ref no_handler = func_new(func_def(Fn::on_no), record.get());
    if (!no_handler) return fail(fn, at::make_no_handler);

    Ref make_dialog = ft_attr(n::AlertDialog);
    if (!make_dialog) return fail(fn, at::read_dialog_type);
    Ref title = ft_text(S(n::exit_question));
    if (!title) return fail(fn, at::make_title);
    Ref yes = button(g.yes_args, yes_handler.get());
    if (!yes) return fail(fn, at::make_yes_button);
    Ref no = button(g.no_args, no_handler.get());
    if (!no) return fail(fn, at::make_no_button);
    Ref actions = Ref::steal(PyList_New(2));
    if (!actions) return fail(fn, at::make_actions);
    PyList_SET_ITEM(actions.get(), 0, yes.release());
    PyList_SET_ITEM(actions.get(), 1, no.release());
    Ref dlg = call_kw(make_dialog.get(), g.kw_title_actions, title.get(), actions.get());
    if (!dlg) return fail(fn, at::make_dialog);

    if (int step = show_on_page(page, dlg.get(), at::show)) return fail(fn, step);
    Py_RETURN_NONE;
}

}  // namespace pdfm::dialogs
