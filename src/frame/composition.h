// What the composition root (src/catalog.cpp) gives the frame: the
// module's functions, the features' parts for the pool, and the module-level
// statements that bind the libraries and the state, with the rules that the
// compiler checks of them. The frame declares them here and never includes
// a feature's header.
#pragma once

#include <cstddef>
#include <span>

#include "callable.h"
#include "module_init.h"
#include "strings.h"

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

// The rules of the catalogue, for the composition root's compile-time
// checks; each holds or not for the lists it is given.

// Every function lies within the module's lines.
consteval bool within_the_module(std::span<const FuncDef* const> functions) {
    for (const FuncDef* def : functions)
        if (def->first_line < module_init::def.first_line || def->last_line > module_init::def.last_line)
            return false;
    return true;
}

// The functions follow each other in the order of their lines, none sharing a line with another.
consteval bool in_line_order(std::span<const FuncDef* const> functions) {
    for (std::size_t k = 1; k < functions.size(); ++k)
        if (functions[k - 1]->last_line >= functions[k]->first_line) return false;
    return true;
}

// The first function comes after the last module-level statement.
consteval bool after_the_statements(std::span<const FuncDef* const> functions, std::span<const Statement> statements) {
    return functions.empty() || statements.empty() || functions.front()->first_line > statements.back().line.number;
}

// Each function that calls make lies inside the one that makes it, which is one of `makers`. Makers
// are told by their lines, which no two share: not every build (AddressSanitizer's) can compare
// addresses while compiling.
consteval bool inside_their_makers(std::span<const FuncDef* const> made, std::span<const FuncDef* const> makers) {
    for (const FuncDef* def : made) {
        const FuncDef* maker = def->made_by;
        bool known = false;
        for (const FuncDef* candidate : makers)
            known = known || (candidate->first_line == maker->first_line && candidate->last_line == maker->last_line);
        if (!known || def->first_line <= maker->first_line || def->last_line > maker->last_line) return false;
    }
    return true;
}

}  // namespace pdfm
