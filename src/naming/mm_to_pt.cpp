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
    PyObject* points = PyNumber_Multiply(args[0], g.pt_per_mm);
    return points ? points : fail(fn, at::multiply);
}

}  // namespace pdfm::naming
