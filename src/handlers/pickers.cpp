// The PDF and folder picker handlers: one pattern that copies the picked
// path object itself into a field and refreshes the field, also after a
// cancelled pick. Each handler's row names where its path is and the lines
// of its three steps.
#include "frame/ops.h"
#include "frame/traceback.h"
#include "frame/ui.h"
#include "handlers.h"

namespace pdfm::handlers {

namespace {

// Where the picked path is, on the attribute the pick is tested by.
enum class PathIn { first_file, source_itself };

struct Picker {
    Fn fn;
    unsigned source;  // the event's attribute: files or path
    PathIn path;
    int test, copy, refresh;  // the lines of the three steps
};

constexpr Picker pdf_picker = {
    .fn = Fn::select_pdf, .source = n::files, .path = PathIn::first_file, .test = 38, .copy = 39, .refresh = 40};
constexpr Picker folder_picker = {.fn = Fn::select_directory,
                                  .source = n::path,
                                  .path = PathIn::source_itself,
                                  .test = 44,
                                  .copy = 45,
                                  .refresh = 46};

// The picked path, when the source holds one.
Ref picked_path(PyObject* source, PathIn where) noexcept {
    if (where == PathIn::source_itself) return Ref::borrow(source);
    Ref item = first_item(source);
    if (!item) return item;
    return attr(item.get(), n::path);
}

PyObject* pick_into(const Picker& at, PyObject* e, PyObject* field) noexcept {
    Ref source = attr(e, at.source);
    int picked = source ? truth(source.get()) : -1;
    if (picked < 0) return fail(at.fn, at.test);
    if (picked) {
        source = attr(e, at.source);
        Ref path = source ? picked_path(source.get(), at.path) : Ref();
        if (!path || !set_attr(field, n::value, path.get())) return fail(at.fn, at.copy);
    }
    if (!refresh(field)) return fail(at.fn, at.refresh);
    Py_RETURN_NONE;
}

}  // namespace

PyObject* select_pdf(Func*, PyObject* const* args) noexcept { return pick_into(pdf_picker, args[0], args[1]); }

PyObject* select_directory(Func*, PyObject* const* args) noexcept {
    return pick_into(folder_picker, args[0], args[1]);
}

}  // namespace pdfm::handlers
