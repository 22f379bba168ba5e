// What the composition root (src/catalog.cpp) gives the frame: the
// module's functions, the features' parts for the pool, and the module-level
// statements that bind the libraries and the state. The frame declares them
// here and never includes a feature's header.
#pragma once

#include <span>

#include "callable.h"
#include "module_init.h"

namespace pdfm {

// What a feature registers with the pool, beside its functions. Every hook
// returns 0, or -1 with the exception set; any of them may be nullptr.
struct Part {
    const StringTable* strings;
    int (*make_numbers)() noexcept;  // with the module's numbers
    int (*make_tuples)() noexcept;   // with the module's tuples
    int (*types_ready)() noexcept;   // the feature's own types
};

// One module-level statement before the functions: an import bound to a
// name, or a name bound to None.
struct Statement {
    enum Kind { import_module, import_from, none } kind;
    Id name;    // what the statement binds
    Id module;  // what it imports; for import_from the package
    module_init::Line line;
};

// The module functions, in the order the module binds them.
std::span<const FuncDef* const> published_functions() noexcept;

// The functions that calls make (the exit answers).
std::span<const FuncDef* const> made_functions() noexcept;

std::span<const Part* const> parts() noexcept;

std::span<const Statement> module_statements() noexcept;

}  // namespace pdfm
