// The failure exit: one helper that adds a traceback entry for a function
// and one of its lines to the pending exception and returns failure,
// leaving the exception object itself as it was raised.
#pragma once

#include <Python.h>

#include <cstddef>

#include "callable.h"
#include "ref.h"

namespace pdfm {

// Adds the entry for def at line and returns nullptr, for bodies.
[[gnu::cold]] std::nullptr_t fail(const FuncDef& def, Line line) noexcept;

// The same for code that reports failure as -1.
[[gnu::cold]] int fail_status(const FuncDef& def, Line line) noexcept;

// Adds the entry for def at line and takes the pending exception, for a
// handler of the body: as the host does for an exception it catches, so
// that the handler (and an __exit__) sees the failed step's entry.
[[gnu::cold]] Ref catch_at(const FuncDef& def, Line line) noexcept;

}  // namespace pdfm
