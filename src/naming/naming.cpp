// Millimetres to points with the module's factor, and the first free
// numbered variant of an output name. Every os lookup happens at the moment
// of use, so a host that replaces the module's os is heard at once.
#include "naming.h"

#include "../frame/ops.h"
#include "../frame/traceback.h"

namespace pdfm::naming {

namespace {

// Turns millimetres into points and finds a free output name, for callers that pass their
// arguments as a bare array. Both functions return a new reference, or the result of fail, which
// is given the function and the step's line. The search tries the plain joined path first and adds
// a number only when that path is taken.
constexpr Fn unique = Fn::get_unique_filename;

// os.path.<name>, read afresh.
Ref os_path_function(unsigned name) noexcept {
    // An empty Ref from any lookup is returned as it stands, so the caller reports the failure
    // under its own step.
    Ref os = global(n::os);
    if (!os) return os;
    Ref path = attr(os.get(), n::path);
    if (!path) return path;
    return attr(path.get(), name);
}

// join(directory, "<base_name>_<i>.pdf")
Ref numbered_path(PyObject* join, PyObject* directory, PyObject* base_name, PyObject* i) noexcept {
    // The base name is kept whole, extension included: output.pdf with 1 gives output.pdf_1.pdf.
    Ref candidate = join_texts(base_name, S(n::underscore), i, S(n::dot_pdf));
    if (!candidate) return candidate;
    return call(join, directory, candidate.get());
}

}  // namespace

PyObject* mm_to_pt(Func*, PyObject* const* args) noexcept {
    PyObject* points = PyNumber_Multiply(args[0], g.pt_per_mm);
    return points ? points : fail(Fn::mm_to_pt, 51);
}

PyObject* get_unique_filename(Func*, PyObject* const* args) noexcept {
    PyObject* directory = args[0];
    PyObject* base_name = args[1];

    Ref join = os_path_function(n::join);
    if (!join) return fail(unique, 56);
    Ref base_path = call(join.get(), directory, base_name);
    if (!base_path) return fail(unique, 56);

    // exists is fetched only after join has been called, so a failed join is reported before
    // exists is looked up.
    Ref exists = os_path_function(n::exists);
    if (!exists) return fail(unique, 57);
    Ref taken = call(exists.get(), base_path.get());
    int is_taken = taken ? truth(taken.get()) : -1;
    if (is_taken < 0) return fail(unique, 57);
    if (!is_taken) return base_path.release();

    // The counter is a Python object stepped by PyNumber_Add, so it has no C range to overflow.
    Ref i = Ref::borrow(g.one);
    for (;;) {
        exists = os_path_function(n::exists);
        if (!exists) return fail(unique, 60);
        join = os_path_function(n::join);
        if (!join) return fail(unique, 60);
        Ref candidate = numbered_path(join.get(), directory, base_name, i.get());
        if (!candidate) return fail(unique, 60);
        taken = call(exists.get(), candidate.get());
        is_taken = taken ? truth(taken.get()) : -1;
        if (is_taken < 0) return fail(unique, 60);
        if (!is_taken) break;
        i = Ref::steal(PyNumber_Add(i.get(), g.one));
        if (!i) return fail(unique, 61);
    }

    // The loop's candidate ended with its iteration, so the path is built again from the number
    // that was free.
    join = os_path_function(n::join);
    if (!join) return fail(unique, 62);
    Ref result = numbered_path(join.get(), directory, base_name, i.get());
    return result ? result.release() : fail(unique, 62);
}

}  // namespace pdfm::naming
