// The image picker handler: the function's definition beside its body's
// declaration.
#pragma once

#include "frame/define.h"

namespace pdfm::handlers {

PyObject* select_image(PyObject* e, PyObject* image_field, PyObject* width_field, PyObject* height_field) noexcept;

inline constexpr auto select_image_def = define<select_image>({
    .name = "select_image",
    .lines = {11, 33},
    .doc = "画像を選択したとき、パスを入力欄にセットし、画像サイズ・DPIを取得して入力",
    .params = {"e", "image_field", "width_field", "height_field"},
    .locals = {"image_path", "img", "dpi", "width_mm", "height_mm"},
});

}  // namespace pdfm::handlers
