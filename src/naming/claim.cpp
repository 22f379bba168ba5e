// Claiming an output name. The C library that saves the document removes a
// file of the name it is given before it creates its own, so the document
// is saved to a part that no other run would choose, beside the claimed
// name, and renamed over the claim once it is whole: the name is held from
// before the save to its end, and a save cut short leaves nothing under it.
// The folder is opened once, and the library reaches the part through that
// opening, so a folder renamed or a working directory changed during the
// save still ends with the result under the claimed name, and the path it
// is given is short whatever the folder's.
#include "claim.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "folder.h"
#include "frame/ops.h"
#include "naming.h"
#include "paths.h"

namespace pdfm::naming {

namespace {

const char* text(const Ref& bytes) noexcept { return PyBytes_AS_STRING(bytes.get()); }

// The path's text in the file system's encoding; an empty Ref with no
// exception for what is not a str (a file object, bytes, a host's own path
// type), which the save is handed as it is.
Ref encoded_path(PyObject* path) noexcept {
    if (!PyUnicode_Check(path)) return Ref();
    PyObject* encoded = nullptr;
    if (!PyUnicode_FSConverter(path, &encoded)) return Ref();  // a NUL: ValueError
    return Ref::steal(encoded);
}

// An encoded path's folder and name: "a/b.pdf" gives "a" and "b.pdf",
// "b.pdf" gives "." and "b.pdf", "/b.pdf" gives "/" and "b.pdf". False with
// no exception for a path that names no file in a folder ("a/").
bool split(PyObject* encoded, Ref* folder_text, Ref* name) noexcept {
    const char* path = PyBytes_AS_STRING(encoded);
    Py_ssize_t length = PyBytes_GET_SIZE(encoded);
    const char* slash = std::strrchr(path, '/');
    Py_ssize_t at = slash ? slash - path : -1;
    if (at == length - 1) return false;
    *folder_text = Ref::steal(at < 0    ? PyBytes_FromString(".")
                              : at == 0 ? PyBytes_FromString("/")
                                        : PyBytes_FromStringAndSize(path, at));
    *name = *folder_text ? Ref::steal(PyBytes_FromStringAndSize(path + at + 1, length - at - 1)) : Ref();
    return bool(*name);
}

void close_fd(int& fd) noexcept {
    if (fd >= 0) close(fd);
    fd = -1;
}

// The claim is given up: removed while the name still holds the very file
// this run created, empty (inode numbers are reused at once, so a name is
// never removed for its number alone, and what another program wrote into
// the claim is that program's), and let go.
void release_claim(Output& out) noexcept {
    if (folder::holds(out.folder, text(out.claimed), out.held)) unlinkat(out.folder, text(out.claimed), 0);
    close_fd(out.held);
    out.claimed = Ref();
}

// The folder that holds the part: the claim's, unless the claim moved.
int part_folder(const Output& out) noexcept { return out.part_folder >= 0 ? out.part_folder : out.folder; }

// The first name free now, claimed: directory/base_name, then its numbered
// names, as get_unique_filename would choose one, each created exclusively
// in its folder, opened anew where it is not the claim's. A part already
// written stays where it is.
bool claim_free(Output* out) noexcept {
    Ref i;
    for (;;) {
        if (PyErr_CheckSignals() < 0) return false;
        Ref join = os_path_function(n::join);
        Ref candidate = !join ? Ref()
                        : i   ? numbered_path(join.get(), out->directory.get(), out->base_name.get(), i.get())
                              : call(join.get(), out->directory.get(), out->base_name.get());
        if (!candidate) return false;
        Ref encoded = encoded_path(candidate.get());
        if (!encoded) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_TypeError, "expected str, not %.200s", Py_TYPE(candidate.get())->tp_name);
            return false;
        }
        Ref folder_text, name;
        if (!split(encoded.get(), &folder_text, &name)) {
            if (PyErr_Occurred()) return false;
            errno = EISDIR;
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, candidate.get());
            return false;
        }
        if (std::strcmp(text(folder_text), text(out->folder_text)) != 0) {
            int there = folder::open(text(folder_text));
            if (there < 0) {
                PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, candidate.get());
                return false;
            }
            if (out->part && out->part_folder < 0) {
                out->part_folder = out->folder;
            } else {
                close_fd(out->folder);
            }
            out->folder = there;
            out->folder_text = std::move(folder_text);
        }
        int made = folder::create_new(out->folder, text(name));
        if (made >= 0) {
            out->held = made;
            folder::lock(made);
            out->path = std::move(candidate);
            out->claimed = std::move(name);
            return true;
        }
        if (errno != EEXIST) {
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, candidate.get());
            return false;
        }
        i = i ? Ref::steal(PyNumber_Add(i.get(), g.one)) : Ref::borrow(g.one);
        if (!i) return false;
    }
}

// The folder takes the claim but no second file: the claim is given up for
// a save to its name, as a plain save would make it.
void save_plainly(Output* out) noexcept {
    release_claim(*out);
    out->save_to = Ref::borrow(out->path.get());
}

// The path that the library is given for the part: through the folder as
// opened, or, where the process cannot reach its open folders so, the
// folder's path and the name, which is then kept as `by_path` (encoded).
// Empty with no exception where that would pass the system's limit on a
// path.
Ref path_to_part(const Output& out, const char* name, Ref* by_path) noexcept {
    char path[PATH_MAX];
    if (folder::through_opened(out.folder, name, path, sizeof path)) return Ref::steal(PyUnicode_DecodeFSDefault(path));
    std::size_t folder_length = static_cast<std::size_t>(PyBytes_GET_SIZE(out.folder_text.get()));
    std::size_t name_length = std::strlen(name);
    if (folder_length + 1 + name_length >= sizeof path) return Ref();
    std::memcpy(path, text(out.folder_text), folder_length);
    path[folder_length] = '/';
    std::memcpy(path + folder_length + 1, name, name_length + 1);
    *by_path = Ref::steal(PyBytes_FromString(path));
    return *by_path ? Ref::steal(PyUnicode_DecodeFSDefault(path)) : Ref();
}

// The part beside the claim, made empty so that its name is taken and so
// that a save that writes nothing there can be told; the document is saved
// to it. Where it cannot be made (the folder is full, the process has no
// file left to open, its name would be too long), the claim's name is
// saved to plainly.
bool make_part(Output* out) noexcept {
    char name[NAME_MAX + 1];
    int made = -1;
    for (int tries = 0; made < 0 && tries < 3; ++tries) {
        if (!folder::part_name(text(out->claimed), folder::inode_of(out->held), name, sizeof name)) break;
        made = folder::create_new(out->folder, name);
        if (made < 0 && errno != EEXIST) break;
    }
    if (made < 0) {
        save_plainly(out);
        return true;
    }
    close(made);
    Ref part = Ref::steal(PyBytes_FromString(name));
    Ref by_path;
    Ref save_to = part ? path_to_part(*out, name, &by_path) : Ref();
    if (!save_to) {
        unlinkat(out->folder, name, 0);
        if (PyErr_Occurred()) {
            release_claim(*out);
            return false;
        }
        save_plainly(out);
        return true;
    }
    out->part = std::move(part);
    out->save_to = std::move(save_to);
    out->part_path = std::move(by_path);
    return true;
}

// Whether the part was reached by the folder's path and that path leads
// elsewhere now: the folder was renamed or the working directory changed,
// and what the document wrote went there, under this run's part name; it
// is removed.
bool went_elsewhere(const Output& out, int beside, const char* part) noexcept {
    if (!out.part_path || folder::reaches(text(out.part_path), beside, part)) return false;
    folder::remove_file(AT_FDCWD, text(out.part_path));
    return true;
}

}  // namespace

Output::~Output() {
    close_fd(held);
    close_fd(folder);
    close_fd(part_folder);
}

bool claim_output(PyObject* path, PyObject* directory, PyObject* base_name, Output* out) noexcept {
    out->path = Ref::borrow(path);
    out->save_to = Ref::borrow(path);
    out->directory = Ref::borrow(directory);
    out->base_name = Ref::borrow(base_name);
    Ref encoded = encoded_path(path);
    if (!encoded) return !PyErr_Occurred();
    Ref folder_text, name;
    if (!split(encoded.get(), &folder_text, &name)) return !PyErr_Occurred();
    out->folder = folder::open(text(folder_text));
    if (out->folder < 0) return true;  // unclaimed: the save meets the folder's fault itself
    if (!folder::replaces(out->folder)) {
        // An append-only folder: a claim there could never be taken away.
        close_fd(out->folder);
        return true;
    }
    out->folder_text = std::move(folder_text);
    folder::take_away_leftovers(out->folder);
    int made = folder::create_new(out->folder, text(name));
    if (made >= 0) {
        out->held = made;
        folder::lock(made);
        out->claimed = std::move(name);
    } else if (errno != EEXIST) {
        close_fd(out->folder);  // unclaimed, and the descriptor is the save's again
        return true;
    } else if (!claim_free(out)) {  // taken since it was chosen
        return false;
    }
    return make_part(out);
}

bool put_in_place(Output& out) noexcept {
    if (!out.claimed) return true;
    int beside = part_folder(out);
    const char* part = text(out.part);
    switch (folder::holding(beside, part)) {
        case folder::Holding::nothing:
            // Something took away the file that the document was written
            // to: there is no result to report.
            went_elsewhere(out, beside, part);
            release_claim(out);
            errno = ENOENT;
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, out.path.get());
            return false;
        case folder::Holding::empty:
            if (went_elsewhere(out, beside, part)) {
                unlinkat(beside, part, 0);
                release_claim(out);
                errno = ENOENT;
                PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, out.path.get());
                return false;
            }
            // The document wrote no file where it was told to: nothing to
            // put in place, as when it writes nothing at all.
            unlinkat(beside, part, 0);
            release_claim(out);
            return true;
        case folder::Holding::something:
            break;
    }
    if (!folder::holds(out.folder, text(out.claimed), out.held)) {
        // Another program wrote over the claim, or into it; its file stays.
        close_fd(out.held);
        out.claimed = Ref();
        if (!claim_free(&out)) {
            unlinkat(beside, part, 0);
            return false;
        }
        beside = part_folder(out);
    }
    if (renameat(beside, part, out.folder, text(out.claimed)) == 0) return true;
    int error = errno;
    unlinkat(beside, part, 0);
    release_claim(out);
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, out.path.get());
    return false;
}

void give_up(Output& out) noexcept {
    if (!out.claimed) return;
    went_elsewhere(out, part_folder(out), text(out.part));
    unlinkat(part_folder(out), text(out.part), 0);
    release_claim(out);
}

}  // namespace pdfm::naming
