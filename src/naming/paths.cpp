// os.path's functions by their name at the moment of use, and the numbered
// candidate names of an output.
#include "paths.h"

#include "frame/ops.h"

namespace pdfm::naming {

Ref os_path_function(Id name) noexcept {
    Ref os = global(n::os);
    if (!os) return os;
    Ref path = attr(os.get(), n::path);
    if (!path) return path;
    return attr(path.get(), name);
}

Ref numbered_path(PyObject* join, PyObject* directory, PyObject* base_name, PyObject* i) noexcept {
    Ref candidate = join_texts(base_name, S(n::underscore), i, S(n::dot_pdf));
    if (!candidate) return candidate;
    return call(join, directory, candidate.get());
}

}  // namespace pdfm::naming
