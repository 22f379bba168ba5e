// Where the interpreter keeps the running thread's current thread state, so
// that the call path can read it as cheaply as its own thread-local slots.
#pragma once

#include <Python.h>

namespace pdfm {

// The address of the running thread's current-thread-state variable, the
// one whose value PyThreadState_Get() returns, or nullptr where it cannot be
// found and confirmed; then the thread's state is to be asked for each time.
// For a thread's first call, with the interpreter's lock held: the address
// is the thread's own and stays valid for as long as the thread runs.
PyThreadState** current_thread_state_slot() noexcept;

}  // namespace pdfm
