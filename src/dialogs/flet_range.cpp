// flet 0.80 and later have no page.open or page.close: on such a flet the
// first dialog fails with the host's AttributeError, which stays what it is
// and gets one note naming the releases the module works with. The range is
// the module's flet requirement in pyproject.toml, which the build passes
// in, so that it is written in one place.
#include "flet_range.h"

#include "dialogs.h"
#include "frame/ops.h"

#if !defined(PDFM_FLET_LOWEST) || !defined(PDFM_FLET_HIGHEST)
#error "the build passes the flet range (PDFM_FLET_LOWEST, PDFM_FLET_HIGHEST) from pyproject.toml"
#endif

namespace pdfm::dialogs {

namespace {

constexpr const char lowest_text[] = PDFM_FLET_LOWEST;
constexpr const char highest_text[] = PDFM_FLET_HIGHEST;

// The leading numbers of a release text ("0.28.3", "1.1.4", "0.80.0.dev1"),
// enough to tell a release inside the range from one beyond either end.
struct Release {
    long part[3] = {0, 0, 0};
    bool known = false;
};

constexpr Release release_of(const char* text) noexcept {
    Release r;
    for (int k = 0; k < 3 && *text >= '0' && *text <= '9'; ++k) {
        long value = 0;
        for (; *text >= '0' && *text <= '9'; ++text)
            if (value < 1'000'000) value = value * 10 + (*text - '0');
        r.part[k] = value;
        r.known = true;
        if (*text != '.') break;
        ++text;
    }
    return r;
}

constexpr bool before(const Release& a, const Release& b) noexcept {
    for (int k = 0; k < 3; ++k)
        if (a.part[k] != b.part[k]) return a.part[k] < b.part[k];
    return false;
}

constexpr Release lowest = release_of(lowest_text);
constexpr Release highest = release_of(highest_text);
static_assert(lowest.known && highest.known && !before(highest, lowest), "the flet range must be two releases, low to high");

// The entry `key` of the module sys.modules[name], owned; empty when the
// module or the entry is missing or the entry is not a str. The module is
// owned while its dictionary is searched: a key of another type whose hash
// meets ours is compared by its own code, which may drop the module.
Ref module_text(PyObject* modules, Id name, Id key) noexcept {
    Ref module = Ref::borrow(PyDict_GetItemWithError(modules, S(name)));
    if (!module || !PyModule_Check(module.get())) return Ref();
    Ref found = Ref::borrow(PyDict_GetItemWithError(PyModule_GetDict(module.get()), S(key)));
    if (!found || !PyUnicode_Check(found.get())) return Ref();
    return found;
}

// The loaded flet's release text: flet.__version__ (flet 0.80 and later),
// else flet.version.version (the 0.2x releases); empty when no flet is
// loaded or it does not say. Read from the modules' dictionaries: a flet
// that imports its names lazily runs nothing for this.
Ref loaded_release() noexcept {
    PyObject* modules = PyImport_GetModuleDict();
    Ref release = module_text(modules, n::flet, n::dunder_version);
    if (!release && !PyErr_Occurred()) release = module_text(modules, n::flet_version, n::version);
    return release;
}

bool outside_range(PyObject* release) noexcept {
    const char* text = PyUnicode_AsUTF8(release);
    if (!text) return false;
    Release loaded = release_of(text);
    return loaded.known && (before(loaded, lowest) || before(highest, loaded));
}

// Whether exc says that page has no attribute `name`: the host records both
// on the AttributeError of a failed lookup.
bool missing_on(PyObject* exc, PyObject* page, Id name) noexcept {
    auto* e = reinterpret_cast<PyAttributeErrorObject*>(exc);
    return e->obj == page && e->name && PyUnicode_Check(e->name) && PyUnicode_Compare(e->name, S(name)) == 0;
}

}  // namespace

void note_flet_range(PyObject* page, Id name) noexcept {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return;
    Ref exc = Ref::steal(PyErr_GetRaisedException());
    if (missing_on(exc.get(), page, name)) {
        Ref release = loaded_release();
        Ref note = release && outside_range(release.get())
                       ? Ref::steal(PyUnicode_FromFormat(
                             "pdf_module supports flet %s to %s, whose Page has open() and close(), "
                             "but flet %U is loaded",
                             lowest_text, highest_text, release.get()))
                       : Ref();
        // The note is only an aid: where it cannot be added, the exception
        // goes on without it.
        if (note) call_method(exc.get(), n::add_note, note.get());
        PyErr_Clear();
    }
    PyErr_SetRaisedException(exc.release());
}

Failed<ShowStep> show_noted(PyObject* page, PyObject* dlg) noexcept {
    Failed<ShowStep> step = show_on_page(page, dlg);
    if (step == ShowStep::open) note_flet_range(page, n::open);
    return step;
}

bool close_noted(PyObject* page) noexcept {
    if (close_page_dialog(page)) return true;
    note_flet_range(page, n::close);
    return false;
}

}  // namespace pdfm::dialogs
