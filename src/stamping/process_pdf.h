// The image stamping run: the function's definition beside its body's
// declaration.
#pragma once

#include "frame/define.h"

namespace pdfm::stamping {

// Ties the stamping run's Python-facing definition to its C++ body, so that the name, parameters
// and reported lines are kept next to the signature they describe.
PyObject* process_pdf(PyObject* pdf_path, PyObject* image_path, PyObject* save_path, PyObject* x_mm, PyObject* y_mm,
                      PyObject* width_mm, PyObject* height_mm, PyObject* target_pages, PyObject* page_interval,
                      PyObject* page) noexcept;

// params follows the order of the body's ten arguments; adding or moving one means changing both.
inline constexpr auto process_pdf_def = define<process_pdf>({
    .name = "process_pdf",
    .lines = {113, 161},
    .doc = "指定したPDFに画像を挿入",
    .params = {"pdf_path", "image_path", "save_path", "x_mm", "y_mm", "width_mm", "height_mm", "target_pages",
               "page_interval", "page"},
    .locals = {"doc", "total_pages", "x", "y", "width", "height", "pages_to_insert", "interval", "page_num",
               "pdf_page", "rect", "e", "directory", "base_name", "unique_filename", "p"},
});

}  // namespace pdfm::stamping
