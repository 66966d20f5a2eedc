// Point-list records: single figures, figure lists and POLYDRAW.
//
// Single figures and figure lists stream their points through a 128-point
// block, one host call per block, so a figure of any length costs no memory.
// Every count a record states is checked against what the record can hold
// before it drives a loop or an allocation: no handler reads outside its
// record.
#include "geometry/poly.h"
#include "filter/heap.h"
#include "geometry/geometry.h"

namespace emf {

namespace {

constexpr uint32_t kBoundsSize = 16; // rclBounds

inline uint32_t PointSize(bool is16) { return is16 ? 4 : 8; }

// One byte of the record; end of input is fatal as in the other readers.
inline uint8_t ReadU8(FilterProc *p) {
    const uint32_t b = GetByte(In(p));
    if (b == kEndOfInput) AbortEndOfInput(p);
    return uint8_t(b);
}

[[noreturn]] void AbortFigureList(FilterProc *p, uint32_t code) {
    ReleaseFigureList(p->st.geometry);
    Abort(p, code);
}

[[noreturn]] void AbortPolyDraw(FilterProc *p, uint32_t code) {
    ReleasePolyDraw(p->st.geometry);
    Abort(p, code);
}

// A figure list: every figure in its own poly figure, all inside one host
// path of the record's own, drawn with stroke and fill whatever the kind.
void DrawFigureList(FilterProc *p, uint32_t kind, bool is16) {
    p->st.breakCheck = true;
    PathBeginPayload header;
    header.size = sizeof header;
    header.bounds = ReadRect(p);
    header.reserved = 0;
    const uint32_t nPolys = ReadU32(p);
    const uint32_t cptl = ReadU32(p);
    if (int32_t(nPolys) < 0 || int32_t(cptl) < 0) Abort(p, ABORT_BAD_DATA);
    // A plausibility bound (points counted at half their size), in 64 bits
    // so that a huge count cannot wrap into a small bound.
    const uint64_t bound = 32 + 4 * uint64_t(nPolys) + (is16 ? 2 : 4) * uint64_t(cptl);
    if (bound > p->st.recordSize) Abort(p, ABORT_BAD_DATA);

    GeometryStreamState &g = p->st.geometry;
    ReleaseFigureList(g); // whatever a record cut short left behind
    g.figureBlock = static_cast<EmfPoint *>(MemAlloc(POLY_POINTS_PER_BLOCK * sizeof(EmfPoint)));
    if (g.figureBlock == nullptr) AbortFigureList(p, ABORT_NO_MEMORY);
    for (uint32_t i = 0; i < nPolys; ++i) {
        if (!MemReserve(reinterpret_cast<void **>(&g.figureCounts), &g.figureCountCapacity, i + 1,
                        sizeof(uint32_t), nPolys))
            AbortFigureList(p, ABORT_NO_MEMORY);
        g.figureCounts[i] = ReadU32(p);
    }

    EmitGraphic(p, GOP_PATH_BEGIN, sizeof header, &header);
    const uint32_t pointSize = PointSize(is16);
    uint64_t total = 0;
    for (uint32_t i = 0; i < nPolys; ++i) {
        const uint32_t count = g.figureCounts[i];
        // The figure's points must lie inside the record.
        if (count > RecordRoom(p) / pointSize) AbortFigureList(p, ABORT_BAD_DATA);
        EmitPolyBegin(p, kind, count);
        StreamRecordPoints(p, g.figureBlock, count, is16, false);
        EmitPolyEnd(p);
        EmitGraphic(p, GOP_CLOSE_FIGURE, 0, nullptr);
        total += count;
        if (total > cptl) AbortFigureList(p, ABORT_BAD_DATA);
    }
    EmitGraphic(p, GOP_PATH_END, 0, nullptr);
    const PathDrawPayload draw = {PATH_DRAW_STROKE_AND_FILL};
    EmitGraphic(p, GOP_PATH_DRAW, sizeof draw, &draw);
    ReleaseFigureList(g);
}

} // namespace

void StreamRecordPoints(FilterProc *p, EmfPoint *block, uint32_t count, bool is16,
                        bool movesCurrent) {
    PositionSnapshot &s = p->snap;
    s.pointCount = uint16_t(count);
    s.pointsSent = 0;
    // A block is read whole (one bounds check per block while it lies in the
    // input buffer), then sent.
    for (uint32_t sent = 0; sent < count;) {
        const uint32_t left = count - sent;
        const uint32_t n = left < POLY_POINTS_PER_BLOCK ? left : POLY_POINTS_PER_BLOCK;
        if (is16)
            ReadPoints16(p, block, n);
        else
            ReadPoints32(p, block, n);
        EmitPolyPoints(p, block, n);
        if (movesCurrent) s.currentPosition = block[n - 1];
        sent += n;
        s.pointsSent = uint16_t(sent);
    }
    s.pointsSent = 0;
}

void EmitPolyFigure(FilterProc *p, uint32_t kind, const EmfPoint *points, uint32_t count) {
    EmitPolyBegin(p, kind, count);
    for (uint32_t i = 0; i < count; i += POLY_POINTS_PER_BLOCK) {
        const uint32_t n = count - i < POLY_POINTS_PER_BLOCK ? count - i : POLY_POINTS_PER_BLOCK;
        EmitPolyPoints(p, points + i, n);
    }
    EmitPolyEnd(p);
}

// EMR_POLYBEZIER .. EMR_POLYLINETO and their 16-bit forms.
void HandlePolyFigure(FilterProc *p) {
    p->st.breakCheck = true;
    const uint32_t type = p->st.recordType;
    const bool is16 = type >= EMR_POLYBEZIER16;
    uint32_t kind = POLY_KIND_POLYLINE;
    bool movesCurrent = false;
    switch (is16 ? type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : type) {
    case EMR_POLYBEZIER: kind = POLY_KIND_BEZIER; break;
    case EMR_POLYGON: kind = POLY_KIND_POLYGON; break;
    case EMR_POLYLINE: kind = POLY_KIND_POLYLINE; break;
    case EMR_POLYBEZIERTO:
        kind = POLY_KIND_BEZIER_TO;
        movesCurrent = true;
        break;
    case EMR_POLYLINETO:
        kind = POLY_KIND_POLYLINE_TO;
        movesCurrent = true;
        break;
    }
    Skip(In(p), kBoundsSize);
    const uint32_t cptl = ReadU32(p);
    if (cptl > UINT16_MAX) Abort(p, ABORT_BAD_DATA);
    if (cptl > RecordRoom(p) / PointSize(is16)) Abort(p, ABORT_BAD_DATA);
    EmitPolyBegin(p, kind, cptl);
    StreamRecordPoints(p, p->st.geometry.pointBuffer, cptl, is16, movesCurrent);
    EmitPolyEnd(p);
}

void HandlePolyPolyline(FilterProc *p) { DrawFigureList(p, POLY_KIND_POLYLINE, false); }
void HandlePolyPolygon(FilterProc *p) { DrawFigureList(p, POLY_KIND_POLYGON, false); }
void HandlePolyPolyline16(FilterProc *p) { DrawFigureList(p, POLY_KIND_POLYLINE, true); }
void HandlePolyPolygon16(FilterProc *p) { DrawFigureList(p, POLY_KIND_POLYGON, true); }

// EMR_POLYDRAW and EMR_POLYDRAW16: points with a type byte each, drawn as
// moves, lines and three-point Bézier segments.  The arrays hang off the
// instance while they live, so a record cut short leaks nothing once the
// stream is closed.
void HandlePolyDraw(FilterProc *p) {
    p->st.breakCheck = true;
    const bool is16 = p->st.recordType == EMR_POLYDRAW16;
    GeometryStreamState &g = p->st.geometry;
    ReleasePolyDraw(g); // whatever a record cut short left behind
    Skip(In(p), kBoundsSize);
    // Only the low half of cptl counts.
    const uint32_t count = ReadU16(p);
    ReadU16(p);
    p->snap.pointCount = uint16_t(count);
    if (uint64_t(count) * (PointSize(is16) + 1) > RecordRoom(p)) Abort(p, ABORT_BAD_DATA);
    if (count == 0) return;

    g.polyDrawPoints = static_cast<EmfPoint *>(MemAlloc(count * sizeof(EmfPoint)));
    if (g.polyDrawPoints == nullptr) Abort(p, ABORT_READ_NO_MEMORY);
    if (is16)
        ReadPoints16(p, g.polyDrawPoints, count);
    else
        ReadPoints32(p, g.polyDrawPoints, count);
    g.polyDrawTypes = static_cast<uint8_t *>(MemAlloc(count));
    if (g.polyDrawTypes == nullptr) Abort(p, ABORT_READ_NO_MEMORY);
    for (uint32_t i = 0; i < count; ++i)
        g.polyDrawTypes[i] = ReadU8(p);

    const EmfPoint *pt = g.polyDrawPoints;
    const uint8_t *types = g.polyDrawTypes;
    EmfPoint &current = p->snap.currentPosition;
    for (uint32_t i = 0; i < count;) {
        uint32_t last = i; // the point whose type byte may close the figure
        switch (types[i] & ~PT_CLOSEFIGURE) {
        case PT_LINETO:
            EmitGraphic(p, GOP_LINE_TO, sizeof(EmfPoint), &pt[i]);
            current = pt[i];
            i += 1;
            break;
        case PT_MOVETO:
            current = pt[i];
            EmitGraphic(p, GOP_MOVE_TO, sizeof(EmfPoint), &pt[i]);
            i += 1;
            break;
        case PT_BEZIERTO:
            // A segment is this point and the next two; it may not run past
            // the arrays.
            if (count - i < 3) AbortPolyDraw(p, ABORT_BAD_DATA);
            EmitPolyBegin(p, POLY_KIND_BEZIER_TO, 3);
            EmitPolyPoints(p, &pt[i], 3);
            EmitPolyEnd(p);
            last = i + 2;
            current = pt[last];
            i += 3;
            break;
        default: AbortPolyDraw(p, ABORT_BAD_DATA);
        }
        if (types[last] & PT_CLOSEFIGURE) EmitGraphic(p, GOP_CLOSE_FIGURE, 0, nullptr);
    }
    ReleasePolyDraw(g);
}

} // namespace emf
