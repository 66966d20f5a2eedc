// The heads of large handles (LargeHandleMap in objects_types.h): lookups
// and insertions that cost at most 32 steps whatever the handles are.
#pragma once

#include <cstdint>

#include "objects/objects_types.h"

namespace emf {

// The head stored for `handle`, 0 when it has none.
uint32_t HandleMapFind(const LargeHandleMap &m, uint32_t handle);

// Makes room for one more handle; false when the heap refuses (the map
// keeps every handle it had).
bool HandleMapReserve(LargeHandleMap &m);

// The head of `handle`, entered with head 0 when it is new.  Allocation-free
// after HandleMapReserve.
uint32_t &HandleMapEnter(LargeHandleMap &m, uint32_t handle);

// Forgets every handle; the blocks stay for the next section.
inline void HandleMapClear(LargeHandleMap &m) { m.leafCount = 0; }

// Frees the blocks and forgets them.
void HandleMapRelease(LargeHandleMap &m);

} // namespace emf
