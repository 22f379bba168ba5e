// The output file of one save, claimed before the save so that no other run
// can take its name, and put in place only once it is whole.
#pragma once

#include "frame/ref.h"

namespace pdfm::naming {

struct Output {
    Ref path;       // the output's path as the run reports it: the claimed one, or the one given
    Ref save_to;    // what the document is saved to: a sibling of the claimed file, or `path`
    Ref claimed;    // the claimed file, in the file system's encoding; empty when none could be
    Ref temporary;  // the sibling, in the file system's encoding; empty when nothing was claimed
    Ref directory, base_name;  // where a free name is sought, and on what it is built
    int held = -1;  // the claimed file, kept open so that its identity cannot pass to another file

    Output() noexcept = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();
};

// Claims `path` for a save by creating it, empty, where no file of that name
// exists; where one does, the first free of directory/base_name and its
// numbered names (base_name_1.pdf, ...), as get_unique_filename would choose
// it now. Where the folder cannot hold a new file (it is missing, read-only),
// nothing is claimed and the save goes to `path` as it is, to fail there
// with the library's own words; so does a path that is not a str.
// False, with the exception set, for a path with a NUL character (which the
// C library would cut short there) and where the numbered names run into
// another error.
bool claim_output(PyObject* path, PyObject* directory, PyObject* base_name, Output* out) noexcept;

// After the document was saved: its file takes the claimed name (or, where
// another program put a file of its own there meanwhile, the next free
// one). False, with OSError set and nothing of the save left, when it
// cannot.
bool put_in_place(Output& out) noexcept;

// After a failed save: removes what the save made, and only that. The
// pending exception stays as it is.
void give_up(Output& out) noexcept;

}  // namespace pdfm::naming
