// Counts the heap allocations of the whole process, the module's included
// (it allocates through the C library, which this program interposes), so
// the benchmarks can report allocations per record.
#include "alloc_count.h"

#include <atomic>
#include <cstddef>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);

namespace {
std::atomic<uint64_t> gAllocations{0};
}

void *malloc(size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void *realloc(void *block, size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(block, size);
}
}

namespace emfbench {
uint64_t Allocations() { return gAllocations.load(std::memory_order_relaxed); }
} // namespace emfbench
