// Traceback entries: a frame made from a code object that carries the
// traceback name and the failing line as its first line. The code objects
// are kept, one per function and line, since the host cannot move a frame's
// current line in this version.
#include "traceback.h"

#include <frameobject.h>

#include "composition.h"

namespace pdfm {

namespace {

constexpr int max_line = 200;
PyObject* entry_codes[fn_count][max_line + 1];

const char* traceback_name(Fn fn) noexcept {
    return fn == Fn::init ? "init pdf_module" : func_def(fn).tb_name;
}

PyCodeObject* entry_code(Fn fn, int line) noexcept {
    if (line < 0 || line > max_line) line = 0;
    PyObject*& slot = entry_codes[static_cast<unsigned>(fn)][line];
    if (!slot) slot = reinterpret_cast<PyObject*>(PyCode_NewEmpty(source_file, traceback_name(fn), line));
    return reinterpret_cast<PyCodeObject*>(slot);
}

}  // namespace

std::nullptr_t fail(Fn fn, int line) noexcept {
    PyObject* exc = PyErr_GetRaisedException();
    if (!exc) return nullptr;
    // The frame must be made while no exception is pending, or the host may
    // refuse it without saying why.
    PyCodeObject* code = entry_code(fn, line);
    Ref frame;
    if (code && g.ns) frame = Ref::steal(reinterpret_cast<PyObject*>(PyFrame_New(PyThreadState_Get(), code, g.ns, nullptr)));
    if (!frame) PyErr_Clear();
    PyErr_SetRaisedException(exc);
    if (frame) PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get()));
    return nullptr;
}

int fail_status(Fn fn, int line) noexcept {
    fail(fn, line);
    return -1;
}

Ref catch_at(Fn fn, int line) noexcept {
    fail(fn, line);
    return Ref::steal(PyErr_GetRaisedException());
}

}  // namespace pdfm
