// Strings of the constant pool: identifiers, interned with their hash
// computed, and literal texts. Each part of the module lists its own and
// declares them as a table with PDFM_STRINGS; the pool makes every table
// that the composition root registers, once, at initialisation. An Id names
// one entry by its slot, so a body reads the made string with S().
#pragma once

#include <Python.h>

namespace pdfm {

struct Id {
    PyObject* const* slot;
};

inline PyObject* S(Id id) noexcept { return *id.slot; }

struct StringDef {
    const char* text;
    bool identifier;  // interned, its hash computed; otherwise a text
};

struct StringTable {
    const StringDef* defs;
    PyObject** slots;  // made by the pool, never released
    unsigned count;
};

}  // namespace pdfm

// The pieces of a list LIST(ID, NAMED, TEXT): ID(cname) is an identifier
// spelled as cname, NAMED(cname, "text") an identifier spelled otherwise,
// TEXT(cname, "text") a literal text.
#define PDFM_STRING_INDEX(cname, ...) cname,
#define PDFM_STRING_ID(cname) {#cname, true},
#define PDFM_STRING_NAMED(cname, text) {text, true},
#define PDFM_STRING_TEXT(cname, text) {text, false},
#define PDFM_STRING_HANDLE(cname, ...) inline constexpr ::pdfm::Id cname{&strings_::slots[strings_::cname]};

// Declares, in the enclosing namespace, n::<cname> for each entry of LIST
// and `strings`, the table for the pool.
#define PDFM_STRINGS(LIST)                                                                           \
    namespace strings_ {                                                                             \
    enum index : unsigned { LIST(PDFM_STRING_INDEX, PDFM_STRING_INDEX, PDFM_STRING_INDEX) count };   \
    inline PyObject* slots[count] = {};                                                              \
    inline constexpr ::pdfm::StringDef defs[] = {LIST(PDFM_STRING_ID, PDFM_STRING_NAMED, PDFM_STRING_TEXT)}; \
    }                                                                                                \
    namespace n {                                                                                    \
    LIST(PDFM_STRING_HANDLE, PDFM_STRING_HANDLE, PDFM_STRING_HANDLE)                                 \
    }                                                                                                \
    inline constexpr ::pdfm::StringTable strings{strings_::defs, strings_::slots, strings_::count};
