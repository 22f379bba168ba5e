// The output folder as a save meets it: opened once, and every later step
// taken relative to that opening, so that the folder renamed or the working
// directory changed meanwhile changes nothing, and no path handed to the
// system grows longer than the one the caller gave. Plain file-system
// calls, no host objects.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfm::naming::folder {

// The folder at `path` (a directory), opened to list it where it may be
// read and only to reach into it otherwise; -1 with errno set.
int open(const char* path) noexcept;

// Creates `name` in the folder, empty and exclusively, and returns it open
// for writing; -1 with errno set (EEXIST: the name is taken).
int create_new(int folder, const char* name) noexcept;

// Whether `name` in the folder is still the very file open as `fd`, empty:
// a claim that no other program has taken to write into (one that opens an
// existing file to replace what it holds writes into the claim itself).
bool holds(int folder, const char* name, int fd) noexcept;

// What `name` in the folder holds: nothing by that name, an empty file,
// or a file with something in it (or anything else by that name).
enum class Holding { nothing, empty, something };
Holding holding(int folder, const char* name) noexcept;

// Whether the folder lets a file be renamed over another and removed (an
// append-only folder lets neither).
bool replaces(int folder) noexcept;

// Marks the claim open as `fd` as one that a live run holds, until it is
// closed or the process ends; false where the file system keeps no locks.
bool lock(int fd) noexcept;

// The file's inode number, for the name of its part; 0 where unknown.
std::uint64_t inode_of(int fd) noexcept;

// The hidden name that the document is written under before it takes the
// claimed name: ".<claimed>.<pid>-<n>-<ns>-<inode>.part", the inode being
// the claim's, so that a later run can tell the claim it belongs to. False
// where it would be longer than a name may be.
bool part_name(const char* claimed, std::uint64_t inode, char* out, std::size_t size) noexcept;

// A path that reaches `name` inside the folder through the folder as it was
// opened ("/proc/self/fd/<folder>/<name>"); false where the process cannot
// reach its open folders so.
bool through_opened(int folder, const char* name, char* out, std::size_t size) noexcept;

// Whether `path` leads to the very file `name` in the folder, not following
// a link at its end.
bool reaches(const char* path, int folder, const char* name) noexcept;

// Removes `name` in the folder (AT_FDCWD: a path) where it is a file (not a
// folder, not a link's target); what is there otherwise stays.
void remove_file(int folder, const char* name) noexcept;

// Takes away what a run that no longer exists left in the folder: each
// part whose claim is still the file it was made for and no live run holds,
// and that claim while it is still empty. Nothing else is touched; where
// anything cannot be told, it stays.
void take_away_leftovers(int folder) noexcept;

}  // namespace pdfm::naming::folder
