// The open path as other drawing records see it.  EMR_BEGINPATH opens a
// host path with a bounding rectangle found by looking ahead; anything that
// must be drawn outside the path while it is open (text) closes the host
// path first and reopens it with the same header afterwards.  A path
// interrupted that way is not drawn by its drawing record.
#pragma once

#include "filter/instance.h"

namespace emf {

inline bool PathIsOpen(const FilterProc *p) { return p->snap.path.pathOpen != 0; }

// The GAT_CLIP_PATH value of a region mode (RGN_AND .. RGN_COPY), or
// CLIP_PATH_OFF for a value that is not one: then nothing is to be sent.
inline uint32_t ClipPathValue(uint32_t mode) {
    switch (mode) {
    case RGN_AND: return CLIP_PATH_AND;
    case RGN_OR: return CLIP_PATH_OR;
    case RGN_XOR: return CLIP_PATH_XOR;
    case RGN_DIFF: return CLIP_PATH_DIFF;
    case RGN_COPY: return CLIP_PATH_COPY;
    default: return CLIP_PATH_OFF;
    }
}

// Closes the host path when one is open, and marks it interrupted.
inline void InterruptPath(FilterProc *p) {
    PathState &path = p->snap.path;
    if (path.pathOpen == 0) return;
    path.pathInterrupted = 1;
    EmitGraphic(p, GOP_PATH_END, 0, nullptr);
}

// Reopens the host path with the header EMR_BEGINPATH sent, when a path is
// open.
inline void ReopenPath(FilterProc *p) {
    const PathState &path = p->snap.path;
    if (path.pathOpen == 0) return;
    EmitGraphic(p, GOP_PATH_BEGIN, sizeof path.pathHeader, &path.pathHeader);
}

} // namespace emf
