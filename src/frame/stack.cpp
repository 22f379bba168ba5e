// The running thread's stack bounds, as the C library knows them: for a
// thread it created, the block it allocated; for the main thread, the
// mapping that holds the stack and the process's stack limit.
#include "stack.h"

#include <pthread.h>

// glibc 2.32 and 2.34 gave these calls new symbol versions when it moved
// them from libpthread into libc, with the same behaviour under both. A
// reference to the new version would make the extension refuse to load on
// every older glibc, so each is bound to the version that the architecture's
// first glibc gave it. On a glibc before the move they lie in libpthread,
// which every interpreter built there links, in the scope where an
// extension finds the interpreter's own symbols.
#if defined(__GLIBC__) && defined(__ELF__)
#if defined(__x86_64__)
#define PDFM_GLIBC_BASE "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define PDFM_GLIBC_BASE "GLIBC_2.17"
#endif
#ifdef PDFM_GLIBC_BASE
__asm__(".symver pthread_getattr_np,pthread_getattr_np@" PDFM_GLIBC_BASE);
__asm__(".symver pthread_attr_getstack,pthread_attr_getstack@" PDFM_GLIBC_BASE);
#endif
#endif

namespace pdfm {

std::uintptr_t stack_low_end() noexcept {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* low = nullptr;  // stays so when the attributes hold no stack
    std::size_t size = 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    return reinterpret_cast<std::uintptr_t>(low);
}

}  // namespace pdfm
