// The exit confirmation: the function's definition beside its body's
// declaration. The two answers that each of its calls makes are in
// exit_answers.h.
#pragma once

#include "frame/define.h"

namespace pdfm::dialogs {

PyObject* confirm_exit(PyObject* page) noexcept;

inline constexpr auto confirm_exit_def = define<confirm_exit>({
    .name = "confirm_exit",
    .lines = {89, 110},
    .doc = "アプリ終了の確認ダイアログを表示",
    .params = {"page"},
    .locals = {"on_yes", "on_no", "dlg"},
});

}  // namespace pdfm::dialogs
