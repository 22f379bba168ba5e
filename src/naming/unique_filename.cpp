// The first free numbered variant of an output name. Every os lookup
// happens at the moment of use, so a host that replaces the module's os is
// heard at once.
#include "frame/ops.h"
#include "frame/traceback.h"
#include "naming.h"

namespace pdfm::naming {

namespace {

constexpr Fn fn = Fn::get_unique_filename;

namespace at {
constexpr int join_base = 56;
constexpr int test_base = 57;
constexpr int test_candidate = 60;
constexpr int next_number = 61;
constexpr int join_free = 62;
}  // namespace at

// os.path.<name>, read afresh.
Ref os_path_function(unsigned name) noexcept {
    Ref os = global(n::os);
    if (!os) return os;
    Ref path = attr(os.get(), n::path);
    if (!path) return path;
    return attr(path.get(), name);
}

// join(directory, "<base_name>_<i>.pdf")
Ref numbered_path(PyObject* join, PyObject* directory, PyObject* base_name, PyObject* i) noexcept {
    Ref candidate = join_texts(base_name, S(n::underscore), i, S(n::dot_pdf));
    if (!candidate) return candidate;
    return call(join, directory, candidate.get());
}

}  // namespace

PyObject* get_unique_filename(Func*, PyObject* const* args) noexcept {
    PyObject* directory = args[0];
    PyObject* base_name = args[1];

    Ref join = os_path_function(n::join);
    Ref base_path = join ? call(join.get(), directory, base_name) : Ref();
    if (!base_path) return fail(fn, at::join_base);

    Ref exists = os_path_function(n::exists);
    Ref taken = exists ? call(exists.get(), base_path.get()) : Ref();
    int is_taken = taken ? truth(taken.get()) : -1;
    if (is_taken < 0) return fail(fn, at::test_base);
    if (!is_taken) return base_path.release();

    Ref i = Ref::borrow(g.one);
    for (;;) {
        exists = os_path_function(n::exists);
        join = exists ? os_path_function(n::join) : Ref();
        Ref candidate = join ? numbered_path(join.get(), directory, base_name, i.get()) : Ref();
        taken = candidate ? call(exists.get(), candidate.get()) : Ref();
        is_taken = taken ? truth(taken.get()) : -1;
        if (is_taken < 0) return fail(fn, at::test_candidate);
        if (!is_taken) break;
        i = Ref::steal(PyNumber_Add(i.get(), g.one));
        if (!i) return fail(fn, at::next_number);
    }

    join = os_path_function(n::join);
    Ref result = join ? numbered_path(join.get(), directory, base_name, i.get()) : Ref();
    return result ? result.release() : fail(fn, at::join_free);
}

}  // namespace pdfm::naming
