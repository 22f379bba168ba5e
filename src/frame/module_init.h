// The module's own initialisation as a definition of its own: its traceback
// entries are named "init pdf_module", at the line of the failing
// module-level statement, a function's definition line among them. Its
// lines are the module's, those of the plain-Python twin (twin/twins.py);
// the composition root checks that every function lies within them.
#pragma once

#include "callable.h"

namespace pdfm {

namespace module_init {
struct tag;
using Line = LineOf<tag>;
inline Made made{};

consteval DefOf<tag> make_def() {
    DefOf<tag> def{};
    def.name = "<module>";
    def.entry_name = "init pdf_module";
    def.first_line = 1;
    def.last_line = 161;  // the module's last line
    def.made = &made;
    return def;
}
inline constexpr DefOf<tag> def = make_def();

// The line of the statement that defines a function, which lies within the
// module's lines (the composition root checks that at compile time).
inline Line defining(const FuncDef& function) noexcept { return Line{function.first_line}; }
}  // namespace module_init

// A line of the module-level statements.
consteval module_init::Line module_line(int number) { return module_init::def.line(number); }

}  // namespace pdfm
