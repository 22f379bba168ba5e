// The exit confirmation's two answers: each closes the page's current
// dialog; "はい" then destroys the window, "いいえ" refreshes the page. Both
// reach the page through their record at every step.
#include "dialogs.h"
#include "exit_record.h"
#include "flet_range.h"
#include "frame/ops.h"
#include "frame/traceback.h"
#include "frame/ui.h"

namespace pdfm::dialogs {

namespace on_yes::at {
constexpr Line close_dialog = def.line(92);
constexpr Line destroy_window = def.line(94);
}  // namespace on_yes::at

namespace on_no::at {
constexpr Line close_dialog = def.line(97);
constexpr Line refresh_page = def.line(98);
}  // namespace on_no::at

// The record is held from the first step: the handler itself may be let go
// by whatever holds it while a step runs code.
PyObject* on_yes::body(Func* self, PyObject* const*) noexcept {
    Ref record = handler_record(self);
    if (!close_noted(record_page(record.get()).get())) return fail(def, at::close_dialog);
    Ref window = attr(record_page(record.get()).get(), n::window);
    if (!window || !call_method(window.get(), n::destroy)) return fail(def, at::destroy_window);
    Py_RETURN_NONE;
}

PyObject* on_no::body(Func* self, PyObject* const*) noexcept {
    Ref record = handler_record(self);
    if (!close_noted(record_page(record.get()).get())) return fail(def, at::close_dialog);
    if (!refresh(record_page(record.get()).get())) return fail(def, at::refresh_page);
    Py_RETURN_NONE;
}

}  // namespace pdfm::dialogs
