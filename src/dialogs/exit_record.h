// The record that the exit confirmation's two handlers share: it holds the
// page, never NULL (None once the collector has cleared it).
#pragma once

#include "frame/callable.h"
#include "frame/ref.h"

namespace pdfm::dialogs {

// A new record holding page; empty with the exception set on failure.
Ref record_new(PyObject* page) noexcept;

// The handler's record, owned; empty for a handler that the collector has
// cleared of its record.
Ref handler_record(Func* handler) noexcept;

// The record's page, owned; None without a record.
Ref record_page(PyObject* record) noexcept;

// Makes the record type ready; 0 or -1.
int exit_record_type_ready() noexcept;

}  // namespace pdfm::dialogs
