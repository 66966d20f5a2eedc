// Regions, the clip rectangle and flood fill.
//
// Regions are never built: the rectangles of the record's RGNDATA go to the
// host one by one (fill, paint, invert) or as an approximate outline
// (frame), between temporary pen and brush attributes that are restored
// from the stored PenAttr and BrushAttr afterwards.
#include "geometry/path.h"
#include "input/readers.h"
#include "objects/color.h"
#include "objects/objects.h"
#include "state/mapping.h"

namespace emf {

// The record's rectangle (logical units) as a one-rectangle path, then the
// clip combined with it by `value`.
static void ClipWithRect(FilterProc *p, uint32_t value) {
    PathBeginPayload path;
    path.size = sizeof path;
    path.bounds = ReadRect(p);
    path.reserved = 0;
    ClipLogBeginStep(p, value, path.bounds, false);
    ClipLogAddRect(p, path.bounds);
    EmitGraphic(p, GOP_PATH_BEGIN, sizeof path, &path);
    EmitGraphic(p, GOP_RECTANGLE, sizeof path.bounds, &path.bounds);
    EmitGraphic(p, GOP_PATH_END, 0, nullptr);
    EmitAttrU32(p, GAT_CLIP_PATH, value);
    p->st.breakCheck = true;
}

// The current clip cut down to the rectangle; with no clip, the rectangle.
void HandleIntersectClipRect(FilterProc *p) { ClipWithRect(p, CLIP_PATH_AND); }

// The current clip less the rectangle.
void HandleExcludeClipRect(FilterProc *p) { ClipWithRect(p, CLIP_PATH_DIFF); }

// EMR_OFFSETCLIPRGN: the clip moves by the offset (logical units).
void HandleOffsetClipRegion(FilterProc *p) {
    const EmfPoint offset = ReadPoint(p);
    ClipLogOffset(p, offset.x, offset.y);
}

void HandleExtFloodFill(FilterProc *p) {
    FloodFillPayload f;
    f.x = ReadI32(p);
    f.y = ReadI32(p);
    f.color = ColorFromRecord(p, kColorRef);
    ReadU32(p); // iMode: border and surface fills give the same command
    EmitGraphic(p, GOP_FLOOD_FILL, sizeof f, &f);
}

// Size of the RGNDATAHEADER in front of the rectangles.
constexpr uint32_t kRegionHeaderSize = 32;

// Reads the RGNDATAHEADER (the input is at its start) and returns how many
// of the nCount rectangles the record really holds; *promised receives
// nCount's low 16 bits.
static uint32_t ReadRegionHeader(FilterProc *p, uint32_t *promised) {
    HostInputStream *s = In(p);
    Skip(s, 8); // dwSize, iType
    const uint32_t count = ReadU32(p) & 0xFFFF;
    Skip(s, 20); // nRgnSize, rcBound
    p->snap.regionRectCount = uint16_t(count);
    p->snap.regionRectIndex = 0;
    *promised = count;
    const uint32_t end = p->st.recordStart + p->st.recordSize;
    return (end - CurrentOffset(s)) / sizeof(EmfRect);
}

// A temporary pen draws solid; the stored one takes its dashes back.
static void EmitPenOf(FilterProc *p, const PenAttr &pen) {
    const bool stored = &pen == &p->st.objects.penAttr;
    if (!stored) HidePenDashes(p);
    EmitAttr(p, GAT_PEN, sizeof pen, &pen);
    if (stored) EmitPenDashes(p);
}

// The host's attributes equal the stored ones again.
static void RestoreAttributes(FilterProc *p) {
    ObjectsStreamState &o = p->st.objects;
    EmitAttr(p, GAT_BRUSH, sizeof o.brushAttr, &o.brushAttr);
    EmitPenOf(p, o.penAttr);
}

// A record whose fixed fields reach past its end is refused before anything
// is read from what follows it.
static void RequireRecordSize(FilterProc *p, uint32_t fixed) {
    if (p->st.recordSize < fixed) Abort(p, ABORT_BAD_DATA);
}

[[noreturn]] static void AbortRegion(FilterProc *p) {
    p->snap.regionRectIndex = 0;
    Abort(p, ABORT_BAD_DATA);
}

// EMR_FILLRGN, EMR_INVERTRGN, EMR_PAINTRGN.
void HandleRegionFill(FilterProc *p) {
    HostInputStream *s = In(p);
    ObjectsStreamState &o = p->st.objects;
    const uint32_t type = p->st.recordType;
    RequireRecordSize(p, 28 + (type == EMR_FILLRGN ? 4 : 0) + kRegionHeaderSize);
    SeekTo(s, p->st.recordStart + 28);
    if (type == EMR_FILLRGN) {
        // The record's brush stays selected after the record.
        const uint32_t handle = ReadU32(p);
        if (SelectObjectHandle(p, handle) != EMF_OK) LeaveWith(p, ERR_NO_MEMORY);
        EmitPenOf(p, {0, 1, 1, o.brushAttr.color}); // edges in the fill colour
    } else if (type == EMR_INVERTRGN) {
        const BrushAttr &b = o.brushAttr;
        const BrushAttr inverted = {b.style, ~b.color & 0xFFFFFFu, b.hatchOrId};
        EmitAttr(p, GAT_BRUSH, sizeof inverted, &inverted);
    } else {
        EmitPenOf(p, {0, 1, 1, o.brushAttr.color});
    }

    uint32_t promised;
    const uint32_t held = ReadRegionHeader(p, &promised);
    const uint32_t n = promised < held ? promised : held;
    PositionSnapshot &snap = p->snap;
    for (snap.regionRectIndex = 0; snap.regionRectIndex < n; ++snap.regionRectIndex) {
        const EmfRect r = ReadRect(p);
        // Four -1 are what the readers deliver past the end of the input.
        if (r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1) AbortRegion(p);
        EmitGraphic(p, GOP_RECTANGLE, sizeof r, &r);
    }
    RestoreAttributes(p);
    snap.regionRectIndex = 0;
    // More rectangles promised than the record holds: the attributes are
    // balanced again, and the rest is not read from the next record.
    if (promised > held) AbortRegion(p);
    p->st.breakCheck = true;
}

static void EmitLine(FilterProc *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const LinePayload line = {x1, y1, x2, y2};
    EmitGraphic(p, GOP_LINE, sizeof line, &line);
}

// EMR_FRAMERGN.  The outline suits regions made of stacked bands: it joins
// the top-left corners of consecutive rectangles on one side and their
// bottom-right corners on the other, closed by the top edge of the first
// and the bottom edge of the last rectangle.
void HandleFrameRegion(FilterProc *p) {
    HostInputStream *s = In(p);
    ObjectsStreamState &o = p->st.objects;
    RequireRecordSize(p, 40 + kRegionHeaderSize);
    SeekTo(s, p->st.recordStart + 28);
    const uint32_t handle = ReadU32(p);
    if (SelectObjectHandle(p, handle) != EMF_OK) LeaveWith(p, ERR_NO_MEMORY);
    // szlStroke is a device size: not scaled.
    const int32_t cx = ReadI32(p);
    const int32_t cy = ReadI32(p);
    const BrushAttr &b = o.brushAttr;
    EmitPenOf(p, {0, cx, cy, b.style == BRUSH_SOLID ? b.color : p->snap.textColor});

    uint32_t promised;
    const uint32_t held = ReadRegionHeader(p, &promised);
    // The first rectangle is read even for an empty region (the 16 bytes
    // behind the header then count as one) when the record has them; an
    // empty region without them draws nothing.
    const uint32_t wanted = promised == 0 ? 1 : promised;
    const uint32_t n = wanted < held ? wanted : held;
    PositionSnapshot &snap = p->snap;
    if (n != 0) {
        EmfRect prev = ReadRect(p);
        EmitLine(p, prev.left, prev.top, prev.right, prev.top);
        for (snap.regionRectIndex = 1; snap.regionRectIndex < n; ++snap.regionRectIndex) {
            const EmfRect r = ReadRect(p);
            EmitLine(p, prev.left, prev.top, r.left, r.top);
            EmitLine(p, prev.right, prev.bottom, r.right, r.bottom);
            prev = r;
        }
        EmitLine(p, prev.left, prev.bottom, prev.right, prev.bottom);
    }
    EmitPenOf(p, o.penAttr); // the brush is not re-emitted
    snap.regionRectIndex = 0;
    if (promised > held) AbortRegion(p);
    p->st.breakCheck = true;
}

// Fixed part of EMR_EXTSELECTCLIPRGN: the header, cbRgnData, iMode.
constexpr uint32_t kExtSelectClipFixed = 16;

// EMR_EXTSELECTCLIPRGN.  Without region data only RGN_COPY means anything:
// the clip is reset (off).  With it, the union of the region's rectangles
// is sent as one path and combined with the clip by the mode, as
// EMR_SELECTCLIPPATH sends its modes.  The rectangles are device units,
// whatever the transforms: the path goes out under the identity transform,
// and the current transform is sent again after the clip, so the host maps
// nothing in between.  The count is bounded by what the record (and the
// file) holds; a region that promises more is not applied, and, once the
// host's transform is balanced again, is reported as bad data.
void HandleExtSelectClipRegion(FilterProc *p) {
    HostInputStream *s = In(p);
    const uint32_t dataSize = ReadU32(p);
    const uint32_t value = ClipPathValue(ReadU32(p));
    if (dataSize == 0) {
        if (value == CLIP_PATH_COPY) {
            EmitAttrU32(p, GAT_CLIP_PATH, CLIP_PATH_OFF);
            ClipLogReset(p, true);
            p->st.breakCheck = true;
        }
        return; // another mode needs a region to combine with
    }
    if (value == CLIP_PATH_OFF) return; // not a combination mode: nothing is sent
    RequireRecordSize(p, kExtSelectClipFixed + kRegionHeaderSize);

    Skip(s, 8); // dwSize, iType
    const uint32_t promised = ReadU32(p) & 0xFFFF;
    Skip(s, 4); // nRgnSize
    PathBeginPayload path;
    path.size = sizeof path;
    path.bounds = ReadRect(p); // rcBound
    path.reserved = 0;
    const uint32_t held = RecordDataLeft(p) / sizeof(EmfRect);
    const uint32_t n = promised < held ? promised : held;

    if (value == CLIP_PATH_COPY) ClipLogReset(p, true);
    ClipLogBeginStep(p, value, path.bounds, true);
    const bool mapped = !TransformIsIdentity(p);
    if (mapped) SendIdentityTransform(p);
    EmitGraphic(p, GOP_PATH_BEGIN, sizeof path, &path);
    bool whole = promised <= held;
    for (uint32_t i = 0; i < n; ++i) {
        const EmfRect r = ReadRect(p);
        // Four -1 are what the readers deliver past the end of the input.
        if (r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1) {
            whole = false;
            break;
        }
        EmitGraphic(p, GOP_RECTANGLE, sizeof r, &r);
        ClipLogAddRect(p, r);
    }
    EmitGraphic(p, GOP_PATH_END, 0, nullptr);
    if (whole)
        EmitAttrU32(p, GAT_CLIP_PATH, value);
    else
        ClipLogLose(p); // the clip stays as it was, which the log no longer holds
    if (mapped) SendTransform(p);
    if (!whole) Abort(p, ABORT_BAD_DATA);
    p->st.breakCheck = true;
}

} // namespace emf
