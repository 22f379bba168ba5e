// The aspect-ratio keeper: recomputes the other size field from the edited
// one and the ratio of the last picked image. A text that is not a number
// is dropped silently; both fields are refreshed either way.
#include "frame/ops.h"
#include "frame/traceback.h"
#include "frame/ui.h"
#include "aspect.h"
#include "handlers.h"

namespace pdfm::handlers {

namespace {

constexpr const auto& def = update_image_size_def;
using Line = LineIn<update_image_size>;
using Outcome = OutcomeIn<update_image_size>;

// One branch of the keeper: which field was edited, and its steps' lines.
struct Branch {
    bool width_edited;  // the branch is taken when is_width has this truth
    Line test, convert, write;
};

namespace at {
constexpr Branch width = {.width_edited = true, .test = def.line(69), .convert = def.line(70), .write = def.line(71)};
constexpr Branch height = {.width_edited = false, .test = def.line(72), .convert = def.line(73), .write = def.line(74)};
constexpr Line refresh_width = def.line(78);
constexpr Line refresh_height = def.line(79);
}  // namespace at

// The truth of is_width and of the edited field's text, as the branch test
// takes them: -1 on failure.
int branch_taken(PyObject* is_width, const Branch& b, PyObject* edited) noexcept {
    int flag = truth(is_width);
    if (flag < 0) return -1;
    if (flag != static_cast<int>(b.width_edited)) return 0;
    Ref text = attr(edited, n::value);
    return text ? truth(text.get()) : -1;
}

// other.value = str(round(float(edited.value) <op> original_ratio, 2)),
// dividing for an edited width and multiplying for a height.
Outcome recompute(PyObject* edited, PyObject* other, const Branch& b) noexcept {
    Ref text = attr(edited, n::value);
    Ref mm = text ? Ref::steal(PyNumber_Float(text.get())) : Ref();
    if (!mm) return b.convert;
    Ref ratio = global(n::original_ratio);
    if (!ratio) return b.write;
    Ref result = Ref::steal(b.width_edited ? PyNumber_TrueDivide(mm.get(), ratio.get())
                                           : PyNumber_Multiply(mm.get(), ratio.get()));
    Ref rounded = result ? call(g.round, result.get(), numbers.two) : Ref();
    Ref shown = rounded ? Ref::steal(PyObject_Str(rounded.get())) : Ref();
    return shown && set_attr(other, n::value, shown.get()) ? completed : Outcome(b.write);
}

// The protected region: completed when it ran or a ValueError was
// discarded.
Outcome keep_ratio(PyObject* is_width, PyObject* width_field, PyObject* height_field) noexcept {
    Outcome step = at::width.test;
    int width = branch_taken(is_width, at::width, width_field);
    if (width > 0) {
        step = recompute(width_field, height_field, at::width);
        if (!step) return completed;
    } else if (width == 0) {
        step = at::height.test;
        int height = branch_taken(is_width, at::height, height_field);
        if (height == 0) return completed;
        if (height > 0) {
            step = recompute(height_field, width_field, at::height);
            if (!step) return completed;
        }
    }
    if (PyErr_ExceptionMatches(g.ValueError)) {
        PyErr_Clear();
        return completed;
    }
    return step;
}

}  // namespace

// The event is not read.
PyObject* update_image_size(PyObject*, PyObject* is_width, PyObject* image_width, PyObject* image_height) noexcept {
    if (Outcome step = keep_ratio(is_width, image_width, image_height)) return fail(def, *step);
    if (!refresh(image_width)) return fail(def, at::refresh_width);
    if (!refresh(image_height)) return fail(def, at::refresh_height);
    Py_RETURN_NONE;
}

}  // namespace pdfm::handlers
