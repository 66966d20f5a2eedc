// Per-stream state of the images subsystem (outside the snapshot).
#pragma once

#include <cstdint>

namespace emf {

// One TRIVERTEX of EMR_GRADIENTFILL, as read.
struct GradientVertex {
    int32_t x, y;
    uint16_t red, green, blue, alpha;
};
static_assert(sizeof(GradientVertex) == 16);

struct ImagesStreamState {
    // The vertices of the gradient fill being handled.  Grown as records
    // need it and kept for the next one; VwStreamClose frees it.
    GradientVertex *vertices;
    uint32_t vertexCapacity; // entries allocated
};

} // namespace emf
