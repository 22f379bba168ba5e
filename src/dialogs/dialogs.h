// The notice dialog and the exit confirmation with its two answers: their
// strings and tuples, and the part they register with the pool. Each
// function's definition is in the header named for it.
#pragma once

#include "frame/composition.h"
#include "frame/names.h"

namespace pdfm::dialogs {

#define PDFM_DIALOGS_STRINGS(ID, NAMED, TEXT) \
    ID(AlertDialog)                           \
    ID(TextButton)                            \
    ID(title)                                 \
    ID(actions)                               \
    ID(on_click)                              \
    ID(window)                                \
    ID(destroy)                               \
    ID(add_note)                              \
    NAMED(dunder_version, "__version__")      \
    ID(version)                               \
    NAMED(flet_version, "flet.version")       \
    TEXT(exit_question, "アプリを終了しますか？") \
    TEXT(yes, "はい")                          \
    TEXT(no, "いいえ")
PDFM_FEATURE_STRINGS(PDFM_DIALOGS_STRINGS)
#undef PDFM_DIALOGS_STRINGS

// The tuples of the dialogs' calls.
struct Tuples {
    PyObject* yes_args = nullptr;          // ("はい",)
    PyObject* no_args = nullptr;           // ("いいえ",)
    PyObject* kw_title = nullptr;          // ("title",)
    PyObject* kw_title_actions = nullptr;  // ("title", "actions")
    PyObject* kw_on_click = nullptr;       // ("on_click",)
};
extern Tuples tuples;

extern const Part part;

}  // namespace pdfm::dialogs
