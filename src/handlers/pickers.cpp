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
    const FuncDef& def;
    Id source;  // the event's attribute: files or path
    PathIn path;
    Line test, copy, refresh;  // the lines of the three steps
};

constexpr Picker pdf_picker = {.def = select_pdf::def,
                               .source = n::files,
                               .path = PathIn::first_file,
                               .test = select_pdf::def.line(38),
                               .copy = select_pdf::def.line(39),
                               .refresh = select_pdf::def.line(40)};
constexpr Picker folder_picker = {.def = select_directory::def,
                                  .source = n::path,
                                  .path = PathIn::source_itself,
                                  .test = select_directory::def.line(44),
                                  .copy = select_directory::def.line(45),
                                  .refresh = select_directory::def.line(46)};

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

PyObject* select_pdf::body(Func*, PyObject* const* args) noexcept {
    return pick_into(pdf_picker, arg(args, Arg::e), arg(args, Arg::pdf_field));
}

PyObject* select_directory::body(Func*, PyObject* const* args) noexcept {
    return pick_into(folder_picker, arg(args, Arg::e), arg(args, Arg::save_field));
}

}  // namespace pdfm::handlers
