// The exit confirmation's two answers: each closes the page's current
// dialog; "はい" then destroys the window, "いいえ" refreshes the page. Both
// reach the page through their record at every step.
#include "dialogs.h"
#include "exit_record.h"
#include "frame/ops.h"
#include "frame/traceback.h"
#include "frame/ui.h"

namespace pdfm::dialogs {

namespace yes {
constexpr Fn fn = Fn::on_yes;
namespace at {
constexpr int close_dialog = 92;
constexpr int destroy_window = 94;
}  // namespace at
}  // namespace yes

namespace no {
constexpr Fn fn = Fn::on_no;
namespace at {
constexpr int close_dialog = 97;
constexpr int refresh_page = 98;
}  // namespace at
}  // namespace no

// The record is held from the first step: the handler itself may be let go
// by whatever holds it while a step runs code.
PyObject* on_yes(Func* self, PyObject* const*) noexcept {
    using namespace yes;
    Ref record = handler_record(self);
    if (!close_page_dialog(record_page(record.get()).get())) return fail(fn, at::close_dialog);
    Ref window = attr(record_page(record.get()).get(), n::window);
    if (!window || !call_method(window.get(), n::destroy)) return fail(fn, at::destroy_window);
    Py_RETURN_NONE;
}

PyObject* on_no(Func* self, PyObject* const*) noexcept {
    using namespace no;
    Ref record = handler_record(self);
    if (!close_page_dialog(record_page(record.get()).get())) return fail(fn, at::close_dialog);
    if (!refresh(record_page(record.get()).get())) return fail(fn, at::refresh_page);
    Py_RETURN_NONE;
}

}  // namespace pdfm::dialogs
