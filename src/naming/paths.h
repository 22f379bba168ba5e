// The output names as the module spells them, shared by the search for a
// free name and by the claim of one: os.path.join read afresh from the
// module's os at each use, and the numbered variant of a base name.
#pragma once

#include "frame/ref.h"
#include "naming.h"

namespace pdfm::naming {

// os.path.<name>, read afresh.
Ref os_path_function(Id name) noexcept;

// join(directory, "<base_name>_<i>.pdf")
Ref numbered_path(PyObject* join, PyObject* directory, PyObject* base_name, PyObject* i) noexcept;

}  // namespace pdfm::naming
