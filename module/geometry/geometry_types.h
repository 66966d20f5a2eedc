// Per-stream state of the geometry subsystem (outside the snapshot).
#pragma once

#include <cstdint>

#include <emffilter/emffilter.h>

namespace emf {

struct GeometryStreamState {
    EmfPoint pointBuffer[POLY_POINTS_PER_BLOCK]; // poly figures stream through it
    EmfPoint *polyDrawPoints;                    // EMR_POLYDRAW work arrays
    uint8_t *polyDrawTypes;
};

} // namespace emf
