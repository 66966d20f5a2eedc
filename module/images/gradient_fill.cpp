// EMR_GRADIENTFILL.  A rectangle gradient becomes a two-stop linear
// gradient definition followed by a rectangle drawn with the gradient
// brush; a triangle becomes a solid triangle in its first vertex's colour.
// The host's current brush is sent again at the end.
#include "filter/heap.h"
#include "images/images.h"
#include "input/readers.h"
#include "objects/color.h"

namespace emf {

namespace {

constexpr uint32_t kVertexSize = 16;        // TRIVERTEX
constexpr uint32_t kRectEntrySize = 8;      // GRADIENT_RECT
constexpr uint32_t kTriangleEntrySize = 12; // GRADIENT_TRIANGLE

// Bytes of the record not yet read.  Reading past the record end is
// malformed data, reported here before anything is drawn.
uint32_t RecordRoom(FilterProc *p) {
    const uint32_t used = CurrentOffset(In(p)) - p->st.recordStart;
    if (used > p->st.recordSize) Abort(p, ABORT_BAD_DATA);
    return p->st.recordSize - used;
}

void DrawRectangles(FilterProc *p, const GradientVertex *v, uint32_t nVer, uint32_t count,
                    uint32_t mode) {
    GradientDescriptor d = {};
    d.marker = -1;
    d.block.angle = mode == GRADIENT_FILL_RECT_H ? GRADIENT_ANGLE_RECT_H : GRADIENT_ANGLE_RECT_V;
    const GradientBrushAttr brush = {BRUSH_GRADIENT, 0, -1, 0};
    auto tagged = HostRoutine<SOPutTaggedValuesFn>(p, SO_PUT_TAGGED_VALUES);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t a = ReadU32(p);
        const uint32_t b = ReadU32(p);
        if (a >= nVer || b >= nVer) continue;
        HostRoutine<SOPutTaggedRecordsFn>(p, SO_PUT_TAGGED_RECORDS)(SOTAG_GRADIENT_BEGIN, &d.block,
                                                                    &d, p->user1, p->user2);
        tagged(SOTAG_GRADIENT_STOP, GRADIENT_STOP_FIRST, int32_t(GradientVertexColor(p, v[a])), 0,
               p->user1, p->user2);
        tagged(SOTAG_GRADIENT_STOP, GRADIENT_STOP_LAST, int32_t(GradientVertexColor(p, v[b])), 0,
               p->user1, p->user2);
        tagged(SOTAG_GRADIENT_END, 0, 0, 0, p->user1, p->user2);
        EmitAttr(p, GAT_BRUSH, sizeof brush, &brush);
        // The corners as stored: the host orders them.
        const EmfRect r = {v[a].x, v[a].y, v[b].x, v[b].y};
        EmitGraphic(p, GOP_RECTANGLE, sizeof r, &r);
    }
}

void DrawTriangles(FilterProc *p, const GradientVertex *v, uint32_t nVer, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t k[3];
        for (uint32_t &index : k)
            index = ReadU32(p);
        if (k[0] >= nVer || k[1] >= nVer || k[2] >= nVer) continue;
        const GradientBrushAttr brush = {BRUSH_SOLID, GradientVertexColor(p, v[k[0]]), -1, 0};
        EmitAttr(p, GAT_BRUSH, sizeof brush, &brush);
        const PolyBeginPayload begin = {POLY_KIND_POLYGON, 3};
        EmitGraphic(p, GOP_POLY_BEGIN, sizeof begin, &begin);
        const EmfPoint pts[3] = {
            {v[k[0]].x, v[k[0]].y}, {v[k[1]].x, v[k[1]].y}, {v[k[2]].x, v[k[2]].y}};
        EmitGraphic(p, GOP_POLY_POINTS, sizeof pts, pts);
        EmitGraphic(p, GOP_POLY_END, 0, nullptr);
    }
}

} // namespace

uint32_t GradientVertexColor(const FilterProc *p, const GradientVertex &v) {
    // Flag byte 0: an explicit colour, never looked up in the palette.
    return ColorFromBytes(p->st.objects.palette, kColorRef, v.red >> 8, v.green >> 8, v.blue >> 8,
                          0);
}

void HandleGradientFill(FilterProc *p) {
    Skip(In(p), 16); // rclBounds
    const uint32_t nVer = ReadU32(p);
    const uint32_t nTri = ReadU32(p);
    const uint32_t mode = ReadU32(p);
    if (mode > GRADIENT_FILL_TRIANGLE || nVer == 0 || nVer > UINT32_MAX / kVertexSize) return;
    // Counts are bounded by what the record holds before anything is
    // allocated or drawn.
    if (nVer > RecordDataLeft(p) / kVertexSize) Abort(p, ABORT_BAD_DATA);

    ImagesStreamState &im = p->st.images;
    if (!MemReserve(reinterpret_cast<void **>(&im.vertices), &im.vertexCapacity, nVer,
                    sizeof(GradientVertex), UINT32_MAX / kVertexSize))
        return; // no memory: the record is passed over
    GradientVertex *v = im.vertices;
    for (uint32_t i = 0; i < nVer; ++i) {
        v[i].x = ReadI32(p);
        v[i].y = ReadI32(p);
        v[i].red = ReadU16(p);
        v[i].green = ReadU16(p);
        v[i].blue = ReadU16(p);
        v[i].alpha = ReadU16(p);
    }

    const uint32_t entrySize = mode == GRADIENT_FILL_TRIANGLE ? kTriangleEntrySize : kRectEntrySize;
    if (nTri > RecordRoom(p) / entrySize) Abort(p, ABORT_BAD_DATA);
    if (mode == GRADIENT_FILL_TRIANGLE)
        DrawTriangles(p, v, nVer, nTri);
    else
        DrawRectangles(p, v, nVer, nTri, mode);

    const BrushAttr current = p->st.objects.brushAttr;
    EmitAttr(p, GAT_BRUSH, sizeof current, &current);
}

} // namespace emf
