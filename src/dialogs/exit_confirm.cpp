// The exit confirmation: a question with Yes and No buttons whose handlers
// share one small record holding the page. The record takes part in cyclic
// GC, since the page's dialog holds the buttons that hold the handlers.
#include "../frame/ops.h"
#include "../frame/static_type.h"
#include "../frame/traceback.h"
#include "../frame/ui.h"
#include "dialogs.h"

namespace pdfm::dialogs {

namespace {

struct ExitRecord {
    PyObject_HEAD
    PyObject* page;
};

PyTypeObject ExitRecordType = blank_type();

int record_traverse(PyObject* self, visitproc visit, void* arg) noexcept {
    Py_VISIT(reinterpret_cast<ExitRecord*>(self)->page);
    return 0;
}

// The slot is never left empty: the handlers may still read it.
int record_clear(PyObject* self) noexcept {
    auto* r = reinterpret_cast<ExitRecord*>(self);
    if (r->page) Py_SETREF(r->page, Py_NewRef(Py_None));
    return 0;
}

// The trashcan, as in the function type: the page may be a handler whose
// record holds another page, and so on.
void record_dealloc(PyObject* self) noexcept {
    PyObject_GC_UnTrack(self);
    Py_TRASHCAN_BEGIN(self, record_dealloc)
    Py_CLEAR(reinterpret_cast<ExitRecord*>(self)->page);
    PyObject_GC_Del(self);
    Py_TRASHCAN_END
}

PyObject* record_new(PyObject* page) noexcept {
    ExitRecord* r = PyObject_GC_New(ExitRecord, &ExitRecordType);
    if (!r) return nullptr;
    r->page = Py_NewRef(page);
    PyObject_GC_Track(reinterpret_cast<PyObject*>(r));
    return reinterpret_cast<PyObject*>(r);
}

// The page held by the handler's record, as a reference of the caller's own.
Ref record_page(Func* self) noexcept {
    PyObject* record = self->closure;
    PyObject* page = record ? reinterpret_cast<ExitRecord*>(record)->page : nullptr;
    return Ref::borrow(page ? page : Py_None);
}

// ft.TextButton(<label>, on_click=handler)
Ref button(PyObject* label_args, PyObject* handler) noexcept {
    Ref make = ft_attr(n::TextButton);
    if (!make) return make;
    return call_kw(make.get(), g.kw_on_click, PyTuple_GET_ITEM(label_args, 0), handler);
}

}  // namespace

int exit_record_type_ready() noexcept {
    PyTypeObject& t = ExitRecordType;
    if (t.tp_flags & Py_TPFLAGS_READY) return 0;
    t.tp_name = "pdf_module.confirm_exit_closure";
    t.tp_basicsize = sizeof(ExitRecord);
    t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION;
    t.tp_traverse = record_traverse;
    t.tp_clear = record_clear;
    t.tp_dealloc = record_dealloc;
    return PyType_Ready(&t);
}

PyObject* confirm_exit(Func*, PyObject* const* args) noexcept {
    constexpr Fn fn = Fn::confirm_exit;
    Ref record = Ref::steal(record_new(args[0]));
    if (!record) return fail(fn, 89);
    Ref yes_handler = Ref::steal(func_new(func_def(Fn::on_yes), record.get()));
    if (!yes_handler) return fail(fn, 91);
    Ref no_handler = Ref::steal(func_new(func_def(Fn::on_no), record.get()));
    if (!no_handler) return fail(fn, 96);

    Ref make_dialog = ft_attr(n::AlertDialog);
    if (!make_dialog) return fail(fn, 100);
    Ref title = ft_text(S(n::exit_question));
    if (!title) return fail(fn, 101);
    Ref yes = button(g.yes_args, yes_handler.get());
    if (!yes) return fail(fn, 103);
    Ref no = button(g.no_args, no_handler.get());
    if (!no) return fail(fn, 104);
    Ref actions = Ref::steal(PyList_New(2));
    if (!actions) return fail(fn, 102);
    PyList_SET_ITEM(actions.get(), 0, yes.release());
    PyList_SET_ITEM(actions.get(), 1, no.release());
    Ref dlg = call_kw(make_dialog.get(), g.kw_title_actions, title.get(), actions.get());
    if (!dlg) return fail(fn, 100);

    Ref page = Ref::borrow(reinterpret_cast<ExitRecord*>(record.get())->page);
    if (!show_on_page(fn, page.get(), dlg.get(), {108, 109, 110})) return nullptr;
    Py_RETURN_NONE;
}

PyObject* on_yes(Func* self, PyObject* const*) noexcept {
    if (!close_page_dialog(record_page(self).get())) return fail(Fn::on_yes, 92);
    Ref window = attr(record_page(self).get(), n::window);
    if (!window || !call_method(window.get(), n::destroy)) return fail(Fn::on_yes, 94);
    Py_RETURN_NONE;
}

PyObject* on_no(Func* self, PyObject* const*) noexcept {
    if (!close_page_dialog(record_page(self).get())) return fail(Fn::on_no, 97);
    if (!refresh(record_page(self).get())) return fail(Fn::on_no, 98);
    Py_RETURN_NONE;
}

}  // namespace pdfm::dialogs
