// The output file of one save, claimed before the save so that no other run
// can take its name, and put in place only once it is whole, all within the
// folder as the claim opened it.
#pragma once

#include "frame/ref.h"

namespace pdfm::naming {

struct Output {
    Ref path;       // the output's path as the run reports it: the claimed one, or the one given
    Ref save_to;    // what the document is saved to: its part, reached through the folder, or `path`
    Ref directory, base_name;  // where a free name is sought, and on what it is built
    Ref folder_text;  // the claimed path's folder, in the file system's encoding
    Ref claimed;      // the claimed name within the folder, encoded; empty when nothing is claimed
    Ref part;         // the part's name within the folder that holds it, encoded
    Ref part_path;    // the path the part was saved to where it was not reached through the folder; encoded
    int folder = -1;       // the folder of the claim, opened once
    int part_folder = -1;  // the folder of the part, where the claim moved to another; -1: the same
    int held = -1;  // the claimed file, kept open and locked so that its identity cannot pass to another file

    Output() noexcept = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output();
};

// Claims `path` for a save by creating it, empty, where no file of that name
// exists; where one does, the first free of directory/base_name and its
// numbered names (base_name_1.pdf, ...), as get_unique_filename would choose
// it now. Before that, what a run that no longer exists left in the folder
// is taken away. The document is then to be saved to a part beside the
// claim, reached through the folder as it was opened. Where the folder
// cannot hold a new file (it is missing, read-only), nothing is claimed and
// the save goes to `path` as it is, to fail there with the library's own
// words; so does a path that is not a str. Where it can hold the claim but
// no part beside it (it is full, the process has no file left to open, the
// folder is append-only and lets nothing be renamed), the save goes to the
// claimed name, as a plain save would.
// False, with the exception set, for a path with a NUL character (which the
// C library would cut short there) and where the numbered names run into
// another error.
bool claim_output(PyObject* path, PyObject* directory, PyObject* base_name, Output* out) noexcept;

// After the document was saved: its file takes the claimed name (or, where
// another program put a file of its own there meanwhile, the next free
// one). False, with OSError set and nothing of the save left, when it
// cannot, or when the file the document was written to is gone.
bool put_in_place(Output& out) noexcept;

// After a failed save: removes what the save made, and only that. The
// pending exception stays as it is.
void give_up(Output& out) noexcept;

}  // namespace pdfm::naming
