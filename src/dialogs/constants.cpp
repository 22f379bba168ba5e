// The dialogs' tuples and their record type, registered with the pool.
#include "dialogs.h"
#include "exit_record.h"
#include "frame/pool.h"

namespace pdfm::dialogs {

// The fields stay null until make_tuples has run, so the dialog bodies may read them only after
// that.
Tuples tuples;

namespace {

int make_tuples() noexcept {
    // The chain stops at the first tuple that fails. Keyword names must follow the order of the
    // values at the call: title, then actions.
    bool ok = once(tuples.yes_args, [] { return tuple(S(n::yes)); }) &&
              once(tuples.no_args, [] { return tuple(S(n::no)); }) &&
              once(tuples.kw_title, [] { return tuple(S(n::title)); }) &&
              once(tuples.kw_title_actions, [] { return tuple(S(n::title), S(n::actions)); }) &&
              once(tuples.kw_on_click, [] { return tuple(S(n::on_click)); });
    return ok ? 0 : -1;
}

}  // namespace

const Part part = {
    .strings = &strings, .make_numbers = nullptr, .make_tuples = make_tuples, .types_ready = exit_record_type_ready};

}  // namespace pdfm::dialogs
