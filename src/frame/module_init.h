// The module's own initialisation as a definition of its own: its traceback
// entries are named "init pdf_module", at the line of the failing
// module-level statement.
#pragma once

#include "callable.h"

namespace pdfm {

namespace module_init {
inline PyObject* entries[9] = {};
inline constexpr FuncDef def = {
    .name = "<module>",
    .tb_name = "init pdf_module",
    .doc = nullptr,
    .strings = {nullptr, nullptr, 0},
    .nparams = 0,
    .nvars = 0,
    .first_line = 1,
    .last_line = 9,  // the statements before the first function
    .body = nullptr,
    .code = nullptr,
    .entries = entries,
};
}  // namespace module_init

// A line of the module-level statements.
consteval Line module_line(int number) { return module_init::def.line(number); }

}  // namespace pdfm
