// The page tree of a repaired document made to hold only pages:
//   if getattr(doc, "is_repaired", False):
//       found = doc.xref_length()
//       missing = [k for k in range(len(doc)) if not 0 < (x := doc.page_xref(k)) < found
//                  or not doc.xref_get_keys(x)]
//       for before, k in enumerate(missing):
//           box = doc[k + before].mediabox
//           doc.new_page(k + before, width=box.width, height=box.height)
//       if missing:
//           doc.delete_pages([k + before + 1 for before, k in enumerate(missing)])
// Each new page goes in before the one it stands for, so that the library
// files it under the same parent; the ones replaced go in one deletion,
// which walks every page once.
#include "whole.h"

#include "frame/ops.h"
#include "frame/pool.h"
#include "stamping.h"

namespace pdfm::stamping {

namespace {

PyObject* kw_width_height = nullptr;  // ("width", "height")

// `low < value < high`, as a chained comparison: -1 on failure.
int between(PyObject* low, PyObject* value, PyObject* high) noexcept {
    Ref above = Ref::steal(PyObject_RichCompare(low, value, Py_LT));
    int is = above ? truth(above.get()) : -1;
    if (is <= 0) return is;
    Ref below = Ref::steal(PyObject_RichCompare(value, high, Py_LT));
    return below ? truth(below.get()) : -1;
}

// The indices of the pages whose objects were not found: beyond those
// found, or a number below the last one found that holds no object (a null,
// which has no keys).
Ref pages_beyond(PyObject* doc) noexcept {
    Ref found = call_method(doc, n::xref_length);
    Py_ssize_t count = found ? PyObject_Size(doc) : -1;
    Ref missing = count < 0 ? Ref() : Ref::steal(PyList_New(0));
    if (!missing) return missing;
    for (Py_ssize_t k = 0; k < count; ++k) {
        Ref number = Ref::steal(PyLong_FromSsize_t(k));
        Ref xref = number ? call_method(doc, n::page_xref, number.get()) : Ref();
        int inside = xref ? between(g.zero, xref.get(), found.get()) : -1;
        if (inside > 0) {
            Ref keys = call_method(doc, n::xref_get_keys, xref.get());
            inside = keys ? truth(keys.get()) : -1;
        }
        if (inside < 0) return Ref();
        if (!inside && PyList_Append(missing.get(), number.get()) < 0) return Ref();
    }
    return missing;
}

// box = doc[at].mediabox; doc.new_page(at, width=box.width, height=box.height)
bool empty_page_before(PyObject* doc, PyObject* at) noexcept {
    Ref page = Ref::steal(PyObject_GetItem(doc, at));
    Ref box = page ? attr(page.get(), n::mediabox) : Ref();
    if (!box) return false;
    Method new_page = Method::read(doc, n::new_page);
    Ref width = new_page ? attr(box.get(), n::width) : Ref();
    Ref height = width ? attr(box.get(), n::height) : Ref();
    return height && new_page.with_keywords(kw_width_height, at, width.get(), height.get());
}

}  // namespace

int make_whole_tuples() noexcept {
    return once(kw_width_height, [] { return tuple(S(n::width), S(n::height)); }) ? 0 : -1;
}

bool make_whole(PyObject* doc) noexcept {
    Ref repaired = attr(doc, n::is_repaired);
    if (!repaired) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        return true;
    }
    int is = truth(repaired.get());
    if (is <= 0) return is == 0;
    Ref missing = pages_beyond(doc);
    if (!missing) return false;
    Py_ssize_t count = PyList_GET_SIZE(missing.get());
    if (count == 0) return true;
    Ref replaced = Ref::steal(PyList_New(0));
    if (!replaced) return false;
    for (Py_ssize_t before = 0; before < count; ++before) {
        // Owned before the addition, which for anything but an int could run Python code.
        Ref k = Ref::borrow(PyList_GET_ITEM(missing.get(), before));
        Ref shift = Ref::steal(PyLong_FromSsize_t(before));
        Ref at = shift ? Ref::steal(PyNumber_Add(k.get(), shift.get())) : Ref();
        if (!at || !empty_page_before(doc, at.get())) return false;
        Ref moved = Ref::steal(PyNumber_Add(at.get(), g.one));
        if (!moved || PyList_Append(replaced.get(), moved.get()) < 0) return false;
    }
    return bool(call_method(doc, n::delete_pages, replaced.get()));
}

}  // namespace pdfm::stamping
