// Millimetres to points with the module's own factor, 2.834.
#include "frame/pool.h"
#include "frame/traceback.h"
#include "mm_to_pt.h"
#include "naming.h"

namespace pdfm::naming {

namespace {

PyObject* pt_per_mm = nullptr;  // 2.834

int make_numbers() noexcept {
    return once(pt_per_mm, [] { return PyFloat_FromDouble(2.834); }) ? 0 : -1;
}

constexpr const auto& def = mm_to_pt_def;
using Line = LineIn<mm_to_pt>;

namespace at {
constexpr Line multiply = def.line(51);
}  // namespace at

}  // namespace

const Part part = {.strings = &strings, .make_numbers = make_numbers, .make_tuples = nullptr, .types_ready = nullptr};

PyObject* mm_to_pt(PyObject* mm) noexcept {
    // An exact float is multiplied as the interpreter's own specialised
    // float multiply does it, with the same result; everything else goes
    // through the number protocol, its own __mul__ first.
    PyObject* points = PyFloat_CheckExact(mm)
                           ? PyFloat_FromDouble(PyFloat_AS_DOUBLE(mm) * PyFloat_AS_DOUBLE(pt_per_mm))
                           : PyNumber_Multiply(mm, pt_per_mm);
    return points ? points : fail(def, at::multiply);
}

}  // namespace pdfm::naming
