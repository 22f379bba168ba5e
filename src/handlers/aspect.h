// The aspect-ratio keeper: the function's definition beside its body's
// declaration.
#pragma once

#include "frame/define.h"

namespace pdfm::handlers {

PyObject* update_image_size(PyObject* e, PyObject* is_width, PyObject* image_width, PyObject* image_height) noexcept;

inline constexpr auto update_image_size_def = define<update_image_size>({
    .name = "update_image_size",
    .lines = {65, 79},
    .doc = "幅または高さの変更時にアスペクト比を維持",
    .params = {"e", "is_width", "image_width", "image_height"},
    .locals = {"width_mm", "height_mm"},
});

}  // namespace pdfm::handlers
