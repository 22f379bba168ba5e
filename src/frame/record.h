// The process-wide module record: the adopted module, its namespace, the
// builtins module, the constant pool, the cached builtins and the code
// objects. It is filled once by the execute slot and never released.
#pragma once

#include <Python.h>

#include <cstdint>

namespace pdfm {

// Indices of the identifiers and texts of names.def.
namespace n {
enum : unsigned {
#define PDFM_ID(cname, text) cname,
#define PDFM_TEXT(cname, text) cname,
#include "names.def"
#undef PDFM_ID
#undef PDFM_TEXT
    count
};
}  // namespace n

// Every callable of the module, plus the module's own initialisation, which
// has traceback entries of its own.
enum class Fn : unsigned {
    select_image,
    select_pdf,
    select_directory,
    mm_to_pt,
    get_unique_filename,
    update_image_size,
    show_dialog,
    confirm_exit,
    on_yes,
    on_no,
    process_pdf,
    init,
    count
};
constexpr unsigned fn_count = static_cast<unsigned>(Fn::count);

struct Record {
    int64_t interpreter_id = -1;
    PyObject* module = nullptr;
    PyObject* ns = nullptr;
    PyObject* builtins = nullptr;

    PyObject* str[n::count] = {};

    // Numbers and tuples.
    PyObject* mm_per_inch = nullptr;       // 25.4
    PyObject* pt_per_mm = nullptr;         // 2.834
    PyObject* zero = nullptr;              // 0, the index of the first item
    PyObject* one = nullptr;               // 1
    PyObject* two = nullptr;               // 2, decimal places for round
    PyObject* seventy_two = nullptr;       // 72
    PyObject* default_dpi = nullptr;       // (72, 72)
    PyObject* dpi_lookup = nullptr;        // ("dpi", (72, 72))
    PyObject* exit_clean = nullptr;        // (None, None, None)
    PyObject* yes_args = nullptr;          // ("はい",)
    PyObject* no_args = nullptr;           // ("いいえ",)
    // Keyword-name tuples of the vector calls that pass keywords.
    PyObject* kw_title = nullptr;          // ("title",)
    PyObject* kw_title_actions = nullptr;  // ("title", "actions")
    PyObject* kw_on_click = nullptr;       // ("on_click",)
    PyObject* kw_filename = nullptr;       // ("filename",)
    PyObject* kw_filename_rotate = nullptr;  // ("filename", "rotate")

    // Builtins fixed at initialisation.
    PyObject* round = nullptr;
    PyObject* ValueError = nullptr;
    PyObject* range = nullptr;
    PyObject* print = nullptr;

    // Introspection code objects, one per callable.
    PyObject* code[fn_count] = {};
};

extern Record g;

inline PyObject* S(unsigned name) noexcept { return g.str[name]; }

// The file name that code objects and traceback entries carry.
inline constexpr const char* source_file = "pdf_module.py";

}  // namespace pdfm
