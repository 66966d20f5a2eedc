// Per-stream state of the drawing-state subsystem (outside the snapshot).
#pragma once

#include <cstdint>

#include <emffilter/emffilter.h>

#include "objects/clip_log.h"

namespace emf {

// One EMR_SAVEDC: its level and record offset are the key, the rest is what
// EMR_RESTOREDC brings back.
struct SavedDc {
    uint16_t level;
    uint32_t recordOffset; // file offset of the EMR_SAVEDC record
    uint32_t previous;     // 1 + index of the entry below of the same level, 0 none
    EmfPoint windowOrg, windowExt, viewportOrg, viewportExt;
    uint8_t bkMode;
    uint32_t bkColor;
    TransformBlock worldTransform;
    uint8_t mapMode;
    uint32_t textColor;
    ClipMark clip; // the clip steps of the saved state
};

struct StateStreamState {
    SavedDc *saveStack; // heap array, saveCapacity entries, saveCount in use
    uint16_t saveCount; // at most 65535: further saves are not pushed
    uint32_t saveCapacity;
    // Per level: 1 + index of the newest entry of that level, 0 none; the
    // levels pushed so far are covered.  A restore goes straight to its
    // level's entries instead of scanning a stack of up to 65535.
    uint32_t *levelHeads;
    uint32_t levelHeadCount;
    EmfPoint pendingExt; // extent of the record being handled, before acceptance
    EmfPoint pendingOrg; // origin of the record being handled
};

} // namespace emf
