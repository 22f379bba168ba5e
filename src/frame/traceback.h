// The failure exit: one helper that adds a traceback entry for a function
// and one of its lines to the pending exception and returns failure,
// leaving the exception object itself as it was raised.
#pragma once

#include <Python.h>

#include <cstddef>

#include "callable.h"
#include "ref.h"

namespace pdfm {

namespace detail {
// Adds the entry for def at the line numbered `line`, one of def's own.
[[gnu::cold]] void add_entry(const FuncDef& def, int line) noexcept;
}  // namespace detail

// Adds the entry for def at line and returns nullptr, for bodies.
template <typename Tag>
inline std::nullptr_t fail(const DefOf<Tag>& def, LineOf<Tag> line) noexcept {
    detail::add_entry(def, line.number);
    return nullptr;
}

// The same for code that reports failure as -1.
template <typename Tag>
inline int fail_status(const DefOf<Tag>& def, LineOf<Tag> line) noexcept {
    detail::add_entry(def, line.number);
    return -1;
}

// Adds the entry for def at line and takes the pending exception, for a
// handler of the body: as the host does for an exception it catches, so
// that the handler (and an __exit__) sees the failed step's entry.
template <typename Tag>
inline Ref catch_at(const DefOf<Tag>& def, LineOf<Tag> line) noexcept {
    detail::add_entry(def, line.number);
    return Ref::steal(PyErr_GetRaisedException());
}

// Adds the entry for a binding failure, at def's definition line, and
// returns nullptr.
[[gnu::cold]] std::nullptr_t fail_binding(const FuncDef& def) noexcept;

}  // namespace pdfm
