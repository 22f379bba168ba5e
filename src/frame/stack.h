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
// On a stack whose low end is not known (mapping_at: not bounded), the
// nested levels may take `unbounded_room` below the first of them found
// there, and the margin below that is taken to be there too: coroutine
// libraries allocate stacks of 64 KiB and more, and the first nested
// level stands a few KiB below the top of one.
#if defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
inline constexpr std::size_t stack_margin = 64 * 1024;
inline constexpr std::size_t outer_call_margin = 16 * 1024;
inline constexpr std::size_t unbounded_room = 32 * 1024;
#else
inline constexpr std::size_t stack_margin = 32 * 1024;
inline constexpr std::size_t outer_call_margin = 8 * 1024;
inline constexpr std::size_t unbounded_room = 16 * 1024;
#endif

// A stack's extent, [low, high); both 0 where it is not known.
struct StackSpan {
    std::uintptr_t low = 0, high = 0;

    bool holds(std::uintptr_t at) const noexcept { return at >= low && at < high; }
};

// The running thread's own stack. The main thread's is read from the
// process's mappings, so this is for a thread's first call only.
StackSpan thread_stack() noexcept;

// The stack that `at` lies in when it is none of the thread's own (one that
// a coroutine library made and switched to): the mapping that holds it, as
// the kernel lists the process's mappings. Not known (0, 0) where the
// kernel's list cannot be read, or where the mapping grows on demand (the
// process's first stack), so that its low end says nothing of its limit.
// `bounded`: whether the mapping's low end is that stack's own. So it is
// where the mapping is shared (an object of its own, which no neighbour
// joins) or where a page that may not be touched lies right below it (the
// guard such libraries put there). A stack from malloc lies in a heap, far
// above the heap's low end, and a private mapping without a guard joins
// one made right below it (the kernel lists the two as one): there the low
// end says nothing of where the stack ends.
// Reads a file: for the first level that nests on such a stack.
struct Mapping {
    StackSpan span;
    bool bounded = false;
};
Mapping mapping_at(std::uintptr_t at) noexcept;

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
