// Millimetres to points with the module's own factor, 2.834.
#include "frame/traceback.h"
#include "naming.h"

namespace pdfm::naming {

namespace {

constexpr Fn fn = Fn::mm_to_pt;

namespace at {
constexpr int multiply = 51;
}  // namespace at

}  // namespace

PyObject* mm_to_pt(Func*, PyObject* const* args) noexcept {
    PyObject* mm = args[0];
    // An exact float is multiplied as the interpreter's own specialised
    // float multiply does it, with the same result; everything else goes
    // through the number protocol, its own __mul__ first.
    PyObject* points = PyFloat_CheckExact(mm)
                           ? PyFloat_FromDouble(PyFloat_AS_DOUBLE(mm) * PyFloat_AS_DOUBLE(g.pt_per_mm))
                           : PyNumber_Multiply(mm, g.pt_per_mm);
    return points ? points : fail(fn, at::multiply);
}

}  // namespace pdfm::naming
