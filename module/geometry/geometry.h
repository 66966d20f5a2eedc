// Record handlers of the geometry subsystem and what they share.
#pragma once

#include <cstdint>

#include "filter/instance.h"
#include "input/readers.h"

namespace emf {

// Bytes of the current record not yet read.  A handler that is already
// past the record end has met malformed data.
inline uint32_t RecordRoom(FilterProc *p) {
    const uint32_t used = CurrentOffset(In(p)) - p->st.recordStart;
    if (used > p->st.recordSize) Abort(p, ABORT_BAD_DATA);
    return p->st.recordSize - used;
}

// Frees the work blocks of one record kind and forgets them.
void ReleasePolyDraw(GeometryStreamState &g);
void ReleaseFigureList(GeometryStreamState &g);

// Poly figures.
void HandlePolyFigure(FilterProc *p); // the single-figure types, 32- and 16-bit
void HandlePolyPolyline(FilterProc *p);
void HandlePolyPolygon(FilterProc *p);
void HandlePolyPolyline16(FilterProc *p);
void HandlePolyPolygon16(FilterProc *p);
void HandlePolyDraw(FilterProc *p); // EMR_POLYDRAW and EMR_POLYDRAW16

// Shapes and arcs.
void HandleMoveToEx(FilterProc *p);
void HandleLineTo(FilterProc *p);
void HandleRectangle(FilterProc *p);
void HandleEllipse(FilterProc *p);
void HandleRoundRect(FilterProc *p);
void HandleArc(FilterProc *p);
void HandleChord(FilterProc *p);
void HandlePie(FilterProc *p);
void HandleArcTo(FilterProc *p);
void HandleAngleArc(FilterProc *p);

// Paths.
void HandleBeginPath(FilterProc *p);
void HandleEndPath(FilterProc *p);
void HandleCloseFigure(FilterProc *p);
void HandleFillPath(FilterProc *p);
void HandleStrokeAndFillPath(FilterProc *p);
void HandleStrokePath(FilterProc *p);
void HandleSelectClipPath(FilterProc *p);
void HandleAbortPath(FilterProc *p);

} // namespace emf
