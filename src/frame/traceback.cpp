// Traceback entries: a frame made from a code object that carries the
// traceback name and the failing line as its first line. The code objects
// are kept, one per function and line, since the host cannot move a frame's
// current line in this version.
#include "traceback.h"

#include <frameobject.h>

#include <cstring>

#include "record.h"

namespace pdfm {

namespace {

// The function's path: the names of the functions that make it, then its
// own, joined by dots ("confirm_exit.on_yes"), written from `at`; returns
// where it ends.
char* write_path(const FuncDef& def, char* at, const char* end) noexcept {
    if (def.made_by) {
        at = write_path(*def.made_by, at, end);
        if (at < end) *at++ = '.';
    }
    for (const char* c = def.name; *c && at < end; ++c) *at++ = *c;
    return at;
}

// The entries of a function are named "pdf_module." and its path.
PyCodeObject* make_entry_code(const FuncDef& def, int line) noexcept {
    if (def.entry_name) return PyCode_NewEmpty(source_file, def.entry_name, line);
    char name[256] = "pdf_module.";
    *write_path(def, name + std::strlen(name), name + sizeof name - 1) = '\0';
    return PyCode_NewEmpty(source_file, name, line);
}

// The table of a function's entries is made with its first entry.
PyCodeObject* entry_code(const FuncDef& def, int line) noexcept {
    PyObject**& entries = def.made->entries;
    if (!entries) {
        entries = static_cast<PyObject**>(PyMem_Calloc(def.last_line - def.first_line + 1, sizeof(PyObject*)));
        if (!entries) return nullptr;
    }
    PyObject*& slot = entries[line - def.first_line];
    if (!slot) slot = reinterpret_cast<PyObject*>(make_entry_code(def, line));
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
