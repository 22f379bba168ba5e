// UI framework helpers shared by the dialogs and the form handlers.
#include "ui.h"

#include "ops.h"

namespace pdfm {

Ref ft_attr(Id name) noexcept {
    Ref ft = global(n::ft);
    if (!ft) return ft;
    return attr(ft.get(), name);
}

Ref ft_text(PyObject* text) noexcept {
    Ref make = ft_attr(n::Text);
    if (!make) return make;
    return call(make.get(), text);
}

Failed<ShowStep> show_on_page(PyObject* page, PyObject* dlg) noexcept {
    if (!set_attr(page, n::dialog, dlg)) return ShowStep::assign;
    Method open = Method::read(page, n::open);
    // The dialog is read back from the page instead of passing dlg, so open gets whatever the page
    // now holds. A failed read of either attribute counts as the open step, just like a failed
    // call.
    Ref shown = open ? attr(page, n::dialog) : Ref();
    if (!shown || !open(shown.get())) return ShowStep::open;
    if (!refresh(page)) return ShowStep::update;
    return completed;
}

bool close_page_dialog(PyObject* page) noexcept {
    Method close = Method::read(page, n::close);
    // dialog is read only once close was found, so a failed first read leaves its own exception
    // pending.
    Ref current = close ? attr(page, n::dialog) : Ref();
    return current && close(current.get());
}

bool refresh(PyObject* obj) noexcept { return bool(call_method(obj, n::update)); }

}  // namespace pdfm
