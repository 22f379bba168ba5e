// A document that the library repaired on opening, made whole in its page
// tree before anything is stamped.
#pragma once

#include <Python.h>

namespace pdfm::stamping {

// Where the document says it was repaired (is_repaired), each page whose
// object the repair did not find (page_xref outside 1 .. xref_length() - 1,
// or a number below that holds no object) becomes an empty page of the size
// the library gives it (its mediabox), in its place; the objects the stamps
// add would otherwise take the numbers beyond, and the tree would name them
// as pages, or name nulls.
// A document without is_repaired is taken as it is. False on failure.
bool make_whole(PyObject* doc) noexcept;

// The keyword names it passes, made with the pool's tuples; 0 or -1.
int make_whole_tuples() noexcept;

}  // namespace pdfm::stamping
