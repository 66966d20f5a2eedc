// Per-stream state of the text subsystem (outside the snapshot).
#pragma once

#include <cstdint>

namespace emf {

struct TextStreamState {
    void *reserved; // placeholder until text output lands
};

} // namespace emf
