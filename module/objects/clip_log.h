// The clip as the host has it: the steps sent since the clip was last
// turned off or replaced, kept so that it can be sent again after a
// temporary clip (clipped text) or after EMR_RESTOREDC, or moved
// (EMR_OFFSETCLIPRGN).  Only rectangles are kept; a clip made from a drawn
// path, or more steps than the log holds, leaves the log "lost", and then
// nothing relies on it.
#pragma once

#include <cstdint>

#include <emffilter/emffilter.h>

namespace emf {

inline constexpr uint32_t kClipLogSteps = 8;
inline constexpr uint32_t kClipLogRects = 32;

struct ClipStep {
    uint32_t recordOffset; // file offset of the record that sent it
    uint32_t value;        // CLIP_PATH_*
    uint8_t device;        // rectangles in device units (a region), else logical
    uint8_t firstRect, rectCount;
    // The first step of the clip this step belongs to: EMR_OFFSETCLIPRGN
    // logs the host's clip again, moved, after the steps it moved, which
    // stay for a saved clip made of them.
    uint8_t runStart;
    EmfRect bounds;
    TransformBlock world, page; // the transform a logical step was sent under
};

// On the heap from the first step on, so that pictures without a clip
// carry none of it.
struct ClipLogData {
    ClipStep steps[kClipLogSteps];
    EmfRect rects[kClipLogRects];
};

struct ClipLog {
    ClipLogData *data;
    uint8_t stepCount;
    uint8_t rectCount;
    uint8_t lost;          // the host's clip cannot be built from the steps
    uint8_t resetByRecord; // resetOffset names the record that began the log
    uint32_t resetOffset;
    // Counts the changes that drop steps, so that a saved step count is
    // only trusted while the steps it counts are still the log's.
    uint32_t generation;
};

// What EMR_SAVEDC keeps of the log: the steps that make its clip.
inline constexpr uint8_t kClipMarkLost = 0xFF;
struct ClipMark {
    uint32_t generation;
    uint8_t steps; // kClipMarkLost when the clip was not known
};

} // namespace emf
