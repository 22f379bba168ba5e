// Library imports for the module-level statements.
#include "imports.h"

#include "ops.h"

namespace pdfm {

namespace {

// Whether module.__spec__._initializing is true. As in the host's own
// import, a spec or flag that cannot be read or tested counts as false:
// the entry is then taken as it is.
bool still_initializing(PyObject* module) noexcept {
    Ref spec = attr(module, n::dunder_spec);
    Ref flag = spec ? attr(spec.get(), n::initializing) : Ref();
    int busy = flag ? truth(flag.get()) : -1;
    if (busy < 0) PyErr_Clear();
    return busy > 0;
}

Ref import_level0(Id name, PyObject* fromlist) noexcept {
    Ref locals = Ref::steal(PyDict_New());
    if (!locals) return locals;
    return Ref::steal(PyImport_ImportModuleLevelObject(S(name), g.ns, locals.get(), fromlist, 0));
}

}  // namespace

Ref import_plain(Id name) noexcept {
    // Owned at once: reading __spec__ runs code that may drop the entry.
    // A None entry is left to the import system, which refuses it.
    Ref found = Ref::borrow(PyDict_GetItemWithError(PyImport_GetModuleDict(), S(name)));
    if (found && found.get() != Py_None) {
        if (!still_initializing(found.get())) return found;
    } else if (PyErr_Occurred()) {
        return Ref();
    }
    return import_level0(name, nullptr);
}

Ref import_from(Id package, Id name) noexcept {
    Ref fromlist = Ref::steal(PyTuple_Pack(1, S(name)));
    if (!fromlist) return fromlist;
    Ref pkg = import_level0(package, fromlist.get());
    if (!pkg) return pkg;
    Ref value = attr(pkg.get(), name);
    if (value) return value;
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
        PyErr_Clear();
        Ref pkg_name = Ref::steal(PyObject_GetAttrString(pkg.get(), "__name__"));
        Ref full = pkg_name ? join_texts(pkg_name.get(), S(n::dot), S(name)) : Ref();
        if (full) {
            PyObject* entry = PyDict_GetItemWithError(PyImport_GetModuleDict(), full.get());
            if (entry) return Ref::borrow(entry);
        }
    }
    PyErr_Clear();
    PyErr_Format(PyExc_ImportError, "cannot import name %S", S(name));
    return Ref();
}

}  // namespace pdfm
