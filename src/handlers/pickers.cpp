// The PDF and folder picker handlers: one pattern that copies the picked
// path object itself into a field and refreshes the field, also after a
// cancelled pick. Each handler's row names where its path is and the lines
// of its three steps.
#include "frame/ops.h"
#include "frame/traceback.h"
#include "frame/ui.h"
#include "handlers.h"
#include "pickers.h"

namespace pdfm::handlers {

namespace {

// Where the picked path is, on the attribute the pick is tested by.
enum class PathIn { first_file, source_itself };

template <typename Tag>
struct Picker {
    const DefOf<Tag>& def;
    Id source;  // the event's attribute: files or path
    PathIn path;
    LineOf<Tag> test, copy, refresh;  // the lines of the three steps
};

// A picker whose three steps stand on consecutive lines from `test` on.
template <typename Tag>
consteval Picker<Tag> picker(const DefOf<Tag>& def, Id source, PathIn path, int test) {
    return {.def = def, .source = source, .path = path, .test = def.line(test), .copy = def.line(test + 1),
            .refresh = def.line(test + 2)};
}

constexpr auto pdf_picker = picker(select_pdf_def, n::files, PathIn::first_file, 38);
constexpr auto folder_picker = picker(select_directory_def, n::path, PathIn::source_itself, 44);

// The picked path, when the source holds one.
Ref picked_path(PyObject* source, PathIn where) noexcept {
    if (where == PathIn::source_itself) return Ref::borrow(source);
    Ref item = first_item(source);
    if (!item) return item;
    return attr(item.get(), n::path);
}

template <typename Tag>
PyObject* pick_into(const Picker<Tag>& at, PyObject* e, PyObject* field) noexcept {
    Ref source = attr(e, at.source);
    int picked = source ? truth(source.get()) : -1;
    if (picked < 0) return fail(at.def, at.test);
    if (picked) {
        source = attr(e, at.source);
        Ref path = source ? picked_path(source.get(), at.path) : Ref();
        if (!path || !set_attr(field, n::value, path.get())) return fail(at.def, at.copy);
    }
    if (!refresh(field)) return fail(at.def, at.refresh);
    Py_RETURN_NONE;
}

}  // namespace

PyObject* select_pdf(PyObject* e, PyObject* pdf_field) noexcept { return pick_into(pdf_picker, e, pdf_field); }

PyObject* select_directory(PyObject* e, PyObject* save_field) noexcept {
    return pick_into(folder_picker, e, save_field);
}

}  // namespace pdfm::handlers
