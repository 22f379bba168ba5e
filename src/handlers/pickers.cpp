// The PDF and folder picker handlers: one pattern that copies the picked
// path object itself into a field and refreshes the field, also after a
// cancelled pick.
#include "../frame/ops.h"
#include "../frame/traceback.h"
#include "../frame/ui.h"
#include "handlers.h"

namespace pdfm::handlers {

namespace {

struct Picker {
    Fn fn;
    unsigned source;  // files or path on the event
    bool from_files;  // the path is item 0 of the source, then its path
    int test_line, copy_line, refresh_line;
};

// The picked path, when the source holds one.
Ref picked_path(PyObject* source, bool from_files) noexcept {
    if (!from_files) return Ref::borrow(source);
    Ref item = first_item(source);
    if (!item) return item;
    return attr(item.get(), n::path);
}

PyObject* pick_into(const Picker& k, PyObject* e, PyObject* field) noexcept {
    Ref source = attr(e, k.source);
    int picked = source ? truth(source.get()) : -1;
    if (picked < 0) return fail(k.fn, k.test_line);
    if (picked) {
        source = attr(e, k.source);
        Ref path = source ? picked_path(source.get(), k.from_files) : Ref();
        if (!path || !set_attr(field, n::value, path.get())) return fail(k.fn, k.copy_line);
    }
    if (!refresh(field)) return fail(k.fn, k.refresh_line);
    Py_RETURN_NONE;
}

constexpr Picker pdf_picker = {Fn::select_pdf, n::files, true, 38, 39, 40};
constexpr Picker folder_picker = {Fn::select_directory, n::path, false, 44, 45, 46};

}  // namespace

PyObject* select_pdf(Func*, PyObject* const* args) noexcept { return pick_into(pdf_picker, args[0], args[1]); }

PyObject* select_directory(Func*, PyObject* const* args) noexcept {
    return pick_into(folder_picker, args[0], args[1]);
}

}  // namespace pdfm::handlers
