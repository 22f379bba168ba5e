// The constant pool. Each constant is made only when it does not exist yet,
// so that an import retried after a failed one reuses what was made before.
#include "pool.h"

#include <Python.h>

#include "composition.h"
#include "ref.h"

namespace pdfm {

namespace {

struct StringDef {
    const char* text;
    bool identifier;
};

constexpr StringDef string_defs[] = {
#define PDFM_ID(cname, text) {text, true},
#define PDFM_TEXT(cname, text) {text, false},
#include "names.def"
#undef PDFM_ID
#undef PDFM_TEXT
};
static_assert(sizeof(string_defs) / sizeof(string_defs[0]) == n::count);

PyObject* make_string(const StringDef& d) noexcept {
    if (!d.identifier) return PyUnicode_FromString(d.text);
    PyObject* s = PyUnicode_InternFromString(d.text);
    // The hash is stored in the object, so lookups by it never hash again.
    if (s && PyObject_Hash(s) == -1) Py_CLEAR(s);
    return s;
}

template <typename Make>
bool once(PyObject*& slot, Make make) noexcept {
    if (!slot) slot = make();
    return slot != nullptr;
}

// A tuple of the given borrowed items.
template <typename... A>
PyObject* tuple(A*... items) noexcept {
    return PyTuple_Pack(sizeof...(A), items...);
}

PyObject* make_code(const FuncDef& def) noexcept {
    Ref code = Ref::steal(reinterpret_cast<PyObject*>(PyCode_NewEmpty(source_file, def.name, def.first_line)));
    if (!code) return nullptr;
    Ref varnames = Ref::steal(PyTuple_New(def.nvars));
    if (!varnames) return nullptr;
    for (int k = 0; k < def.nvars; ++k) PyTuple_SET_ITEM(varnames.get(), k, Py_NewRef(S(def.vars[k])));
    Ref replace = Ref::steal(PyObject_GetAttrString(code.get(), "replace"));
    Ref empty = Ref::steal(PyTuple_New(0));
    Ref kwargs = Ref::steal(Py_BuildValue("{s:i,s:i,s:i,s:i,s:O,s:i}", "co_argcount", def.nparams,
                                          "co_posonlyargcount", 0, "co_kwonlyargcount", 0, "co_nlocals",
                                          def.nvars, "co_varnames", varnames.get(), "co_flags",
                                          CO_OPTIMIZED | CO_NEWLOCALS));
    if (!replace || !empty || !kwargs) return nullptr;
    return PyObject_Call(replace.get(), empty.get(), kwargs.get());
}

}  // namespace

int make_strings_and_numbers() noexcept {
    for (unsigned k = 0; k < n::count; ++k) {
        if (!g.str[k] && !(g.str[k] = make_string(string_defs[k]))) return -1;
    }
    bool ok = once(g.mm_per_inch, [] { return PyFloat_FromDouble(25.4); }) &&
              once(g.pt_per_mm, [] { return PyFloat_FromDouble(2.834); }) &&
              once(g.zero, [] { return PyLong_FromLong(0); }) &&
              once(g.one, [] { return PyLong_FromLong(1); }) &&
              once(g.two, [] { return PyLong_FromLong(2); }) &&
              once(g.seventy_two, [] { return PyLong_FromLong(72); });
    return ok ? 0 : -1;
}

int make_tuples_and_code() noexcept {
    bool ok =
        once(g.default_dpi, [] { return tuple(g.seventy_two, g.seventy_two); }) &&
        once(g.dpi_lookup, [] { return tuple(S(n::dpi_key), g.default_dpi); }) &&
        once(g.exit_clean, [] { return tuple(Py_None, Py_None, Py_None); }) &&
        once(g.yes_args, [] { return tuple(S(n::yes)); }) &&
        once(g.no_args, [] { return tuple(S(n::no)); }) &&
        once(g.kw_title, [] { return tuple(S(n::title)); }) &&
        once(g.kw_title_actions, [] { return tuple(S(n::title), S(n::actions)); }) &&
        once(g.kw_on_click, [] { return tuple(S(n::on_click)); }) &&
        once(g.kw_filename, [] { return tuple(S(n::filename)); }) &&
        once(g.kw_filename_rotate, [] { return tuple(S(n::filename), S(n::rotate)); });
    if (!ok) return -1;
    for (unsigned k = 0; k < static_cast<unsigned>(Fn::init); ++k) {
        if (!g.code[k] && !(g.code[k] = make_code(func_def(static_cast<Fn>(k))))) return -1;
    }
    return 0;
}

}  // namespace pdfm
