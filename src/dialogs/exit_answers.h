// The exit confirmation's two answers, made by each call of confirm_exit:
// their definitions beside their bodies' declarations. Each body takes its
// own function object first, to reach the record that holds the page.
#pragma once

#include "exit_confirm.h"
#include "frame/define.h"

namespace pdfm::dialogs {

PyObject* on_yes(Func* self, PyObject* e) noexcept;

inline constexpr auto on_yes_def = define<on_yes>({
    .name = "on_yes",
    .made_by = &confirm_exit_def,
    .lines = {91, 94},
    .params = {"e"},
});

PyObject* on_no(Func* self, PyObject* e) noexcept;

inline constexpr auto on_no_def = define<on_no>({
    .name = "on_no",
    .made_by = &confirm_exit_def,
    .lines = {96, 98},
    .params = {"e"},
});

}  // namespace pdfm::dialogs
