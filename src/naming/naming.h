// Unit conversion and the collision-free output name: their strings, and
// the part they register with the pool. Each function's definition is in
// the header named for it.
#pragma once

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

extern const Part part;

}  // namespace pdfm::naming
