// The form's input handlers, the three pickers and the aspect-ratio keeper:
// their definitions, their strings and the image-size state they share.
#pragma once

#include "frame/callable.h"
#include "frame/composition.h"
#include "frame/names.h"

namespace pdfm::handlers {

#define PDFM_HANDLERS_STRINGS(ID, NAMED, TEXT) \
    ID(PIL)                                    \
    ID(Image)                                  \
    ID(original_width)                         \
    ID(original_height)                        \
    ID(original_ratio)                         \
    ID(files)                                  \
    ID(path)                                   \
    ID(value)                                  \
    NAMED(dunder_enter, "__enter__")           \
    NAMED(dunder_exit, "__exit__")             \
    ID(size)                                   \
    ID(info)                                   \
    ID(get)                                    \
    TEXT(dpi_key, "dpi")
PDFM_FEATURE_STRINGS(PDFM_HANDLERS_STRINGS)
#undef PDFM_HANDLERS_STRINGS

namespace select_image {
#define PDFM_PARAMS(X) X(e) X(image_field) X(width_field) X(height_field)
#define PDFM_LOCALS(X) X(image_path) X(img) X(dpi) X(width_mm) X(height_mm)
PDFM_FUNCTION(select_image, 11, 33, "画像を選択したとき、パスを入力欄にセットし、画像サイズ・DPIを取得して入力",
              PDFM_PARAMS, PDFM_LOCALS)
#undef PDFM_PARAMS
#undef PDFM_LOCALS
}  // namespace select_image

namespace select_pdf {
#define PDFM_PARAMS(X) X(e) X(pdf_field)
PDFM_FUNCTION(select_pdf, 36, 40, "PDFを選択したとき、パスを入力欄にセット", PDFM_PARAMS, PDFM_NO_LOCALS)
#undef PDFM_PARAMS
}  // namespace select_pdf

namespace select_directory {
#define PDFM_PARAMS(X) X(e) X(save_field)
PDFM_FUNCTION(select_directory, 42, 46, "directoryを選択したとき、パスを入力欄にセット", PDFM_PARAMS, PDFM_NO_LOCALS)
#undef PDFM_PARAMS
}  // namespace select_directory

namespace update_image_size {
#define PDFM_PARAMS(X) X(e) X(is_width) X(image_width) X(image_height)
#define PDFM_LOCALS(X) X(width_mm) X(height_mm)
PDFM_FUNCTION(update_image_size, 65, 79, "幅または高さの変更時にアスペクト比を維持", PDFM_PARAMS, PDFM_LOCALS)
#undef PDFM_PARAMS
#undef PDFM_LOCALS
}  // namespace update_image_size

// The numbers both handlers that write sizes use.
struct Numbers {
    PyObject* mm_per_inch = nullptr;  // 25.4
    PyObject* two = nullptr;          // 2, decimal places for round
    PyObject* seventy_two = nullptr;  // 72
    PyObject* default_dpi = nullptr;  // (72, 72)
    PyObject* dpi_lookup = nullptr;   // ("dpi", (72, 72))
    PyObject* exit_clean = nullptr;   // (None, None, None)
};
extern Numbers numbers;

extern const Part part;

}  // namespace pdfm::handlers
