// The running thread's stack bounds, as the C library knows them: for a
// thread it created, the block it allocated; for the main thread, the
// mapping that holds the stack and the process's stack limit. A stack that
// is none of the thread's own is known by the mapping that holds it.
#include "stack.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

StackSpan thread_stack() noexcept {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return {};
    void* low = nullptr;  // stays so when the attributes hold no stack
    std::size_t size = 0;
    pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (!low) return {};
    std::uintptr_t from = reinterpret_cast<std::uintptr_t>(low);
    return {from, from + size};
}

namespace {

// One line of the kernel's list: "low-high perms offset dev inode [path]",
// the addresses in hex. Only its start matters, and the path of the
// process's first stack, which is short.
struct Line {
    char text[128];
    std::size_t length = 0;

    void add(char c) noexcept {
        if (length < sizeof text - 1) text[length++] = c;
    }
};

std::uintptr_t hex_at(const char*& p) noexcept {
    std::uintptr_t value = 0;
    for (;; ++p) {
        int digit = *p >= '0' && *p <= '9' ? *p - '0' : *p >= 'a' && *p <= 'f' ? *p - 'a' + 10 : -1;
        if (digit < 0) return value;
        value = value * 16 + static_cast<std::uintptr_t>(digit);
    }
}

// What a line says: the mapping's span and its permissions ("rw-p"), and
// whether it is the process's first stack.
struct Entry {
    StackSpan span;
    char perms[4] = {};
    bool first_stack = false;
};
bool read_line(Line& line, Entry* entry) noexcept {
    line.text[line.length] = '\0';
    const char* p = line.text;
    std::uintptr_t low = hex_at(p);
    if (*p++ != '-') return false;
    std::uintptr_t high = hex_at(p);
    if (*p++ != ' ' || std::strlen(p) < sizeof entry->perms) return false;
    entry->span = {low, high};
    std::memcpy(entry->perms, p, sizeof entry->perms);
    const char* path = std::strrchr(line.text, ' ');
    entry->first_stack = path && std::strcmp(path + 1, "[stack]") == 0;
    return true;
}

// A guard below a stack: no access at all, and small (the reserve of a
// heap that it has not grown into yet allows no access either, but spans
// megabytes).
constexpr std::uintptr_t guard_limit = 1024 * 1024;
bool is_guard(const Entry& below, std::uintptr_t low) noexcept {
    return below.span.high == low && below.span.high - below.span.low <= guard_limit &&
           std::memcmp(below.perms, "---", 3) == 0;
}

// The list is read in pieces into a buffer of the process's own rather than
// of the stack: the call that reads it may stand near the end of a small
// one. The interpreter's lock, held by every caller, keeps it to one.
char piece[4096];

}  // namespace

Mapping mapping_at(std::uintptr_t at) noexcept {
    int fd;
    do {
        fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {};
    Mapping found;
    Line line;
    Entry below, entry;
    bool done = false;
    while (!done) {
        ssize_t got = read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t k = 0; k < got && !done; ++k) {
            if (piece[k] != '\n') {
                line.add(piece[k]);
                continue;
            }
            bool whole = read_line(line, &entry);
            line.length = 0;
            if (!whole) continue;
            if (!entry.span.holds(at)) {
                below = entry;  // the list runs from the lowest address up
                continue;
            }
            done = true;
            // Written to, and not the first stack, which grows on demand.
            if (entry.perms[0] == 'r' && entry.perms[1] == 'w' && !entry.first_stack)
                found = {entry.span, entry.perms[3] == 's' || is_guard(below, entry.span.low)};
        }
    }
    close(fd);
    return found;
}

}  // namespace pdfm
