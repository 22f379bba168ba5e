// The running thread's stack bounds, as the C library knows them: for a
// thread it created, the block it allocated; for the main thread, the
// mapping that holds the stack and the process's stack limit.
#include "stack.h"

#include <pthread.h>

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
