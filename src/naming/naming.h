// Unit conversion and the collision-free output name: their definitions,
// their strings and the number they share with no one.
#pragma once

#include "frame/callable.h"
#include "frame/composition.h"
#include "frame/names.h"

namespace pdfm::naming {

#define PDFM_NAMING_STRINGS(ID, NAMED, TEXT) \
    ID(os)                                    \
    ID(path)                                  \
    ID(join)                                  \
    ID(exists)                                \
    TEXT(underscore, "_")                     \
    TEXT(dot_pdf, ".pdf")
PDFM_FEATURE_STRINGS(PDFM_NAMING_STRINGS)
#undef PDFM_NAMING_STRINGS

namespace mm_to_pt {
#define PDFM_PARAMS(X) X(mm)
PDFM_FUNCTION(mm_to_pt, 49, 51, "ミリメートルをポイント（pt）に変換", PDFM_PARAMS, PDFM_NO_LOCALS)
#undef PDFM_PARAMS
}  // namespace mm_to_pt

namespace get_unique_filename {
#define PDFM_PARAMS(X) X(directory) X(base_name)
#define PDFM_LOCALS(X) X(base_path) X(i)
PDFM_FUNCTION(get_unique_filename, 54, 62, "既存の output.pdf がある場合、連番をつけて保存", PDFM_PARAMS, PDFM_LOCALS)
#undef PDFM_PARAMS
#undef PDFM_LOCALS
}  // namespace get_unique_filename

extern const Part part;

}  // namespace pdfm::naming
