// Millimetres to points: the function's definition beside its body's
// declaration.
#pragma once

#include "frame/define.h"

namespace pdfm::naming {

PyObject* mm_to_pt(PyObject* mm) noexcept;

inline constexpr auto mm_to_pt_def = define<mm_to_pt>({
    .name = "mm_to_pt",
    .lines = {49, 51},
    .doc = "ミリメートルをポイント（pt）に変換",
    .params = {"mm"},
});

}  // namespace pdfm::naming
