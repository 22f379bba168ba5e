// The first free numbered variant of an output name. Every os lookup
// happens at the moment of use, so a host that replaces the module's os is
// heard at once.
#include "frame/ops.h"
#include "frame/traceback.h"
#include "naming.h"
#include "paths.h"
#include "unique_filename.h"

namespace pdfm::naming {

namespace {

// Searches for a free output path by asking the host's own exists about one candidate after
// another. Each lookup or call runs only if the one before it gave a value, so the first failure
// falls through as an empty Ref to a single test per step. That test reports the line the step
// belongs to.
constexpr const auto& def = get_unique_filename_def;
using Line = LineIn<get_unique_filename>;

namespace at {
constexpr Line join_base = def.line(56);
constexpr Line test_base = def.line(57);
constexpr Line test_candidate = def.line(60);
constexpr Line next_number = def.line(61);
constexpr Line join_free = def.line(62);
}  // namespace at

}  // namespace

PyObject* get_unique_filename(PyObject* directory, PyObject* base_name) noexcept {
    Ref join = os_path_function(n::join);
    Ref base_path = join ? call(join.get(), directory, base_name) : Ref();
    if (!base_path) return fail(def, at::join_base);

    Ref exists = os_path_function(n::exists);
    Ref taken = exists ? call(exists.get(), base_path.get()) : Ref();
    // A failed lookup, a failed call and a failed truth test all end as -1 here.
    int is_taken = taken ? truth(taken.get()) : -1;
    if (is_taken < 0) return fail(def, at::test_base);
    if (!is_taken) return base_path.release();

    Ref i = Ref::borrow(g.one);
    for (;;) {
        // exists is fetched before join, as Python evaluates a callee before its arguments in
        // exists(join(...)).
        exists = os_path_function(n::exists);
        join = exists ? os_path_function(n::join) : Ref();
        Ref candidate = join ? numbered_path(join.get(), directory, base_name, i.get()) : Ref();
        taken = candidate ? call(exists.get(), candidate.get()) : Ref();
        is_taken = taken ? truth(taken.get()) : -1;
        if (is_taken < 0) return fail(def, at::test_candidate);
        if (!is_taken) break;
        i = Ref::steal(PyNumber_Add(i.get(), g.one));
        if (!i) return fail(def, at::next_number);
    }

    // If the plain name and number 1 are taken, i stops at 2 and join is called a fourth time to
    // build the result.
    join = os_path_function(n::join);
    Ref result = join ? numbered_path(join.get(), directory, base_name, i.get()) : Ref();
    return result ? result.release() : fail(def, at::join_free);
}

}  // namespace pdfm::naming
