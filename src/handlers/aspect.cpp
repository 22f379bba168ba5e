// The aspect-ratio keeper: recomputes the other size field from the edited
// one and the ratio of the last picked image. A text that is not a number
// is dropped silently; both fields are refreshed either way.
#include "../frame/ops.h"
#include "../frame/traceback.h"
#include "../frame/ui.h"
#include "handlers.h"

namespace pdfm::handlers {

namespace {

constexpr Fn fn = Fn::update_image_size;

// The truth of is_width and of the edited field's text, as the branch test
// takes them: -1 on failure.
int branch_taken(PyObject* is_width, bool width_branch, PyObject* field) noexcept {
    int flag = truth(is_width);
    if (flag < 0) return -1;
    if (flag != static_cast<int>(width_branch)) return 0;
    Ref text = attr(field, n::value);
    return text ? truth(text.get()) : -1;
}

// target.value = str(round(float(source.value) <op> original_ratio, 2)).
bool recompute(PyObject* source, PyObject* target, bool divide, int convert_line, int write_line,
               int* line) noexcept {
    *line = convert_line;
    Ref text = attr(source, n::value);
    Ref mm = text ? Ref::steal(PyNumber_Float(text.get())) : Ref();
    if (!mm) return false;
    *line = write_line;
    Ref ratio = global(n::original_ratio);
    if (!ratio) return false;
    Ref other = Ref::steal(divide ? PyNumber_TrueDivide(mm.get(), ratio.get())
                                  : PyNumber_Multiply(mm.get(), ratio.get()));
    Ref rounded = other ? call(g.round, other.get(), g.two) : Ref();
    Ref shown = rounded ? Ref::steal(PyObject_Str(rounded.get())) : Ref();
    return shown && set_attr(target, n::value, shown.get());
}

// The protected region: 1 done, 0 on a discarded ValueError, -1 failed with
// *line set.
int keep_ratio(PyObject* is_width, PyObject* width_field, PyObject* height_field, int* line) noexcept {
    *line = 69;
    int width = branch_taken(is_width, true, width_field);
    if (width > 0) {
        if (recompute(width_field, height_field, true, 70, 71, line)) return 1;
    } else if (width == 0) {
        *line = 72;
        int height = branch_taken(is_width, false, height_field);
        if (height == 0) return 1;
        if (height > 0 && recompute(height_field, width_field, false, 73, 74, line)) return 1;
    }
    if (PyErr_ExceptionMatches(g.ValueError)) {
        PyErr_Clear();
        return 0;
    }
    return -1;
}

}  // namespace

PyObject* update_image_size(Func*, PyObject* const* args) noexcept {
    PyObject* is_width = args[1];
    PyObject* image_width = args[2];
    PyObject* image_height = args[3];

    int line;
    if (keep_ratio(is_width, image_width, image_height, &line) < 0) return fail(fn, line);
    if (!refresh(image_width)) return fail(fn, 78);
    if (!refresh(image_height)) return fail(fn, 79);
    Py_RETURN_NONE;
}

}  // namespace pdfm::handlers
