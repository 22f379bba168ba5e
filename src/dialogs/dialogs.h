// The notice dialog and the exit confirmation with its two answers: their
// definitions, their strings and tuples.
#pragma once

#include "frame/callable.h"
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

namespace show_dialog {
#define PDFM_PARAMS(X) X(page) X(message)
#define PDFM_LOCALS(X) X(dlg)
PDFM_FUNCTION(show_dialog, 82, 87, "エラーダイアログを表示する共通関数", PDFM_PARAMS, PDFM_LOCALS)
#undef PDFM_PARAMS
#undef PDFM_LOCALS
}  // namespace show_dialog

namespace confirm_exit {
#define PDFM_PARAMS(X) X(page)
#define PDFM_LOCALS(X) X(on_yes) X(on_no) X(dlg)
PDFM_FUNCTION(confirm_exit, 89, 110, "アプリ終了の確認ダイアログを表示", PDFM_PARAMS, PDFM_LOCALS)
#undef PDFM_PARAMS
#undef PDFM_LOCALS
}  // namespace confirm_exit

namespace on_yes {
#define PDFM_PARAMS(X) X(e)
PDFM_NESTED_FUNCTION(confirm_exit, on_yes, 91, 94, nullptr, PDFM_PARAMS, PDFM_NO_LOCALS)
#undef PDFM_PARAMS
}  // namespace on_yes

namespace on_no {
#define PDFM_PARAMS(X) X(e)
PDFM_NESTED_FUNCTION(confirm_exit, on_no, 96, 98, nullptr, PDFM_PARAMS, PDFM_NO_LOCALS)
#undef PDFM_PARAMS
}  // namespace on_no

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
