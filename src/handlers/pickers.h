// The PDF and folder picker handlers: their definitions beside their
// bodies' declarations.
#pragma once

#include "frame/define.h"

namespace pdfm::handlers {

PyObject* select_pdf(PyObject* e, PyObject* pdf_field) noexcept;

inline constexpr auto select_pdf_def = define<select_pdf>({
    .name = "select_pdf",
    .lines = {36, 40},
    .doc = "PDFを選択したとき、パスを入力欄にセット",
    .params = {"e", "pdf_field"},
});

PyObject* select_directory(PyObject* e, PyObject* save_field) noexcept;

inline constexpr auto select_directory_def = define<select_directory>({
    .name = "select_directory",
    .lines = {42, 46},
    .doc = "directoryを選択したとき、パスを入力欄にセット",
    .params = {"e", "save_field"},
});

}  // namespace pdfm::handlers
