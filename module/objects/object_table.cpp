// The object table and the pens, brushes and fonts it names.
//
// No object is decoded in advance: a creation record costs one table entry
// (its file offset, linked to the previous creation under the same handle),
// and every selection seeks back to the creation record, decodes it afresh
// and returns the input where it was.
// The table is an append-only log for the section; a lookup takes the most
// recent creation of the handle that lies before the selecting record, so
// handle reuse after deletion and records met again after a return to an
// earlier snapshot both resolve by file offset.
#include "filter/heap.h"
#include "flow/flow.h"
#include "input/readers.h"
#include "objects/color.h"
#include "objects/handle_map.h"
#include "objects/objects.h"

namespace emf {

// Filled entries always form a prefix of the table (entries are taken from
// index 0 upwards and never emptied during a section), so the first free
// entry is found from a count instead of a scan.
static uint32_t FilledEntries(ObjectsStreamState &o) {
    if (o.objectTableFilled > o.objectTableSize) o.objectTableFilled = 0;
    return o.objectTableFilled;
}

// Section start: every entry becomes free.  Emptying the chains and the
// count is enough, since nothing reaches an entry any other way.
void ForgetObjects(FilterProc *p) {
    ObjectsStreamState &o = p->st.objects;
    o.objectTableFilled = 0;
    for (uint32_t h = 0; h < o.handleHeadCount; ++h)
        o.handleHeads[h] = 0;
    HandleMapClear(o.largeHeads);
}

// The newest entry of a handle, 1-based, or 0.
static uint32_t ChainHead(const ObjectsStreamState &o, uint32_t handle) {
    if (handle < kIndexedHandles) return handle < o.handleHeadCount ? o.handleHeads[handle] : 0;
    return HandleMapFind(o.largeHeads, handle);
}

// Makes handleHeads cover `handle`; the new heads are empty.
static bool CoverHandle(ObjectsStreamState &o, uint32_t handle) {
    if (handle < o.handleHeadCount) return true;
    void *block = o.handleHeads;
    uint32_t capacity = o.handleHeadCount;
    if (!MemReserve(&block, &capacity, handle + 1, sizeof(uint32_t), kIndexedHandles)) return false;
    o.handleHeads = static_cast<uint32_t *>(block);
    for (uint32_t h = o.handleHeadCount; h < capacity; ++h)
        o.handleHeads[h] = 0;
    o.handleHeadCount = capacity;
    return true;
}

ObjectStatus RegisterObject(FilterProc *p) {
    ObjectsStreamState &o = p->st.objects;
    const uint32_t start = p->st.recordStart;
    const uint32_t handle = ReadU32(p); // before any growth: an abort here changes nothing
    uint32_t index = FilledEntries(o);
    if (index == o.objectTableSize) {
        // Full.  A record that does not lie beyond the last entry was met
        // before (the host went back to an earlier snapshot): keep the table.
        if (index != 0 && start <= o.objectTable[index - 1].recordOffset) return EMF_OK;
        // One more logical entry; the block itself grows geometrically.
        void *block = o.objectTable;
        if (!MemReserve(&block, &o.objectTableCapacity, index + 1, sizeof(ObjectEntry),
                        kMaxObjectEntries)) {
            ReleaseStreamMemory(p);
            return ERR_NO_MEMORY;
        }
        o.objectTable = static_cast<ObjectEntry *>(block);
        o.objectTableSize = index + 1;
    }
    if (handle != 0 && handle < kIndexedHandles && !CoverHandle(o, handle)) {
        ReleaseStreamMemory(p);
        return ERR_NO_MEMORY;
    }
    if (handle >= kIndexedHandles && !HandleMapReserve(o.largeHeads)) {
        ReleaseStreamMemory(p);
        return ERR_NO_MEMORY;
    }
    o.objectTable[index] = {start, 0};
    // A handle of 0 leaves the entry free for the next creation.
    if (handle == 0) return EMF_OK;
    o.objectTableFilled = index + 1;
    if (handle < kIndexedHandles) {
        o.objectTable[index].previous = o.handleHeads[handle];
        o.handleHeads[handle] = index + 1;
    } else {
        uint32_t &head = HandleMapEnter(o.largeHeads, handle);
        o.objectTable[index].previous = head;
        head = index + 1;
    }
    return EMF_OK;
}

// The product of the horizontal factors of both blocks is taken exactly
// (16-bit halves: the numerators' product is at most 2^30, and times a
// width of at most 2^31 fits 64 bits) and rounded to the nearest unit once.  A mirrored
// axis (negative numerator) scales by its magnitude; the result saturates,
// so widths are never negative or wrapped.  A width below half a device
// unit becomes 0, the hairline: the drawing model draws both one pixel
// wide, and a host that draws the picture larger than the device was keeps
// such a line thin, where one whole device unit would swell with the
// picture.
bool ScalePenWidth(const FilterProc *p, int32_t *width) {
    const TransformBlock *blocks[2] = {&p->snap.worldTransform, &p->snap.pageTransform};
    const uint32_t raw = uint32_t(*width);
    const uint32_t w = int32_t(raw) < 0 ? 0u - raw : raw;
    uint64_t num = 1, den = 1;
    bool scaled = false;
    for (const TransformBlock *t : blocks) {
        if ((t->flags & (TRANSFORM_SCALE_X | TRANSFORM_SCALE_Y)) == 0) continue;
        const int32_t n = PackedRatioNum(t->scaleX);
        const uint32_t d = PackedRatioDen(t->scaleX);
        num *= uint32_t(n < 0 ? -n : n);
        den *= d == 0 ? 1 : d; // a ratio handed in through a snapshot may be malformed
        scaled = true;
    }
    if (!scaled) return false;
    const uint64_t q = (num * w + den / 2) / den;
    *width = q > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(q);
    return true;
}

// Pen styles PS_DASH .. PS_INSIDEFRAME pass; everything else is solid.
static uint32_t PenStyle(uint32_t style) { return style >= 1 && style <= 6 ? style : 0; }

void EmitPenGeometry(FilterProc *p, uint32_t geometry) {
    uint32_t &sent = p->st.objects.penGeometry;
    if (geometry == 0 && sent == 0) return;
    sent = geometry;
    EmitAttrU32(p, GAT_PEN_GEOMETRY, geometry);
}

static void EmitPen(FilterProc *p, int32_t widthX, int32_t widthY, uint32_t geometry) {
    PenAttr &pen = p->st.objects.penAttr;
    if (ScalePenWidth(p, &widthX)) widthY = widthX;
    pen.widthX = widthX;
    pen.widthY = widthY;
    pen.color = ColorFromRecord(p, kColorRef);
    EmitAttr(p, GAT_PEN, sizeof pen, &pen);
    EmitPenGeometry(p, geometry);
    EmitPenDashes(p);
}

// The ends and joins of an extended pen: a geometric pen's own (unknown
// values are round), round for a cosmetic one, whose lines are one pixel.
static uint32_t PenGeometry(uint32_t style) {
    if ((style & EXTPEN_GEOMETRIC) == 0) return 0;
    const uint32_t cap = style & LINE_CAP_MASK, join = style & LINE_JOIN_MASK;
    return (cap <= LINE_CAP_FLAT ? cap : LINE_CAP_ROUND) |
           (join <= LINE_JOIN_MITER ? join : LINE_JOIN_ROUND);
}

static void ApplyCreatePen(FilterProc *p) {
    HostInputStream *s = In(p);
    Skip(s, 4); // ihPen
    const uint32_t style = ReadU16(p);
    ReadU16(p);
    const int32_t widthX = ReadI32(p);
    const int32_t widthY = ReadI32(p);
    p->st.objects.penAttr.style = PenStyle(style);
    p->st.objects.penDashes.count = 0;
    EmitPen(p, widthX, widthY, 0); // round ends and joins
}

// A pen's own dashes: a user style's lengths (at most PEN_DASH_MAX of the
// ones the record holds), or PS_ALTERNATE's every other pixel.  A geometric
// pen's lengths are logical units, scaled as its width is; a cosmetic pen's
// are style units of three device pixels each, as the drawing model plays
// them on a display.  A pattern of zeros has no dashes (the drawing model
// refuses the pen), and neither does an alternate geometric pen.
static void ReadPenDashes(FilterProc *p, uint32_t style, uint32_t recordStart,
                          uint32_t recordSize) {
    constexpr uint32_t kUserStyle = 7, kAlternate = 8, kEntries = 52, kStyleUnit = 3;
    PenDashAttr &d = p->st.objects.penDashes;
    d.count = 0;
    const bool geometric = (style & EXTPEN_GEOMETRIC) != 0;
    d.units = geometric ? PEN_DASH_LOGICAL : PEN_DASH_DEVICE;
    if ((style & 0xF) == kAlternate && !geometric) {
        d.count = 2;
        d.length[0] = d.length[1] = 1;
        return;
    }
    if ((style & 0xF) != kUserStyle || recordSize < kEntries) return;
    HostInputStream *s = In(p);
    SeekTo(s, recordStart + kEntries - 4); // elpNumEntries
    uint32_t n = ReadU32(p);
    if (n > (recordSize - kEntries) / 4) n = (recordSize - kEntries) / 4;
    if (n > PEN_DASH_MAX) n = PEN_DASH_MAX;
    uint64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t raw = ReadU32(p);
        int32_t len = raw > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(raw);
        if (geometric) {
            ScalePenWidth(p, &len);
        } else {
            const uint64_t px = uint64_t(len) * kStyleUnit;
            len = px > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(px);
        }
        d.length[i] = uint32_t(len);
        total += uint32_t(len);
    }
    d.count = total == 0 ? 0 : n;
}

void EmitPenDashes(FilterProc *p) {
    ObjectsStreamState &o = p->st.objects;
    const uint32_t n = o.penDashes.count;
    if (n == 0 && !o.penDashesSent) return;
    o.penDashesSent = n != 0;
    EmitAttr(p, GAT_PEN_DASHES, PEN_DASH_SIZE(n), &o.penDashes);
}

void HidePenDashes(FilterProc *p) {
    ObjectsStreamState &o = p->st.objects;
    if (!o.penDashesSent) return;
    o.penDashesSent = false;
    const PenDashAttr none = {0, 0, {}};
    EmitAttr(p, GAT_PEN_DASHES, PEN_DASH_SIZE(0), &none);
}

static void ApplyExtCreatePen(FilterProc *p, uint32_t recordStart, uint32_t recordSize) {
    HostInputStream *s = In(p);
    SeekTo(s, recordStart + 28); // elpPenStyle; the bitmap fields are not used
    // PS_USERSTYLE and PS_ALTERNATE draw solid with GAT_PEN_DASHES after;
    // the end cap and join follow as GAT_PEN_GEOMETRY.
    const uint32_t style = ReadU32(p);
    p->st.objects.penAttr.style = PenStyle(style & 0xF);
    const int32_t width = ReadI32(p);
    ReadPenDashes(p, style, recordStart, recordSize);
    SeekTo(s, recordStart + 40); // elpColor, which EmitPen reads
    EmitPen(p, width, width, PenGeometry(style));
}

static void ApplyCreateBrush(FilterProc *p) {
    HostInputStream *s = In(p);
    Skip(s, 4); // ihBrush
    const uint32_t style = ReadU16(p);
    ReadU16(p);
    BrushAttr &b = p->st.objects.brushAttr;
    // BS_SOLID and BS_HATCHED are kept; every other style draws nothing.
    b.style = style == 0 ? BRUSH_SOLID : style == 2 ? BRUSH_HATCHED : BRUSH_NULL;
    b.color = ColorFromRecord(p, kColorRef);
    const uint32_t hatch = ReadU32(p);
    b.hatchOrId = hatch <= BRUSH_HATCH_LAST ? hatch : 0;
    // The hatch numbers after the six patterns are the solid and dithered
    // "hatches" of older systems: the drawing model fills them plainly in
    // the brush's colour, where a hatch 0 would stripe the shape.
    if (b.style == BRUSH_HATCHED && hatch > BRUSH_HATCH_LAST && hatch <= BRUSH_HATCH_LAST_SOLID)
        b.style = BRUSH_SOLID;
    EmitAttr(p, GAT_BRUSH, sizeof b, &b);
}

// A full turn in the tenths of a degree of lfOrientation.
constexpr int32_t kFullTurn = 3600;

static void ApplyCreateFont(FilterProc *p) {
    HostInputStream *s = In(p);
    CurrentFont &f = p->snap.font;
    Skip(s, 4); // ihFont
    const uint32_t height = ReadU32(p);
    f.height = int32_t(height) < 0 ? 0u - height : height == 0 ? 100 : height;
    Skip(s, 8); // lfWidth, lfEscapement: the orientation carries the angle
    // Tenths of a degree, modulo a full turn: 3600 is unrotated and 4500 is
    // 900.  The remainder keeps the sign (-900 stays -900), and any value,
    // INT32_MIN included, ends up strictly inside (-3600, 3600).
    f.orientation = ReadI32(p) % kFullTurn;
    f.weight = ReadI32(p);
    f.italic = uint8_t(GetByte(s));
    f.underline = uint8_t(GetByte(s));
    f.strikeOut = uint8_t(GetByte(s));
    f.charSet = uint8_t(GetByte(s));
    Skip(s, 3); // lfOutPrecision, lfClipPrecision, lfQuality
    f.pitchAndFamily = uint8_t(GetByte(s));
    for (uint8_t &c : f.faceName)
        c = uint8_t(ReadU16(p));
}

ObjectStatus ApplyTableObject(FilterProc *p, uint32_t handle) {
    HostInputStream *s = In(p);
    ObjectsStreamState &o = p->st.objects;
    const uint32_t here = CurrentOffset(s);
    const uint32_t limit = here - 12;
    // Newest first; an entry after the selecting record lies in a stretch
    // of the file not reached yet (the host went back to an earlier point).
    const uint32_t filled = FilledEntries(o);
    uint32_t i;
    for (uint32_t link = ChainHead(o, handle);;) {
        if (link == 0 || link > filled) return EMF_OK; // not created before this record
        i = link - 1;
        const ObjectEntry &e = o.objectTable[i];
        if (e.recordOffset <= limit) break;
        link = e.previous;
    }

    const uint32_t recordStart = o.objectTable[i].recordOffset;
    SeekTo(s, recordStart);
    const uint32_t type = ReadU16(p);
    ReadU16(p);
    const uint32_t recordSize = ReadU32(p);
    ObjectStatus status = EMF_OK;
    switch (type) {
    case EMR_CREATEPEN: ApplyCreatePen(p); break;
    case EMR_EXTCREATEPEN: ApplyExtCreatePen(p, recordStart, recordSize); break;
    case EMR_CREATEBRUSHINDIRECT: ApplyCreateBrush(p); break;
    case EMR_EXTCREATEFONTINDIRECTW: ApplyCreateFont(p); break;
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
        status = ApplyPatternBrush(p, recordStart);
        if (status != EMF_OK) return status; // the per-stream memory is gone
        break;
    default: break;
    }
    SeekTo(s, here);
    return status;
}

struct StockObject {
    bool pen;
    uint32_t style, color;
};

// Handles STOCK_OBJECT + index.  Stock pens have widths 0.
static constexpr StockObject kStockObjects[] = {
    {false, BRUSH_SOLID, 0xFFFFFF}, // WHITE_BRUSH
    {false, BRUSH_SOLID, 0xC0C0C0}, // LTGRAY_BRUSH
    {false, BRUSH_SOLID, 0x808080}, // GRAY_BRUSH
    {false, BRUSH_SOLID, 0x404040}, // DKGRAY_BRUSH
    {false, BRUSH_SOLID, 0x000000}, // BLACK_BRUSH
    {false, BRUSH_NULL, 0xFFFFFF},  // NULL_BRUSH
    {true, 0, 0xFFFFFF},            // WHITE_PEN
    {true, 0, 0x000000},            // BLACK_PEN
    {true, 5, 0xFFFFFF},            // NULL_PEN
};

static PenAttr StockPen(uint32_t index) {
    const StockObject &so = kStockObjects[index];
    return {so.style, 0, 0, so.color};
}

static BrushAttr StockBrush(uint32_t index) {
    const StockObject &so = kStockObjects[index];
    return {so.style, so.color, 0};
}

void ApplyStockObject(FilterProc *p, uint32_t handle) {
    const uint32_t index = handle - STOCK_OBJECT;
    if (index >= sizeof kStockObjects / sizeof kStockObjects[0]) return; // fonts, palette, DC
    ObjectsStreamState &o = p->st.objects;
    if (kStockObjects[index].pen) {
        o.penAttr = StockPen(index);
        // Stock pens go out through the command routine, with the pen's code.
        EmitGraphic(p, GOP_STOCK_PEN, sizeof o.penAttr, &o.penAttr);
        EmitPenGeometry(p, 0);
        o.penDashes.count = 0;
        EmitPenDashes(p);
    } else {
        o.brushAttr = StockBrush(index);
        EmitAttr(p, GAT_BRUSH, sizeof o.brushAttr, &o.brushAttr);
    }
}

void SetDefaultObjects(FilterProc *p) {
    ObjectsStreamState &o = p->st.objects;
    o.penAttr = StockPen(BLACK_PEN);
    o.penDashes.count = 0;
    o.brushAttr = StockBrush(WHITE_BRUSH);
}

ObjectStatus SelectObjectHandle(FilterProc *p, uint32_t handle) {
    if (handle != 0 && handle < p->st.objects.objectTableSize) return ApplyTableObject(p, handle);
    ApplyStockObject(p, handle);
    return EMF_OK;
}

void HandleCreateObject(FilterProc *p) {
    if (RegisterObject(p) != EMF_OK) LeaveWith(p, ERR_NO_MEMORY);
    p->st.breakCheck = true;
}

void HandleSelectObject(FilterProc *p) {
    const uint32_t handle = ReadU32(p);
    if (SelectObjectHandle(p, handle) != EMF_OK) LeaveWith(p, ERR_NO_MEMORY);
    p->st.breakCheck = true;
}

} // namespace emf
