// The frame's own strings: the names that the module's initialisation, the
// function type and the UI framework's surface use. Every feature lists
// its own beside its code.
#pragma once

#include "strings.h"

namespace pdfm {

#define PDFM_FRAME_STRINGS(ID, NAMED, TEXT) \
    ID(pdf_module)                          \
    NAMED(dunder_test, "__test__")          \
    NAMED(dunder_spec, "__spec__")          \
    NAMED(initializing, "_initializing")    \
    ID(round)                               \
    ID(ValueError)                          \
    ID(range)                               \
    ID(print)                               \
    ID(flet)                                \
    ID(ft)                                  \
    ID(Text)                                \
    ID(update)                              \
    ID(dialog)                              \
    ID(open)                                \
    ID(close)                               \
    TEXT(dot, ".")                          \
    TEXT(empty, "")
PDFM_STRINGS(PDFM_FRAME_STRINGS)
#undef PDFM_FRAME_STRINGS

}  // namespace pdfm

// The same for a feature, whose n:: also reaches the frame's own strings.
#define PDFM_FEATURE_STRINGS(LIST) \
    namespace n {                  \
    using namespace ::pdfm::n;     \
    }                              \
    PDFM_STRINGS(LIST)
