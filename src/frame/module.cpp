// Module definition and initialisation: the create slot (one module object
// per process and interpreter), the execute slot with the module-level
// statements in their order, and the single exported hook.
#include <Python.h>

#include <cstdio>

#include "composition.h"
#include "function.h"
#include "imports.h"
#include "module_init.h"
#include "pool.h"
#include "record.h"
#include "ref.h"
#include "traceback.h"

namespace pdfm {

Record g;

namespace {

// Every step of execute before the module-level statements reports the
// first line, and so does the last statement.
namespace at {
constexpr module_init::Line preamble = module_line(1);
constexpr module_init::Line test_dict = module_line(1);
}  // namespace at

// Copies spec.<from> into the namespace as <to>; a missing attribute is
// skipped, and None is skipped when keep_none is false.
int copy_spec_attr(PyObject* spec, PyObject* ns, const char* from, const char* to, bool keep_none) noexcept {
    Ref value = Ref::steal(PyObject_GetAttrString(spec, from));
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        return 0;
    }
    if (value.get() == Py_None && !keep_none) return 0;
    return PyDict_SetItemString(ns, to, value.get());
}

PyObject* create(PyObject* spec, PyModuleDef*) noexcept {
    int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (g.interpreter_id == -1) {
        if (id == -1) return nullptr;
        g.interpreter_id = id;
    } else if (id != g.interpreter_id) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one interpreter per "
                        "process.");
        return nullptr;
    }
    if (g.module) return Py_NewRef(g.module);

    Ref name = Ref::steal(PyObject_GetAttrString(spec, "name"));
    if (!name) return nullptr;
    Ref module = Ref::steal(PyModule_NewObject(name.get()));
    if (!module) return nullptr;
    PyObject* ns = PyModule_GetDict(module.get());
    if (copy_spec_attr(spec, ns, "loader", "__loader__", true) < 0 ||
        copy_spec_attr(spec, ns, "origin", "__file__", true) < 0 ||
        copy_spec_attr(spec, ns, "parent", "__package__", true) < 0 ||
        copy_spec_attr(spec, ns, "submodule_search_locations", "__path__", false) < 0)
        return nullptr;
    return module.release();
}

int check_version() noexcept {
    const unsigned long major = (Py_Version >> 24) & 0xff;
    const unsigned long minor = (Py_Version >> 16) & 0xff;
    if (major == PY_MAJOR_VERSION && minor == PY_MINOR_VERSION) return 0;
    char message[200];
    std::snprintf(message, sizeof message,
                  "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
                  PY_MAJOR_VERSION, PY_MINOR_VERSION, "pdf_module", "does not match", static_cast<int>(major),
                  static_cast<int>(minor));
    return PyErr_WarnEx(PyExc_RuntimeWarning, message, 1);
}

// Enters the module under the plain name even when it was imported under a
// longer one. Sets *added when the entry is this step's own.
int register_plain_name(bool* added) noexcept {
    PyObject* modules = PyImport_GetModuleDict();
    PyObject* found = PyDict_GetItemWithError(modules, S(n::pdf_module));
    if (found || PyErr_Occurred()) return found ? 0 : -1;
    if (PyDict_SetItem(modules, S(n::pdf_module), g.module) < 0) return -1;
    *added = true;
    return 0;
}

int cache_builtin(PyObject*& slot, Id name) noexcept {
    Ref value = Ref::steal(PyObject_GetAttr(g.builtins, S(name)));
    if (!value) {
        if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
            PyErr_Clear();
            PyErr_Format(PyExc_NameError, "name '%U' is not defined", S(name));
        }
        return -1;
    }
    Py_XSETREF(slot, value.release());
    return 0;
}

int bind_global(PyObject* name, Ref value, module_init::Line line) noexcept {
    if (!value || PyDict_SetItem(g.ns, name, value.get()) < 0) return fail_status(module_init::def, line);
    return 0;
}

Ref statement_value(const Statement& s) noexcept {
    switch (s.kind) {
        case Statement::import_module: return import_plain(s.module);
        case Statement::import_from: return import_from(s.module, s.name);
        case Statement::none: break;
    }
    return Ref::borrow(Py_None);
}

// The module-level statements, each reporting its own source line: the
// composition root's, then the functions, then __test__.
int run_statements() noexcept {
    for (const Statement& s : module_statements())
        if (bind_global(S(s.name), statement_value(s), s.line) < 0) return -1;
    for (const FuncDef* def : published_functions())
        if (bind_global(def->name_object(), func_new(*def, nullptr), module_init::defining(*def)) < 0) return -1;
    return bind_global(S(n::dunder_test), Ref::steal(PyDict_New()), at::test_dict);
}

int parts_ready() noexcept {
    for (const Part* part : parts())
        if (part->types_ready && part->types_ready() < 0) return -1;
    return 0;
}

int run_exec(bool* registered) noexcept {
    PyObject* builtins = PyImport_AddModule("builtins");
    if (!builtins) return -1;
    g.builtins = Py_NewRef(builtins);
    if (PyDict_SetItemString(g.ns, "__builtins__", builtins) < 0) return -1;
    if (check_version() < 0) return -1;
    if (make_strings_and_numbers() < 0) return -1;

    // From here on a failure carries the entry of the module's initialisation.
    const auto& init = module_init::def;
    if (register_plain_name(registered) < 0) return fail_status(init, at::preamble);
    if (cache_builtin(g.round, n::round) < 0 || cache_builtin(g.ValueError, n::ValueError) < 0 ||
        cache_builtin(g.range, n::range) < 0 || cache_builtin(g.print, n::print) < 0)
        return fail_status(init, at::preamble);
    if (make_tuples_and_code() < 0) return fail_status(init, at::preamble);
    if (func_type_ready() < 0 || parts_ready() < 0) return fail_status(init, at::preamble);
    return run_statements();
}

// A failed execute forgets the module, so that the next import starts over.
void forget_module(bool registered) noexcept {
    if (registered) {
        PyObject* exc = PyErr_GetRaisedException();
        PyObject* modules = PyImport_GetModuleDict();
        PyObject* entry = PyDict_GetItemWithError(modules, S(n::pdf_module));
        if (entry == g.module && PyDict_DelItem(modules, S(n::pdf_module)) < 0) PyErr_Clear();
        PyErr_Clear();
        PyErr_SetRaisedException(exc);
    }
    Py_CLEAR(g.module);
    Py_CLEAR(g.ns);
    Py_CLEAR(g.builtins);
}

int exec(PyObject* module) noexcept {
    if (g.module) {
        if (g.module == module) return 0;
        PyErr_SetString(PyExc_RuntimeError,
                        "Module 'pdf_module' has already been imported. Re-initialisation is not supported.");
        return -1;
    }
    g.module = Py_NewRef(module);
    g.ns = Py_NewRef(PyModule_GetDict(module));
    bool registered = false;
    if (run_exec(&registered) < 0) {
        forget_module(registered);
        return -1;
    }
    return 0;
}

PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create)},
    {Py_mod_exec, reinterpret_cast<void*>(exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "pdf_module",
    .m_doc = nullptr,  // __doc__ is None
    .m_size = 0,       // all state lives in the process-wide record
    .m_methods = no_methods,
    .m_slots = slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,  // nothing is torn down before the process ends
};

}  // namespace

}  // namespace pdfm

extern "C" PyMODINIT_FUNC PyInit_pdf_module() { return PyModuleDef_Init(&pdfm::definition); }
