// Traceback entries: a frame made from a code object that carries the
// traceback name and the failing line as its first line. The code objects
// are kept, one per function and line, since the host cannot move a frame's
// current line in this version.
#include "traceback.h"

#include <frameobject.h>

#include "record.h"

namespace pdfm {

namespace {

PyCodeObject* entry_code(const FuncDef& def, int line) noexcept {
    PyObject*& slot = def.entries[line - def.first_line];
    if (!slot) slot = reinterpret_cast<PyObject*>(PyCode_NewEmpty(source_file, def.tb_name, line));
    return reinterpret_cast<PyCodeObject*>(slot);
}

}  // namespace

void detail::add_entry(const FuncDef& def, int line) noexcept {
    PyObject* exc = PyErr_GetRaisedException();
    if (!exc) return;
    // The frame must be made while no exception is pending, or the host may
    // refuse it without saying why.
    PyCodeObject* code = entry_code(def, line);
    Ref frame;
    if (code && g.ns) frame = Ref::steal(reinterpret_cast<PyObject*>(PyFrame_New(PyThreadState_Get(), code, g.ns, nullptr)));
    if (!frame) PyErr_Clear();
    PyErr_SetRaisedException(exc);
    if (frame) PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get()));
}

std::nullptr_t fail_binding(const FuncDef& def) noexcept {
    detail::add_entry(def, def.first_line);
    return nullptr;
}

}  // namespace pdfm
