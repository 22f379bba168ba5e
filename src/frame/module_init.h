// The module's own initialisation as a definition of its own: its traceback
// entries are named "init pdf_module", at the line of the failing
// module-level statement, a function's definition line among them. Its
// lines are the module's; the composition root checks that every function
// lies within them.
#pragma once

#include "callable.h"

namespace pdfm {

namespace module_init {
inline PyObject* entries[161] = {};
inline constexpr FuncDef def = {
    .name = "<module>",
    .tb_name = "init pdf_module",
    .doc = nullptr,
    .strings = {nullptr, nullptr, 0},
    .nparams = 0,
    .nvars = 0,
    .first_line = 1,
    .last_line = 161,  // the module's last line
    .body = nullptr,
    .code = nullptr,
    .entries = entries,
};
}  // namespace module_init

// A line of the module-level statements.
consteval Line module_line(int number) { return module_init::def.line(number); }

}  // namespace pdfm
