// Claiming an output name. The C library that saves the document removes a
// file of the name it is given before it creates its own, so the document
// is saved to a sibling that no other run would choose, beside the claimed
// name, and renamed over the claim once it is whole: the name is held from
// before the save to its end, and a save cut short leaves nothing under it.
#include "claim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "frame/ops.h"
#include "naming.h"
#include "paths.h"

namespace pdfm::naming {

namespace {

// The path's text in the file system's encoding; an empty Ref with no
// exception for what is not a str (a file object, bytes, a host's own path
// type), which the save is handed as it is.
Ref encoded_path(PyObject* path) noexcept {
    if (!PyUnicode_Check(path)) return Ref();
    PyObject* encoded = nullptr;
    if (!PyUnicode_FSConverter(path, &encoded)) return Ref();  // a NUL: ValueError
    return Ref::steal(encoded);
}

// 1: created and held in `out`; 0: the name is taken; -1: another error,
// errno set.
int create_new(PyObject* encoded, Output* out) noexcept {
    int fd;
    do {
        fd = open(PyBytes_AS_STRING(encoded), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno == EEXIST ? 0 : -1;
    out->held = fd;
    return 1;
}

// Whether the claimed name still holds the file this run made. (statx,
// not lstat and fstat: those took new symbol versions in glibc 2.33, which
// older systems would refuse.)
bool still_ours(const Output& out) noexcept {
    struct statx named, held;
    return statx(AT_FDCWD, PyBytes_AS_STRING(out.claimed.get()), AT_SYMLINK_NOFOLLOW, STATX_INO, &named) == 0 &&
           statx(out.held, "", AT_EMPTY_PATH, STATX_INO, &held) == 0 && named.stx_ino == held.stx_ino &&
           named.stx_dev_major == held.stx_dev_major && named.stx_dev_minor == held.stx_dev_minor;
}

void release_claim(Output& out) noexcept {
    if (still_ours(out)) unlink(PyBytes_AS_STRING(out.claimed.get()));
    close(out.held);
    out.held = -1;
    out.claimed = Ref();
}

// The claimed file's sibling that the save writes: ".<name>.<pid>-<n>-<ns>.part",
// a name that no run in this process or another on this machine picks again.
Ref sibling_of(PyObject* claimed) noexcept {
    static unsigned long saves = 0;
    const char* path = PyBytes_AS_STRING(claimed);
    Py_ssize_t length = PyBytes_GET_SIZE(claimed);
    const char* slash = std::strrchr(path, '/');
    Py_ssize_t folder = slash ? slash - path + 1 : 0;
    struct timespec now = {0, 0};
    clock_gettime(CLOCK_REALTIME, &now);
    char tail[96];
    int n = std::snprintf(tail, sizeof tail, ".%lx-%lx-%lx.part", static_cast<unsigned long>(getpid()), ++saves,
                          static_cast<unsigned long>(now.tv_sec) * 1000000000ul +
                              static_cast<unsigned long>(now.tv_nsec));
    Ref sibling = Ref::steal(PyBytes_FromStringAndSize(nullptr, length + 1 + n));
    if (!sibling) return sibling;
    char* to = PyBytes_AS_STRING(sibling.get());
    std::memcpy(to, path, folder);
    to[folder] = '.';
    std::memcpy(to + folder + 1, path + folder, length - folder);
    std::memcpy(to + 1 + length, tail, n);
    return sibling;
}

// The first name free now, claimed: directory/base_name, then its numbered
// names, as get_unique_filename would choose one, each created exclusively.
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
        int made = create_new(encoded.get(), out);
        if (made > 0) {
            out->path = std::move(candidate);
            out->claimed = std::move(encoded);
            return true;
        }
        if (made < 0) {
            PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, candidate.get());
            return false;
        }
        i = i ? Ref::steal(PyNumber_Add(i.get(), g.one)) : Ref::borrow(g.one);
        if (!i) return false;
    }
}

}  // namespace

Output::~Output() {
    if (held >= 0) close(held);
}

bool claim_output(PyObject* path, PyObject* directory, PyObject* base_name, Output* out) noexcept {
    out->path = Ref::borrow(path);
    out->save_to = Ref::borrow(path);
    out->directory = Ref::borrow(directory);
    out->base_name = Ref::borrow(base_name);
    Ref encoded = encoded_path(path);
    if (!encoded) return !PyErr_Occurred();
    int made = create_new(encoded.get(), out);
    if (made < 0) return true;  // unclaimed: the save meets the folder's fault itself
    if (made > 0) {
        out->claimed = std::move(encoded);
    } else if (!claim_free(out)) {  // taken since it was chosen
        return false;
    }
    out->temporary = sibling_of(out->claimed.get());
    Ref decoded = out->temporary ? Ref::steal(PyUnicode_DecodeFSDefaultAndSize(
                                       PyBytes_AS_STRING(out->temporary.get()), PyBytes_GET_SIZE(out->temporary.get())))
                                 : Ref();
    if (!decoded) {
        release_claim(*out);
        return false;
    }
    out->save_to = std::move(decoded);
    return true;
}

bool put_in_place(Output& out) noexcept {
    if (!out.claimed) return true;
    const char* saved = PyBytes_AS_STRING(out.temporary.get());
    if (access(saved, F_OK) != 0 && errno == ENOENT) {
        // The document wrote no file where it was told to: nothing to put
        // in place, as when it writes nothing at all.
        release_claim(out);
        return true;
    }
    if (!still_ours(out)) {
        // Another program wrote over the claim; its file stays.
        close(out.held);
        out.held = -1;
        if (!claim_free(&out)) {
            unlink(saved);
            return false;
        }
    }
    if (rename(saved, PyBytes_AS_STRING(out.claimed.get())) == 0) return true;
    int error = errno;
    unlink(saved);
    release_claim(out);
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, out.path.get());
    return false;
}

void give_up(Output& out) noexcept {
    if (!out.claimed) return;
    unlink(PyBytes_AS_STRING(out.temporary.get()));
    release_claim(out);
}

}  // namespace pdfm::naming
