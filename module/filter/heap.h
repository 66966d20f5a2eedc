// The module's one heap layer.  Every allocation goes through these calls,
// which go straight to the C library, so a host that interposes malloc and
// friends sees all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace emf {

inline void *MemAlloc(size_t size) { return std::malloc(size); }
inline void *MemCalloc(size_t count, size_t size) { return std::calloc(count, size); }
inline void *MemRealloc(void *block, size_t size) { return std::realloc(block, size); }
inline void MemFree(void *block) { std::free(block); }

// Frees *block and forgets it.
template <typename T> inline void MemRelease(T *&block) {
    std::free(block);
    block = nullptr;
}

// Makes room for `needed` elements of `elemSize` bytes in *block, whose
// capacity is *capacity elements.  Grows geometrically, never beyond
// `maxCount` elements and never with an overflowing size.  Returns false
// (leaving the block as it was) when the heap refuses or the limit is hit.
inline bool MemReserve(void **block, uint32_t *capacity, uint32_t needed, size_t elemSize,
                       uint32_t maxCount) {
    if (needed <= *capacity) return true;
    if (needed > maxCount) return false;
    uint64_t grown = *capacity < 8 ? 8 : uint64_t(*capacity) * 2;
    if (grown < needed) grown = needed;
    if (grown > maxCount) grown = maxCount;
    void *next = std::realloc(*block, size_t(grown) * elemSize);
    if (next == nullptr) return false;
    *block = next;
    *capacity = uint32_t(grown);
    return true;
}

} // namespace emf
