// The record that the exit confirmation's two handlers share: it holds the
// page, never NULL (None once the collector has cleared it).
#pragma once

#include "frame/callable.h"
#include "frame/ref.h"

namespace pdfm::dialogs {

// A new record holding page; empty with the exception set on failure.
Ref record_new(PyObject* page) noexcept;

// The page of the handler's record, owned; None for a handler that the
// collector has cleared of its record.
Ref record_page(Func* handler) noexcept;

}  // namespace pdfm::dialogs
