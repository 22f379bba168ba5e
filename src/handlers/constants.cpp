// The handlers' numbers and tuples, registered with the pool.
#include "frame/pool.h"
#include "handlers.h"

namespace pdfm::handlers {

Numbers numbers;

namespace {

int make_numbers() noexcept {
    // The chain stops at the first failure. With these values, 144 pixels at 72 dpi become 144 /
    // 72 * 25.4 = 50.8 mm.
    bool ok = once(numbers.mm_per_inch, [] { return PyFloat_FromDouble(25.4); }) &&
              once(numbers.two, [] { return PyLong_FromLong(2); }) &&
              once(numbers.seventy_two, [] { return PyLong_FromLong(72); });
    return ok ? 0 : -1;
}

int make_tuples() noexcept {
    // Needs seventy_two from make_numbers, and must come before dpi_lookup, which holds this tuple
    // as its second item.
    bool ok = once(numbers.default_dpi, [] { return tuple(numbers.seventy_two, numbers.seventy_two); }) &&
              once(numbers.dpi_lookup, [] { return tuple(S(n::dpi_key), numbers.default_dpi); }) &&
              once(numbers.exit_clean, [] { return tuple(Py_None, Py_None, Py_None); });
    return ok ? 0 : -1;
}

}  // namespace

const Part part = {.strings = &strings, .make_numbers = make_numbers, .make_tuples = make_tuples, .types_ready = nullptr};

}  // namespace pdfm::handlers
