// The first free numbered variant of an output name: the function's
// definition beside its body's declaration.
#pragma once

#include "frame/define.h"

namespace pdfm::naming {

PyObject* get_unique_filename(PyObject* directory, PyObject* base_name) noexcept;

inline constexpr auto get_unique_filename_def = define<get_unique_filename>({
    .name = "get_unique_filename",
    .lines = {54, 62},
    .doc = "既存の output.pdf がある場合、連番をつけて保存",
    .params = {"directory", "base_name"},
    .locals = {"base_path", "i"},
});

}  // namespace pdfm::naming
