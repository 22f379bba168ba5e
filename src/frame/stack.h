// Where the running thread's C stack ends. The bodies' calls nest on the C
// stack, where a cycle through Python functions with the same bodies would
// take none, so the guard needs to know how much of it is left.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pdfm {

// The stack that must stay free below a nested level: one cycle of the
// module's frames and the interpreter's entry between two guards (about
// 0.5 to 1 KiB), the raise of RecursionError and the unwinding that follows
// it, and the host code that runs between two levels. An outermost call
// needs only what it takes beyond the same body in Python: its own frames,
// an entry into the interpreter for a callback and a failure's traceback
// entry. Instrumented builds (AddressSanitizer, no optimisation) have
// frames about twice as large.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
inline constexpr std::size_t stack_margin = 64 * 1024;
inline constexpr std::size_t outer_call_margin = 16 * 1024;
#else
inline constexpr std::size_t stack_margin = 32 * 1024;
inline constexpr std::size_t outer_call_margin = 8 * 1024;
#endif

// The lowest address of the running thread's stack, or 0 when the system
// cannot tell. The main thread's is read from the process's mappings, so
// this is for a thread's first call only.
std::uintptr_t stack_low_end() noexcept;

// Where the caller's stack stands. The stack pointer itself, where it can be
// read: the frame's address would make the caller keep a frame pointer,
// which the call path, run for every call, pays for.
[[gnu::always_inline]] inline std::uintptr_t stack_here() noexcept {
#if defined(__x86_64__)
    std::uintptr_t sp;
    asm("mov %%rsp, %0" : "=r"(sp));
    return sp;
#elif defined(__aarch64__)
    std::uintptr_t sp;
    asm("mov %0, sp" : "=r"(sp));
    return sp;
#else
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
}

}  // namespace pdfm
