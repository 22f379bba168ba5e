// The failure exit: one helper that adds a traceback entry for a function
// and a source line to the pending exception and returns failure, leaving
// the exception object itself as it was raised.
#pragma once

#include <Python.h>

#include <cstddef>

#include "record.h"
#include "ref.h"

namespace pdfm {

// Adds the entry for fn at line and returns nullptr, for bodies.
[[gnu::cold]] std::nullptr_t fail(Fn fn, int line) noexcept;

// The same for code that reports failure as -1.
[[gnu::cold]] int fail_status(Fn fn, int line) noexcept;

// Adds the entry for fn at line and takes the pending exception, for a
// handler of the body: as the host does for an exception it catches, so
// that the handler (and an __exit__) sees the failed step's entry.
[[gnu::cold]] Ref catch_at(Fn fn, int line) noexcept;

}  // namespace pdfm
