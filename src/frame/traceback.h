// The failure exit: one helper that adds a traceback entry for a function
// and a source line to the pending exception and returns failure, leaving
// the exception object itself as it was raised.
#pragma once

#include <Python.h>

#include <cstddef>

#include "record.h"

namespace pdfm {

// Adds the entry for fn at line and returns nullptr, for bodies.
[[gnu::cold]] std::nullptr_t fail(Fn fn, int line) noexcept;

// The same for code that reports failure as -1.
[[gnu::cold]] int fail_status(Fn fn, int line) noexcept;

}  // namespace pdfm
