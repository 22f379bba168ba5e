// The interpreter keeps the current thread state in a thread-local variable
// of its own object (libpython, or the executable it is linked into), which
// PyThreadState_Get() reads through the C library's general TLS lookup.
// That lookup costs a good part of a call as cheap as mm_to_pt, and every
// call needs the state: each counts in its Python depth. So the variable is
// found once: in the thread-local block of the object that holds
// PyThreadState_Get, the one word that holds the current state. Each thread
// then reads it at its own address, which the C library's lookup gives at
// the thread's first call, and which stays valid for as long as the thread
// runs; a thread's state swapped or made anew is read there too. The word is
// confirmed in each thread against PyThreadState_Get() before it is used.
#include "thread_state.h"

#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
#define PDFM_READS_TLS_BLOCK 1
#include <link.h>

#include <cstdint>
#include <cstring>

// The C library's lookup of an object's thread-local block, as compiled
// code calls it; its argument is the module and the offset in its block.
struct TlsIndex {
    unsigned long module;
    unsigned long offset;
};
extern "C" void* __tls_get_addr(TlsIndex*);
#endif

namespace pdfm {

#ifdef PDFM_READS_TLS_BLOCK
namespace {

// What is known of the variable, process-wide: found by the first call of
// any thread, with the interpreter's lock held, so never by two at once.
enum class Search { not_yet, found, none };
Search search = Search::not_yet;
TlsIndex variable = {0, 0};

struct Holder {
    std::uintptr_t function;  // an address within the object sought
    unsigned long module;     // its TLS module id; 0: none found
    std::size_t block_size;   // the size of its thread-local block
};

int find_holder(dl_phdr_info* info, std::size_t, void* data) noexcept {
    Holder* holder = static_cast<Holder*>(data);
    bool holds = false;
    std::size_t tls_size = 0;
    for (int k = 0; k < info->dlpi_phnum; ++k) {
        const auto& seg = info->dlpi_phdr[k];
        std::uintptr_t start = info->dlpi_addr + seg.p_vaddr;
        if (seg.p_type == PT_LOAD && holder->function >= start && holder->function - start < seg.p_memsz)
            holds = true;
        if (seg.p_type == PT_TLS) tls_size = seg.p_memsz;
    }
    if (!holds) return 0;
    holder->module = info->dlpi_tls_modid;
    holder->block_size = tls_size;
    return 1;
}

void find_variable(PyThreadState* current) noexcept {
    search = Search::none;
    Holder holder = {reinterpret_cast<std::uintptr_t>(&PyThreadState_Get), 0, 0};
    if (!dl_iterate_phdr(find_holder, &holder) || holder.module == 0) return;
    TlsIndex start = {holder.module, 0};
    const unsigned char* block = static_cast<const unsigned char*>(__tls_get_addr(&start));
    if (!block) return;
    std::size_t found = 0, matches = 0;
    for (std::size_t at = 0; at + sizeof(PyThreadState*) <= holder.block_size; at += alignof(PyThreadState*)) {
        PyThreadState* word;
        std::memcpy(&word, block + at, sizeof word);
        if (word == current) found = at, ++matches;
    }
    if (matches != 1) return;
    variable = {holder.module, static_cast<unsigned long>(found)};
    search = Search::found;
}

}  // namespace

PyThreadState** current_thread_state_slot() noexcept {
    PyThreadState* current = PyThreadState_Get();
    if (search == Search::not_yet) find_variable(current);
    if (search != Search::found) return nullptr;
    auto slot = static_cast<PyThreadState**>(__tls_get_addr(&variable));
    return slot && *slot == current ? slot : nullptr;
}

#else

PyThreadState** current_thread_state_slot() noexcept { return nullptr; }

#endif

}  // namespace pdfm
