// The constant pool: the strings of the frame's table, of every feature's
// and of every function's definition, the numbers and tuples, the code
// objects.
#include "pool.h"

#include "composition.h"
#include "record.h"
#include "ref.h"

namespace pdfm {

namespace {

PyObject* make_string(const StringDef& d) noexcept {
    if (!d.identifier) return PyUnicode_FromString(d.text);
    PyObject* s = PyUnicode_InternFromString(d.text);
    // The hash is stored in the object, so lookups by it never hash again.
    if (s && PyObject_Hash(s) == -1) Py_CLEAR(s);
    return s;
}

int make_table(const StringTable& table) noexcept {
    for (unsigned k = 0; k < table.count; ++k) {
        if (!once(table.slots[k], [&] { return make_string(table.defs[k]); })) return -1;
    }
    return 0;
}

// The qualified name of a function that each call of another makes, as
// the host names a nested function: "<maker's qualname>.<locals>.<name>".
PyObject* make_nested_qualname(const FuncDef& def) noexcept {
    PyObject* s = PyUnicode_FromFormat("%U.<locals>.%s", def.made_by->qualname_object(), def.name);
    if (!s) return nullptr;
    PyUnicode_InternInPlace(&s);
    if (PyObject_Hash(s) == -1) Py_CLEAR(s);
    return s;
}

// A function's names: its parameters and other locals, its name and its
// qualified name, all identifiers. A module function's qualified name is
// its name. Makers come first, so a maker's names exist before those of
// the functions it makes.
int make_names(const FuncDef& def) noexcept {
    PyObject** strings = def.made->strings;
    for (int k = 0; k < def.nvars; ++k)
        if (!once(strings[k], [&] { return make_string({def.vars[k], true}); })) return -1;
    if (!once(strings[def.nvars], [&] { return make_string({def.name, true}); })) return -1;
    return once(strings[def.nvars + 1], [&] {
        return def.made_by ? make_nested_qualname(def) : Py_NewRef(strings[def.nvars]);
    }) ? 0 : -1;
}

PyObject* make_code(const FuncDef& def) noexcept {
    Ref code = Ref::steal(reinterpret_cast<PyObject*>(PyCode_NewEmpty(source_file, def.name, def.first_line)));
    if (!code) return nullptr;
    Ref varnames = Ref::steal(PyTuple_New(def.nvars));
    if (!varnames) return nullptr;
    for (int k = 0; k < def.nvars; ++k) PyTuple_SET_ITEM(varnames.get(), k, Py_NewRef(def.var(k)));
    Ref replace = Ref::steal(PyObject_GetAttrString(code.get(), "replace"));
    Ref empty = Ref::steal(PyTuple_New(0));
    Ref kwargs = Ref::steal(Py_BuildValue("{s:i,s:i,s:i,s:i,s:O,s:i}", "co_argcount", def.nparams,
                                          "co_posonlyargcount", 0, "co_kwonlyargcount", 0, "co_nlocals",
                                          def.nvars, "co_varnames", varnames.get(), "co_flags",
                                          CO_OPTIMIZED | CO_NEWLOCALS));
    if (!replace || !empty || !kwargs) return nullptr;
    return PyObject_Call(replace.get(), empty.get(), kwargs.get());
}

// Each function of both lists, the module functions first.
template <typename Each>
int each_function(Each each) noexcept {
    for (const FuncDef* def : published_functions())
        if (each(*def) < 0) return -1;
    for (const FuncDef* def : made_functions())
        if (each(*def) < 0) return -1;
    return 0;
}

}  // namespace

int make_strings_and_numbers() noexcept {
    if (make_table(strings) < 0) return -1;
    for (const Part* part : parts())
        if (part->strings && make_table(*part->strings) < 0) return -1;
    if (each_function(make_names) < 0) return -1;
    for (const Part* part : parts())
        if (part->make_numbers && part->make_numbers() < 0) return -1;
    bool ok = once(g.zero, [] { return PyLong_FromLong(0); }) && once(g.one, [] { return PyLong_FromLong(1); });
    return ok ? 0 : -1;
}

int make_tuples_and_code() noexcept {
    for (const Part* part : parts())
        if (part->make_tuples && part->make_tuples() < 0) return -1;
    return each_function(
        [](const FuncDef& def) { return once(def.made->code, [&] { return make_code(def); }) ? 0 : -1; });
}

}  // namespace pdfm
