// Entry point of Zestaro.exe.
#include "shell/app.h"

#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>

namespace {

// Held for the program's life (PrepareHeap); volatile, or the compiler would
// drop an allocation that nothing reads.
void* volatile HeapBelowLargePages = nullptr;

// Lays the heap out for a quick start. On a virtual machine the first touch
// of a 4 KB page costs about 15 us, and the start touched some 700 of them
// before its first paint (pixel buffers, decoded images, the registry's
// cache): half of its time. One 2 MB page costs about 150 us. So:
// - every thread uses the one heap, and nothing is handed back to the
//   kernel: a buffer freed (the skin files, the paint's back buffer) is
//   reused by the next one instead of being faulted in afresh;
// - the heap grows once by 16 MB, and the part above its first 2 MB
//   boundary may be backed by 2 MB pages. The part below the boundary is
//   taken by one allocation that is never touched (it costs address space
//   only), so that what the program allocates next lands above it.
// Where the kernel gives no 2 MB pages the heap is used as usual.
void PrepareHeap() {
#if !defined(__SANITIZE_ADDRESS__) // the sanitizers bring their own heap
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
    const size_t kGrowth = 16 << 20, kLargePage = 2 << 20;
    char* block = static_cast<char*>(std::malloc(kGrowth));
    if (!block)
        return;
    uintptr_t from = (uintptr_t(block) + kLargePage - 1) & ~uintptr_t(kLargePage - 1);
    uintptr_t to = (uintptr_t(block) + kGrowth) & ~uintptr_t(kLargePage - 1);
    std::free(block);
    if (size_t gap = from - uintptr_t(block); gap > 64)
        HeapBelowLargePages = std::malloc(gap - 32); // less its header and the next one's
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

} // namespace

int main() {
    PrepareHeap();
    WCHAR commandLine[1] = {0};
    return ZestaroMain(GetModuleHandle(nullptr), nullptr, commandLine, SW_SHOW);
}
