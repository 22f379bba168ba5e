// The image picker handler: copies the picked path into its field, opens the
// image inside a with-block, records the pixel size and the aspect ratio in
// the module namespace and proposes the print size in millimetres.
#include "frame/ops.h"
#include "frame/traceback.h"
#include "frame/ui.h"
#include "handlers.h"
#include "select_image.h"

namespace pdfm::handlers {

namespace {

constexpr const auto& def = select_image_def;
using Line = LineIn<select_image>;
using Outcome = OutcomeIn<select_image>;

namespace at {
constexpr Line test_files = def.line(14);
constexpr Line take_path = def.line(15);
constexpr Line fill_path = def.line(16);
constexpr Line with_image = def.line(19);  // opening, entering and leaving the with-block
constexpr Line read_size = def.line(20);
constexpr Line read_dpi = def.line(21);
constexpr Line width_mm = def.line(23);
constexpr Line height_mm = def.line(24);
constexpr Line ratio = def.line(26);
constexpr Line show_width = def.line(28);
constexpr Line show_height = def.line(29);
constexpr Line refresh_path = def.line(31);
constexpr Line refresh_width = def.line(32);
constexpr Line refresh_height = def.line(33);
}  // namespace at

// A special method looked up on the object's type, bound to the object as
// the with statement binds it. A missing one raises AttributeError(name).
// The type, its MRO and the descriptor found are owned for the walk: a key's
// __eq__ may reassign __bases__, and __get__ may drop the class entry.
Ref special_method(PyObject* obj, Id name) noexcept {
    Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(obj)));
    Ref mro = Ref::borrow(Py_TYPE(obj)->tp_mro);
    Py_ssize_t count = mro ? PyTuple_GET_SIZE(mro.get()) : 0;
    for (Py_ssize_t k = 0; k < count; ++k) {
        auto* base = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro.get(), k));
        Ref dict = Ref::steal(PyType_GetDict(base));
        Ref found = Ref::borrow(dict ? PyDict_GetItemWithError(dict.get(), S(name)) : nullptr);
        if (!found) {
            if (PyErr_Occurred()) return Ref();
            continue;
        }
        descrgetfunc bind = Py_TYPE(found.get())->tp_descr_get;
        if (!bind) return found;
        return Ref::steal(bind(found.get(), obj, type.get()));
    }
    PyErr_SetObject(PyExc_AttributeError, S(name));
    return Ref();
}

[[gnu::cold]] void unpack_error(Py_ssize_t found) noexcept {
    if (found > 2)
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", static_cast<Py_ssize_t>(2));
    else
        PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", found, found == 1 ? "" : "s");
}

// (first, second) = seq: a tuple or list by its length, anything else by
// iterating it.
bool unpack_pair(PyObject* seq, Ref* first, Ref* second) noexcept {
    if (PyTuple_CheckExact(seq) || PyList_CheckExact(seq)) {
        Py_ssize_t size = PySequence_Fast_GET_SIZE(seq);
        if (size != 2) {
            unpack_error(size);
            return false;
        }
        PyObject** items = PySequence_Fast_ITEMS(seq);
        *first = Ref::borrow(items[0]);
        *second = Ref::borrow(items[1]);
        return true;
    }
    Ref it = Ref::steal(PyObject_GetIter(seq));
    if (!it) return false;
    Ref* slots[] = {first, second};
    for (Py_ssize_t k = 0; k < 2; ++k) {
        *slots[k] = Ref::steal(PyIter_Next(it.get()));
        if (!*slots[k]) {
            if (!PyErr_Occurred()) unpack_error(k);
            return false;
        }
    }
    Ref extra = Ref::steal(PyIter_Next(it.get()));
    if (extra) unpack_error(3);
    return !PyErr_Occurred();
}

// round(<original size> / dpi * 25.4, 2), the size read from the namespace.
Ref millimetres(Id size_name, PyObject* dpi) noexcept {
    Ref pixels = global(size_name);
    Ref inches = pixels ? Ref::steal(PyNumber_TrueDivide(pixels.get(), dpi)) : Ref();
    Ref mm = inches ? Ref::steal(PyNumber_Multiply(inches.get(), numbers.mm_per_inch)) : Ref();
    return mm ? call(g.round, mm.get(), numbers.two) : Ref();
}

bool show_size(PyObject* field, PyObject* mm) noexcept {
    Ref text = Ref::steal(PyObject_Str(mm));
    return text && set_attr(field, n::value, text.get());
}

// The body of the with-block: the failing step, if any.
Outcome measure(PyObject* img, PyObject* width_field, PyObject* height_field) noexcept {
    Ref size = attr(img, n::size);
    Ref width, height;
    if (!size || !unpack_pair(size.get(), &width, &height)) return at::read_size;
    if (!set_global(n::original_width, width.get()) || !set_global(n::original_height, height.get()))
        return at::read_size;

    Ref info = attr(img, n::info);
    Ref resolution = info ? call_method(info.get(), n::get, PyTuple_GET_ITEM(numbers.dpi_lookup, 0),
                                        PyTuple_GET_ITEM(numbers.dpi_lookup, 1))
                          : Ref();
    Ref dpi = resolution ? Ref::steal(PyObject_GetItem(resolution.get(), g.zero)) : Ref();
    if (!dpi) return at::read_dpi;

    Ref width_mm = millimetres(n::original_width, dpi.get());
    if (!width_mm) return at::width_mm;
    Ref height_mm = millimetres(n::original_height, dpi.get());
    if (!height_mm) return at::height_mm;

    Ref w = global(n::original_width);
    Ref h = w ? global(n::original_height) : Ref();
    Ref ratio = h ? Ref::steal(PyNumber_TrueDivide(w.get(), h.get())) : Ref();
    if (!ratio || !set_global(n::original_ratio, ratio.get())) return at::ratio;

    if (!show_size(width_field, width_mm.get())) return at::show_width;
    return show_size(height_field, height_mm.get()) ? completed : Outcome(at::show_height);
}

// Leaves the with-block after the failure of step `failed`: __exit__ sees
// the pending exception, and a true result drops it. This helper adds the
// traceback entries itself, since __exit__ must see the failed step's.
// True when the exception was dropped; false when it leaves the call.
bool leave_after_failure(PyObject* exit, Line failed) noexcept {
    Ref pending = catch_at(def, failed);
    PyObject* exc = pending.get();
    Ref tb = Ref::steal(PyException_GetTraceback(exc));
    int suppress;
    {
        Handling handling(exc);
        Ref type = Ref::borrow(reinterpret_cast<PyObject*>(Py_TYPE(exc)));
        Ref result = call(exit, type.get(), exc, tb ? tb.get() : Py_None);
        suppress = result ? truth(result.get()) : -1;
    }
    if (suppress < 0) {
        fail(def, at::with_image);
        return false;
    }
    if (!suppress) {
        PyErr_SetRaisedException(pending.release());
        return false;
    }
    return true;
}

}  // namespace

PyObject* select_image(PyObject* e, PyObject* image_field, PyObject* width_field, PyObject* height_field) noexcept {
    Ref files = attr(e, n::files);
    int picked = files ? truth(files.get()) : -1;
    if (picked < 0) return fail(def, at::test_files);
    if (picked) {
        files = attr(e, n::files);
        Ref item = files ? first_item(files.get()) : Ref();
        Ref image_path = item ? attr(item.get(), n::path) : Ref();
        if (!image_path) return fail(def, at::take_path);
        if (!set_attr(image_field, n::value, image_path.get())) return fail(def, at::fill_path);

        Ref image = global(n::Image);
        Ref open = image ? attr(image.get(), n::open) : Ref();
        Ref opened = open ? call(open.get(), image_path.get()) : Ref();
        Ref exit = opened ? special_method(opened.get(), n::dunder_exit) : Ref();
        Ref enter = exit ? special_method(opened.get(), n::dunder_enter) : Ref();
        Ref img = enter ? call(enter.get()) : Ref();
        if (!img) return fail(def, at::with_image);

        if (Outcome step = measure(img.get(), width_field, height_field)) {
            if (!leave_after_failure(exit.get(), *step)) return nullptr;
        } else if (!Ref::steal(PyObject_Call(exit.get(), numbers.exit_clean, nullptr))) {
            return fail(def, at::with_image);
        }
    }
    if (!refresh(image_field)) return fail(def, at::refresh_path);
    if (!refresh(width_field)) return fail(def, at::refresh_width);
    if (!refresh(height_field)) return fail(def, at::refresh_height);
    Py_RETURN_NONE;
}

}  // namespace pdfm::handlers
