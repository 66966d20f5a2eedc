// Per-stream state of the text subsystem (outside the snapshot).
#pragma once

#include <cstdint>

namespace emf {

struct TextStreamState {
    // The characters of the text record being handled, one 16-bit unit per
    // stored character.  Grown as records need it and kept for the next
    // one; it hangs here (not on the stack) so that an abort in the middle
    // of a string leaks nothing once VwStreamClose runs.
    uint16_t *units;
    uint32_t unitCapacity; // units allocated
};

} // namespace emf
