// A blank static type object whose slots are filled in when it is made
// ready. The host's header macro initialises only the object head.
#pragma once

#include <Python.h>

namespace pdfm {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
inline PyTypeObject blank_type() noexcept { return {PyVarObject_HEAD_INIT(nullptr, 0)}; }
#pragma GCC diagnostic pop

}  // namespace pdfm
