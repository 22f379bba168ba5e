// Creation of the constant pool and the code objects, made once and shared
// by every call.
#pragma once

namespace pdfm {

// The identifiers and texts, then the numbers. 0, or -1 with the exception set.
int make_strings_and_numbers() noexcept;

// The tuples of the pool and one code object per callable.
int make_tuples_and_code() noexcept;

}  // namespace pdfm
