// Traceback entries: a frame made from a code object that carries the
// traceback name and the failing line as its first line. The code objects
// are kept, one per function and line, since the host cannot move a frame's
// current line in this version.
#include "traceback.h"

#include <frameobject.h>

#include "record.h"

namespace pdfm {

namespace {

PyCodeObject* entry_code(const FuncDef& def, Line line) noexcept {
    PyObject*& slot = def.entries[line.number - def.first_line];
    if (!slot) slot = reinterpret_cast<PyObject*>(PyCode_NewEmpty(source_file, def.tb_name, line.number));
    return reinterpret_cast<PyCodeObject*>(slot);
}

}  // namespace

std::nullptr_t fail(const FuncDef& def, Line line) noexcept {
    PyObject* exc = PyErr_GetRaisedException();
    if (!exc) return nullptr;
    // The frame must be made while no exception is pending, or the host may
    // refuse it without saying why.
    PyCodeObject* code = entry_code(def, line);
    Ref frame;
    if (code && g.ns) frame = Ref::steal(reinterpret_cast<PyObject*>(PyFrame_New(PyThreadState_Get(), code, g.ns, nullptr)));
    if (!frame) PyErr_Clear();
    PyErr_SetRaisedException(exc);
    if (frame) PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get()));
    return nullptr;
}

int fail_status(const FuncDef& def, Line line) noexcept {
    fail(def, line);
    return -1;
}

Ref catch_at(const FuncDef& def, Line line) noexcept {
    fail(def, line);
    return Ref::steal(PyErr_GetRaisedException());
}

}  // namespace pdfm
