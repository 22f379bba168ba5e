// The published function type: a getset table whose setters reject deletion
// and wrong types by name, a vector call slot with tp_call beside it, method
// binding through class attributes, weak references, pickling by name, and
// GC traverse, clear and dealloc in that order.
#include "function.h"

#include <structmember.h>

#include <cstdint>

#include "binding.h"
#include "record.h"
#include "stack.h"
#include "static_type.h"
#include "thread_state.h"
#include "traceback.h"

namespace pdfm {

namespace {

Func* as_func(PyObject* self) noexcept { return reinterpret_cast<Func*>(self); }

PyObject* or_none(PyObject* p) noexcept { return Py_NewRef(p ? p : Py_None); }

[[gnu::cold]] PyObject* binding_failed(const FuncDef& def) noexcept { return fail_binding(def); }

// Every body runs under a recursion guard, as the host's own callables do:
// a cycle made only of C-level callables never meets a Python frame that
// would count the depth. A refused entry adds no traceback entry, like a
// Python frame that is refused before its first line.
//
// Two limits hold. The count: each call counts in the thread state's Python
// depth for as long as it runs, as the frame of a Python function with the
// same body would, and is refused where that frame would be, when the
// Python frames below it and the module's levels together reach the
// interpreter's recursion limit. The depth is the host's own, which
// libraries that switch stacks inside one thread (greenlet) save and
// restore with each stack, so a call suspended on one stack never counts
// against another. A level nested in another of the module's calls also
// passes the host's C-level guard. The stack: each level takes C stack,
// which those Python functions would not, and a thread's stack may be small,
// so no nested level starts with less than a margin of it left, and an
// outermost call, which those functions would run as well, with less than
// the little that it takes of its own.
//
// A coroutine library may run calls on a stack of its own (makecontext),
// which the thread's bounds do not describe and which may be far smaller
// than the count allows for: a nested level there is held to the margin
// above the low end of the mapping that holds it, where that end is the
// stack's own. Where it may not be (a stack from malloc, in a heap; one
// mapped beside another that the kernel joined to it), the nested levels
// are held to a room below the first of them found there. That mapping is
// looked up by the first nested level that finds itself there and kept
// while that level runs: a stack cannot be unmapped under a call that runs
// on it, and one unmapped later may be mapped anew elsewhere, or smaller.
//
// What the call path reads for this lives in one static-TLS slot: the
// module's calls running in this thread (on any of its stacks; while one
// runs, a call takes the nested margin), the floors of the thread's stack,
// and where the interpreter keeps the thread's state, read there directly
// (PyThreadState_Get() costs a lookup through the dynamic TLS that is most
// of a call as cheap as mm_to_pt). The fast path's floor starts above every
// address, so that a thread's first call, in a thread created by any means,
// finds all that out; it stays there where the state can only be asked for.
constexpr std::uintptr_t floor_unknown = UINTPTR_MAX;
struct ThreadDepth {
    int nesting;                  // the module's calls running in this thread, on any of its stacks
    std::uintptr_t fast_floor;    // the lowest position the fast path starts an outermost call at
    PyThreadState** current;      // where the interpreter keeps this thread's state; nullptr: ask for it
    std::uintptr_t outer_floor;   // the lowest position an outermost call may start at; 0: none known
    std::uintptr_t floor;         // the same for a nested level
    StackSpan own;                // the thread's own stack; empty: not known, and then only the count holds
    StackSpan other;              // another stack that a running nested level found itself on
    std::uintptr_t other_floor;   // the lowest position a nested level may start at there; 0: none known
    bool known;                   // whether this thread's first call has found the above
};
// One slot, so that a call finds all through one offset.
[[gnu::tls_model("initial-exec")]] thread_local ThreadDepth depth = {
    0, floor_unknown, nullptr, floor_unknown, floor_unknown, {}, {}, 0, false};

[[gnu::cold]] PyObject* refuse() noexcept {
    PyErr_SetString(PyExc_RecursionError, "maximum recursion depth exceeded while calling a Python object");
    return nullptr;
}

// One level, counted where it runs for as long as it runs.
inline PyObject* counted(PyThreadState* ts, Func* f, PyObject* const* args) noexcept {
    --ts->py_recursion_remaining;
    ++depth.nesting;
    PyObject* result = f->def->body(f, args);
    --depth.nesting;
    ++ts->py_recursion_remaining;
    return result;
}

[[gnu::cold]] void learn_thread() noexcept {
    depth.own = thread_stack();
    std::uintptr_t low = depth.own.low;
    depth.outer_floor = low ? low + outer_call_margin : 0;
    depth.floor = low ? low + stack_margin : 0;
    depth.current = current_thread_state_slot();
    depth.fast_floor = depth.current ? depth.outer_floor : floor_unknown;
    depth.known = true;
}

// A nested level on a stack that is not the thread's own: held to the
// margin above that stack's low end, where it is known, and otherwise to
// the room below the first nested level found there.
[[gnu::cold, gnu::noinline]] PyObject* run_elsewhere(PyThreadState* ts, Func* f, PyObject* const* args,
                                                     std::uintptr_t here) noexcept {
    bool looked_up = !depth.other.holds(here);
    if (looked_up) {
        Mapping found = mapping_at(here);
        depth.other = found.span;
        std::uintptr_t above_low = found.span.low + stack_margin;
        std::uintptr_t room_left = here > unbounded_room ? here - unbounded_room : 0;
        depth.other_floor = !found.span.low ? 0 : found.bounded || room_left < above_low ? above_low : room_left;
    }
    PyObject* result;
    if (depth.other_floor && here < depth.other_floor) {
        result = refuse();
    } else if (Py_EnterRecursiveCall(" while calling a Python object")) {
        result = nullptr;
    } else {
        result = counted(ts, f, args);
        Py_LeaveRecursiveCall();
    }
    if (looked_up) depth.other = {}, depth.other_floor = 0;
    return result;
}

[[gnu::cold, gnu::noinline]] PyObject* run_body_guarded(Func* f, PyObject* const* args,
                                                        std::uintptr_t here) noexcept {
    if (!depth.known) learn_thread();
    PyThreadState* ts = depth.current ? *depth.current : PyThreadState_Get();
    if (ts->py_recursion_remaining <= 0) return refuse();
    // Off the thread's own stack, where it is known, only a nested level is
    // bounded: an outermost call takes no more there than a Python
    // function's call from the same place would.
    bool elsewhere = depth.own.high && !depth.own.holds(here);
    if (depth.nesting == 0) return elsewhere || here >= depth.outer_floor ? counted(ts, f, args) : refuse();
    if (elsewhere) return run_elsewhere(ts, f, args, here);
    if (here < depth.floor) return refuse();
    if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
    PyObject* result = counted(ts, f, args);
    Py_LeaveRecursiveCall();
    return result;
}

[[gnu::always_inline]] inline PyObject* run_body(Func* f, PyObject* const* args) noexcept {
    std::uintptr_t here = stack_here();
    if (depth.nesting != 0 || here < depth.fast_floor) [[unlikely]]
        return run_body_guarded(f, args, here);
    PyThreadState* ts = *depth.current;
    if (ts->py_recursion_remaining <= 0) [[unlikely]]
        return refuse();
    return counted(ts, f, args);
}

// A call's own hold on references lent by its caller, as a Python frame
// holds its function and its arguments: the storage they were lent from (a
// partial's argument tuple, an atexit entry, a keyword dict) can be released
// by code that the call runs, and with it their last reference. The items
// are copied, since that storage may go too: into the object itself, or,
// for more than any function has parameters (a binding error to come, whose
// search may still run code), into a tuple. The loops stay loops: most calls
// hold one to four references.
class Held {
public:
    static constexpr Py_ssize_t capacity = max_params;

    Held(PyObject* const* from, Py_ssize_t n) noexcept {
        if (n <= capacity) [[likely]] {
#pragma GCC unroll 1
            for (Py_ssize_t k = 0; k < n; ++k) items_[k] = Py_NewRef(from[k]);
            n_ = n;
            view_ = items_;
            return;
        }
        spill_ = Ref::steal(PyTuple_New(n));
        if (!spill_) return;
        for (Py_ssize_t k = 0; k < n; ++k) PyTuple_SET_ITEM(spill_.get(), k, Py_NewRef(from[k]));
        view_ = &PyTuple_GET_ITEM(spill_.get(), 0);
    }
    ~Held() {
#pragma GCC unroll 1
        for (Py_ssize_t k = 0; k < n_; ++k) Py_DECREF(items_[k]);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    // False only when the tuple for a long run could not be made.
    explicit operator bool() const noexcept { return view_ != nullptr; }
    PyObject* const* items() const noexcept { return view_; }

private:
    PyObject* items_[capacity];
    Py_ssize_t n_ = 0;
    PyObject* const* view_ = nullptr;
    Ref spill_;
};

// The tail that both call forms share once keywords are involved: the
// callable, the arguments and the keyword names held, then bound and run.
// The names are held through their tuple, which nothing can change.
// Kept out of line, so that the positional path keeps a small frame.
[[gnu::noinline]] PyObject* bind_and_run(Func* f, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                         PyObject* const* kwvalues) noexcept {
    const FuncDef& def = *f->def;
    Ref self = Ref::borrow(reinterpret_cast<PyObject*>(f));
    Ref names = Ref::borrow(kwnames);
    Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    Held positional(args, nargs), values(kwvalues, nkw);
    if (!positional || !values) return binding_failed(def);
    PyObject* bound[max_params];
    if (bind(def, positional.items(), nargs, &PyTuple_GET_ITEM(kwnames, 0), values.items(), nkw, bound) < 0)
        return binding_failed(def);
    return run_body(f, bound);
}

// The vector call. The function itself is not held: nothing reads it once
// its body runs, and the bodies that read their own object (the exit
// answers) hold what they need of it from their first step.
PyObject* func_vectorcall(PyObject* callable, PyObject* const* args, size_t nargsf, PyObject* kwnames) noexcept {
    Func* f = as_func(callable);
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    if (nkw == 0) [[likely]] {
        // Positional only: the arguments, held, are the bound parameters.
        if (nargs == f->def->nparams) [[likely]] {
            Held held(args, nargs);
            return run_body(f, held.items());
        }
        count_error(*f->def, nargs);
        return binding_failed(*f->def);
    }
    return bind_and_run(f, args, nargs, kwnames, args + nargs);
}

// The generic call binds from the tuple and the dict itself, so that a
// non-str key is reported by this function, with its traceback entry.
PyObject* func_call(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
    Func* f = as_func(self);
    Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    PyObject* const* argv = nargs ? &PyTuple_GET_ITEM(args, 0) : nullptr;
    Py_ssize_t nkw = kwargs ? PyDict_GET_SIZE(kwargs) : 0;
    if (nkw == 0) return func_vectorcall(self, argv, static_cast<size_t>(nargs), nullptr);

    // Own references to the names and values: a comparison made while
    // binding may run code that changes the dict.
    Ref names = Ref::steal(PyTuple_New(nkw));
    Ref values = Ref::steal(PyTuple_New(nkw));
    if (!names || !values) return binding_failed(*f->def);
    // No code runs while the dict is walked: it gives exactly nkw items.
    Py_ssize_t pos = 0, k = 0;
    PyObject *key, *value;
    while (k < nkw && PyDict_Next(kwargs, &pos, &key, &value)) {
        if (!PyUnicode_Check(key)) {
            PyErr_SetString(PyExc_TypeError, "keywords must be strings");
            return binding_failed(*f->def);
        }
        PyTuple_SET_ITEM(names.get(), k, Py_NewRef(key));
        PyTuple_SET_ITEM(values.get(), k, Py_NewRef(value));
        ++k;
    }
    return bind_and_run(f, argv, nargs, names.get(), &PyTuple_GET_ITEM(values.get(), 0));
}

PyObject* func_descr_get(PyObject* self, PyObject* obj, PyObject*) noexcept {
    if (obj == nullptr || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

PyObject* func_repr(PyObject* self) noexcept {
    return PyUnicode_FromFormat("<function %U at %p>", as_func(self)->qualname, self);
}

int func_traverse(PyObject* self, visitproc visit, void* arg) noexcept {
    Func* f = as_func(self);
    Py_VISIT(f->name);
    Py_VISIT(f->qualname);
    Py_VISIT(f->doc);
    Py_VISIT(f->module);
    Py_VISIT(f->dict);
    Py_VISIT(f->globals);
    Py_VISIT(f->code);
    Py_VISIT(f->closure);
    return 0;
}

// Like the host's functions, the names become empty texts and the code
// object stays, so that an object reached after clearing still answers.
int func_clear(PyObject* self) noexcept {
    Func* f = as_func(self);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->module);
    Py_CLEAR(f->dict);
    Py_CLEAR(f->globals);
    Py_CLEAR(f->closure);
    Py_SETREF(f->name, Py_NewRef(S(n::empty)));
    Py_SETREF(f->qualname, Py_NewRef(S(n::empty)));
    return 0;
}

// The trashcan bounds the depth of a long chain of handlers released one
// through another (a handler's record holds a page that may be a handler).
void func_dealloc(PyObject* self) noexcept {
    Func* f = as_func(self);
    PyObject_GC_UnTrack(self);
    Py_TRASHCAN_BEGIN(self, func_dealloc)
    if (f->weakrefs) PyObject_ClearWeakRefs(self);
    func_clear(self);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->code);
    PyObject_GC_Del(self);
    Py_TRASHCAN_END
}

// __name__ and __qualname__ take only a str and cannot be deleted.
int set_text(PyObject*& slot, PyObject* value, const char* message) noexcept {
    if (value == nullptr || !PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, message);
        return -1;
    }
    Py_SETREF(slot, Py_NewRef(value));
    return 0;
}

PyObject* get_name(PyObject* self, void*) noexcept { return Py_NewRef(as_func(self)->name); }
int set_name(PyObject* self, PyObject* value, void*) noexcept {
    return set_text(as_func(self)->name, value, "__name__ must be set to a string object");
}
PyObject* get_qualname(PyObject* self, void*) noexcept { return Py_NewRef(as_func(self)->qualname); }
int set_qualname(PyObject* self, PyObject* value, void*) noexcept {
    return set_text(as_func(self)->qualname, value, "__qualname__ must be set to a string object");
}
PyObject* get_globals(PyObject* self, void*) noexcept { return or_none(as_func(self)->globals); }
PyObject* get_code(PyObject* self, void*) noexcept { return Py_NewRef(as_func(self)->code); }
PyObject* get_none(PyObject*, void*) noexcept { Py_RETURN_NONE; }

// Pickled and copied by reference, as the host's functions are: the name
// tells pickle where to find the function again, and copy returns it as it
// is. A handler's qualified name leads nowhere, so it fails to pickle as a
// host closure does.
PyObject* func_reduce(PyObject* self, PyObject*) noexcept { return Py_NewRef(as_func(self)->qualname); }

PyMethodDef func_methods[] = {
    {"__reduce__", func_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef func_getset[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__globals__", get_globals, nullptr, nullptr, nullptr},
    {"__code__", get_code, nullptr, nullptr, nullptr},
    {"__closure__", get_none, nullptr, nullptr, nullptr},
    {"__defaults__", get_none, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_none, nullptr, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef func_members[] = {
    {"__doc__", T_OBJECT, offsetof(Func, doc), 0, nullptr},
    {"__module__", T_OBJECT, offsetof(Func, module), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

}  // namespace

PDFM_TYPE_TABLE_BEGIN
PyTypeObject FuncType = {
    .ob_base = PyVarObject_HEAD_INIT(nullptr, 0)
    .tp_name = "pdf_module.function",
    .tp_basicsize = sizeof(Func),
    .tp_dealloc = func_dealloc,
    .tp_vectorcall_offset = offsetof(Func, vectorcall),
    .tp_repr = func_repr,
    .tp_call = func_call,
    .tp_getattro = PyObject_GenericGetAttr,
    .tp_setattro = PyObject_GenericSetAttr,
    .tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_METHOD_DESCRIPTOR |
                Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .tp_traverse = func_traverse,
    .tp_clear = func_clear,
    .tp_weaklistoffset = offsetof(Func, weakrefs),
    .tp_methods = func_methods,
    .tp_members = func_members,
    .tp_getset = func_getset,
    .tp_descr_get = func_descr_get,
    .tp_dictoffset = offsetof(Func, dict),
};
PDFM_TYPE_TABLE_END

int func_type_ready() noexcept { return ready_once(FuncType); }

Ref func_new(const FuncDef& def, PyObject* closure) noexcept {
    Ref doc;
    if (def.doc && !(doc = Ref::steal(PyUnicode_FromString(def.doc)))) return doc;
    Func* f = PyObject_GC_New(Func, &FuncType);
    if (!f) return Ref();
    // No failures from this point on: func_dealloc expects every field set.
    f->name = Py_NewRef(def.name_object());
    f->qualname = Py_NewRef(def.qualname_object());
    f->doc = doc.release();
    f->module = Py_NewRef(S(n::pdf_module));
    f->dict = nullptr;
    f->globals = Py_NewRef(g.ns);
    f->code = Py_NewRef(def.made->code);
    f->closure = Py_XNewRef(closure);
    f->weakrefs = nullptr;
    f->vectorcall = func_vectorcall;
    f->def = &def;
    PyObject_GC_Track(reinterpret_cast<PyObject*>(f));
    return Ref::steal(reinterpret_cast<PyObject*>(f));
}

}  // namespace pdfm
