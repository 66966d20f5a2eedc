// Poly figures as the host receives them: GOP_POLY_BEGIN (kind, count), the
// points in blocks of at most POLY_POINTS_PER_BLOCK with GOP_POLY_POINTS,
// then GOP_POLY_END.  A figure is never held whole; callers that compute
// their points put them one at a time into the instance's pointBuffer,
// which goes out each time it fills:
//
//   EmitPolyBegin(p, POLY_KIND_POLYGON, 3);
//   uint32_t filled = 0;
//   for (...) PolyPut(p, filled, pt);
//   PolyFlush(p, filled);
//   EmitPolyEnd(p);
//
// Nothing here allocates, and every call may reach the host.
#pragma once

#include <cstdint>

#include "filter/instance.h"

namespace emf {

inline void EmitPolyBegin(FilterProc *p, uint32_t kind, uint32_t count) {
    const PolyBeginPayload b = {kind, count};
    EmitGraphic(p, GOP_POLY_BEGIN, sizeof b, &b);
}

// Sends n points, 1 <= n <= POLY_POINTS_PER_BLOCK.
inline void EmitPolyPoints(FilterProc *p, const EmfPoint *points, uint32_t n) {
    EmitGraphic(p, GOP_POLY_POINTS, n * uint32_t(sizeof(EmfPoint)), points);
}

inline void EmitPolyEnd(FilterProc *p) { EmitGraphic(p, GOP_POLY_END, 0, nullptr); }

// Adds one point to pointBuffer, which holds `filled` points; a full buffer
// is sent and emptied.
inline void PolyPut(FilterProc *p, uint32_t &filled, EmfPoint point) {
    EmfPoint *buffer = p->st.geometry.pointBuffer;
    buffer[filled++] = point;
    if (filled == POLY_POINTS_PER_BLOCK) {
        EmitPolyPoints(p, buffer, filled);
        filled = 0;
    }
}

// Sends what pointBuffer still holds.
inline void PolyFlush(FilterProc *p, uint32_t &filled) {
    if (filled == 0) return;
    EmitPolyPoints(p, p->st.geometry.pointBuffer, filled);
    filled = 0;
}

// A whole figure from points the caller holds: begin, blocks, end.
void EmitPolyFigure(FilterProc *p, uint32_t kind, const EmfPoint *points, uint32_t count);

// Reads `count` points of the current record (i32 pairs, or i16 pairs
// sign-extended when `is16`) and sends them through `block` (room for
// POLY_POINTS_PER_BLOCK points).  With `movesCurrent` each block's last
// point becomes the current position.  The caller has checked that the
// record holds the points, and sends begin and end itself.
void StreamRecordPoints(FilterProc *p, EmfPoint *block, uint32_t count, bool is16,
                        bool movesCurrent);

} // namespace emf
