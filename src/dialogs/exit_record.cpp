// The exit confirmation's record, a private type that takes part in cyclic
// GC: the page's dialog holds the buttons that hold the handlers, which
// hold the record, which holds the page.
#include "exit_record.h"

#include "dialogs.h"
#include "frame/static_type.h"

namespace pdfm::dialogs {

namespace {

struct ExitRecord {
    PyObject_HEAD
    PyObject* page;  // never NULL while the record is alive; None after clear
};

ExitRecord* as_record(PyObject* self) noexcept { return reinterpret_cast<ExitRecord*>(self); }

int record_traverse(PyObject* self, visitproc visit, void* arg) noexcept {
    Py_VISIT(as_record(self)->page);
    return 0;
}

// The slot is never left empty: the handlers may still read it.
int record_clear(PyObject* self) noexcept {
    Py_SETREF(as_record(self)->page, Py_NewRef(Py_None));
    return 0;
}

// The trashcan, as in the function type: the page may be a handler whose
// record holds another page, and so on.
void record_dealloc(PyObject* self) noexcept {
    PyObject_GC_UnTrack(self);
    Py_TRASHCAN_BEGIN(self, record_dealloc)
    Py_CLEAR(as_record(self)->page);
    PyObject_GC_Del(self);
    Py_TRASHCAN_END
}

PDFM_TYPE_TABLE_BEGIN
PyTypeObject ExitRecordType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "pdf_module.confirm_exit_closure",
    .tp_basicsize = sizeof(ExitRecord),
    .tp_dealloc = record_dealloc,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .tp_traverse = record_traverse,
    .tp_clear = record_clear,
};
PDFM_TYPE_TABLE_END

}  // namespace

int exit_record_type_ready() noexcept { return ready_once(ExitRecordType); }

Ref record_new(PyObject* page) noexcept {
    ExitRecord* r = PyObject_GC_New(ExitRecord, &ExitRecordType);
    if (!r) return Ref();
    r->page = Py_NewRef(page);
    PyObject_GC_Track(reinterpret_cast<PyObject*>(r));
    return Ref::steal(reinterpret_cast<PyObject*>(r));
}

Ref handler_record(Func* handler) noexcept { return Ref::borrow(handler->closure); }

Ref record_page(PyObject* record) noexcept { return Ref::borrow(record ? as_record(record)->page : Py_None); }

}  // namespace pdfm::dialogs
