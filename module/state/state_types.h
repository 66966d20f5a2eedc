// Per-stream state of the drawing-state subsystem (outside the snapshot).
#pragma once

#include <cstdint>

#include <emffilter/emffilter.h>

namespace emf {

struct SavedDc {
    uint16_t level;
    uint32_t recordOffset; // file offset of the EMR_SAVEDC record
    EmfPoint windowOrg, windowExt, viewportOrg, viewportExt;
    TransformBlock worldTransform;
    uint8_t mapMode;
    uint32_t textColor;
};

struct StateStreamState {
    SavedDc *saveStack; // heap array, saveCount entries
    uint16_t saveCount;
    uint32_t saveCapacity;
    EmfPoint pendingExt; // extent of the record being handled, before acceptance
    EmfPoint pendingOrg;
};

} // namespace emf
