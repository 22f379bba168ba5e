// The form's input handlers, the three pickers and the aspect-ratio keeper:
// their strings, the numbers and the image-size state they share, and the
// part they register with the pool. Each function's definition is in the
// header named for it.
#pragma once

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
