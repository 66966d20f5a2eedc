// Heap allocations (malloc, calloc, realloc) made by the process so far.
#pragma once

#include <cstdint>

namespace emfbench {
uint64_t Allocations();
} // namespace emfbench
