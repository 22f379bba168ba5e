// The notice dialog: the function's definition beside its body's
// declaration.
#pragma once

#include "frame/define.h"

namespace pdfm::dialogs {

PyObject* show_dialog(PyObject* page, PyObject* message) noexcept;

inline constexpr auto show_dialog_def = define<show_dialog>({
    .name = "show_dialog",
    .lines = {82, 87},
    .doc = "エラーダイアログを表示する共通関数",
    .params = {"page", "message"},
    .locals = {"dlg"},
});

}  // namespace pdfm::dialogs
