// The notice dialog: the message as the title of an alert dialog, shown on
// the page. Every outcome of a stamping run reaches the user through it.
#include "../frame/ops.h"
#include "../frame/traceback.h"
#include "../frame/ui.h"
#include "dialogs.h"

namespace pdfm::dialogs {

PyObject* show_dialog(Func*, PyObject* const* args) noexcept {
    PyObject* page = args[0];
    PyObject* message = args[1];

    // AlertDialog is read before the title text is made.
    Ref make_dialog = ft_attr(n::AlertDialog);
    Ref title = make_dialog ? ft_text(message) : Ref();
    Ref dlg = title ? call_kw(make_dialog.get(), g.kw_title, title.get()) : Ref();
    if (!dlg) return fail(Fn::show_dialog, 84);

    if (!show_on_page(Fn::show_dialog, page, dlg.get(), {85, 86, 87})) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace pdfm::dialogs
