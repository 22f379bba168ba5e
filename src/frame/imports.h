// Imports of the libraries that the module works with.
#pragma once

#include "ref.h"
#include "strings.h"

namespace pdfm {

// An absolute import of a plain name, taken from the module registry unless
// the module found there is still initialising.
Ref import_plain(Id name) noexcept;

// from <package> import <name>, falling back on the registry entry
// "<package>.<name>" when the package has no such attribute.
Ref import_from(Id package, Id name) noexcept;

}  // namespace pdfm
