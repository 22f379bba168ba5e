// UI framework helpers shared by the dialogs and the form handlers.
#include "ui.h"

#include "ops.h"
#include "traceback.h"

namespace pdfm {

Ref ft_attr(unsigned name) noexcept {
    Ref ft = global(n::ft);
    if (!ft) return ft;
    return attr(ft.get(), name);
}

Ref ft_text(PyObject* text) noexcept {
    Ref make = ft_attr(n::Text);
    if (!make) return make;
    return call(make.get(), text);
}

bool show_on_page(Fn fn, PyObject* page, PyObject* dlg, ShowLines lines) noexcept {
    int line = lines.assign;
    if (set_attr(page, n::dialog, dlg)) {
        line = lines.open;
        Method open = Method::read(page, n::open);
        Ref shown = open ? attr(page, n::dialog) : Ref();
        if (shown && open(shown.get())) {
            line = lines.update;
            if (refresh(page)) return true;
        }
    }
    fail(fn, line);
    return false;
}

bool close_page_dialog(PyObject* page) noexcept {
    Method close = Method::read(page, n::close);
    Ref current = close ? attr(page, n::dialog) : Ref();
    return current && close(current.get());
}

bool refresh(PyObject* obj) noexcept { return bool(call_method(obj, n::update)); }

}  // namespace pdfm
