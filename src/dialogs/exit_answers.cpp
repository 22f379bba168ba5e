// The exit confirmation's two answers: each closes the page's current
// dialog; "はい" then destroys the window, "いいえ" refreshes the page. Both
// reach the page through their record at every step.
#include "dialogs.h"
#include "exit_answers.h"
#include "exit_record.h"
#include "flet_range.h"
#include "frame/ops.h"
#include "frame/traceback.h"
#include "frame/ui.h"

namespace pdfm::dialogs {

namespace {

namespace yes_at {
constexpr LineIn<on_yes> close_dialog = on_yes_def.line(92);
constexpr LineIn<on_yes> destroy_window = on_yes_def.line(94);
}  // namespace yes_at

namespace no_at {
constexpr LineIn<on_no> close_dialog = on_no_def.line(97);
constexpr LineIn<on_no> refresh_page = on_no_def.line(98);
}  // namespace no_at

}  // namespace

// The record is held from the first step: the handler itself may be let go
// by whatever holds it while a step runs code. The event is not read.
PyObject* on_yes(Func* self, PyObject*) noexcept {
    Ref record = handler_record(self);
    if (!close_noted(record_page(record.get()).get())) return fail(on_yes_def, yes_at::close_dialog);
    Ref window = attr(record_page(record.get()).get(), n::window);
    if (!window || !call_method(window.get(), n::destroy)) return fail(on_yes_def, yes_at::destroy_window);
    Py_RETURN_NONE;
}

PyObject* on_no(Func* self, PyObject*) noexcept {
    Ref record = handler_record(self);
    if (!close_noted(record_page(record.get()).get())) return fail(on_no_def, no_at::close_dialog);
    if (!refresh(record_page(record.get()).get())) return fail(on_no_def, no_at::refresh_page);
    Py_RETURN_NONE;
}

}  // namespace pdfm::dialogs
