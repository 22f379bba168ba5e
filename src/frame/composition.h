// What the composition root (src/catalog.cpp) gives the frame: the table of
// the module's callables and the features' own types. The frame declares
// them here and never includes a feature's header.
#pragma once

#include <span>

#include "callable.h"

namespace pdfm {

// The row of fn; every Fn but init has one.
const FuncDef& func_def(Fn fn) noexcept;

// The module functions, in the order the module binds them.
std::span<const Fn> published_functions() noexcept;

// Makes the features' own types ready; 0 or -1 with the exception set.
int feature_types_ready() noexcept;

}  // namespace pdfm
