// Pattern brushes.  A one-bit bitmap becomes an 8x8 monochrome pattern that
// the module decodes and hands to the host as a small bitmap; any other
// bitmap becomes an embedded object that tells the host where in the input
// the bitmap lies.  Nothing is cached: every selection makes a new host
// object.
#include "filter/heap.h"
#include "input/readers.h"
#include "objects/color.h"
#include "objects/objects.h"

namespace emf {

namespace {

struct PatternRecord {
    uint32_t usage; // iUsage: 0 DIB_RGB_COLORS
    uint32_t bmiOffset, bmiSize, bitsOffset, bitsSize;
    int32_t width, height;
};

ObjectStatus MonochromePattern(FilterProc *p, uint32_t recordStart, const PatternRecord &r) {
    HostInputStream *s = In(p);
    ObjectsStreamState &o = p->st.objects;
    PositionSnapshot &snap = p->snap;
    // The descriptor hangs off the instance while the host has it, so an
    // abort in between leaves it to VwStreamClose.
    if (o.patternDesc == nullptr) {
        o.patternDesc = static_cast<PatternBitmapDesc *>(MemAlloc(sizeof(PatternBitmapDesc)));
        if (o.patternDesc == nullptr) {
            ReleaseStreamMemory(p);
            return ERR_NO_MEMORY;
        }
    }
    PatternBitmapDesc &d = *o.patternDesc;
    d.one = 1;
    d.width = r.width;
    d.height = r.height;
    d.two = 2;
    d.one2 = 1;
    d.one3 = 1;

    // The colour table behind a 40-byte BITMAPINFOHEADER.
    SeekTo(s, recordStart + r.bmiOffset + 40);
    uint32_t backColor;
    if (r.usage == 0) {
        snap.textColor = ColorFromRecord(p, kRgbQuad); // not announced: the brush carries it
        backColor = ColorFromRecord(p, kRgbQuad);
    } else {
        backColor = snap.bkColor;
    }

    // Eight rows of four bytes, bottom-up in the file, top-down for the host.
    SeekTo(s, recordStart + r.bitsOffset);
    for (int row = 7; row >= 0; --row) {
        d.rows[row] = ReadU16(p);
        ReadU16(p);
    }

    uint32_t bitmapId = 0;
    HostRoutine<SOCreateBitmapFn>(p, SO_CREATE_BITMAP)(
        PATTERN_BITMAP_KIND, PATTERN_BITMAP_DESC_SIZE, PATTERN_BITMAP_COUNT, &d, &bitmapId,
        p->user1, p->user2);
    o.brushAttr = {BRUSH_MONO_PATTERN, snap.textColor, bitmapId};
    EmitAttrU32(p, GAT_BK_COLOR, backColor);
    EmitAttr(p, GAT_BRUSH, sizeof o.brushAttr, &o.brushAttr);
    MemRelease(o.patternDesc);
    return EMF_OK;
}

void BitmapPattern(FilterProc *p, uint32_t bmiPosition, const PatternRecord &r) {
    ObjectsStreamState &o = p->st.objects;
    PositionSnapshot &snap = p->snap;
    EmbeddedSourceDesc d = {};
    d.size = EMBEDDED_SOURCE_DESC_SIZE;
    d.one = 1;
    d.format = EMBEDDED_FORMAT_DIB;
    d.height = d.height2 = r.height;
    d.width = d.width2 = r.width;
    d.four = 4;
    d.sourceOffset = bmiPosition;
    d.sourceLength = r.bmiSize + r.bitsSize;

    const uint32_t number = snap.embeddedObjectNumber;
    HostRoutine<SOBeginEmbeddedObjectFn>(p, SO_BEGIN_EMBEDDED_OBJECT)(SOOBJ_PATTERN, number, 0,
                                                                      p->user1, p->user2);
    HostRoutine<SOSetEmbeddedSourceFn>(p, SO_SET_EMBEDDED_SOURCE)(&d, p->user1, p->user2);
    HostRoutine<SOEndEmbeddedObjectFn>(p, SO_END_EMBEDDED_OBJECT)(SOOBJ_PATTERN, number, p->user1,
                                                                  p->user2);
    o.brushAttr = {BRUSH_BITMAP_PATTERN, snap.textColor, number};
    EmitAttr(p, GAT_BRUSH, sizeof o.brushAttr, &o.brushAttr);
    snap.embeddedObjectNumber = number + 1;
}

} // namespace

ObjectStatus ApplyPatternBrush(FilterProc *p, uint32_t recordStart) {
    HostInputStream *s = In(p);
    PatternRecord r;
    ReadU32(p); // ihBrush
    r.usage = ReadU32(p);
    r.bmiOffset = ReadU32(p);
    r.bmiSize = ReadU32(p);
    r.bitsOffset = ReadU32(p);
    r.bitsSize = ReadU32(p);

    SeekTo(s, recordStart + r.bmiOffset);
    const uint32_t bmiPosition = CurrentOffset(s);
    ReadU32(p); // biSize
    r.width = ReadI32(p);
    r.height = ReadI32(p);
    ReadU16(p); // biPlanes
    // The bit count decides, not the record type.
    if (ReadU16(p) == 1) return MonochromePattern(p, recordStart, r);
    BitmapPattern(p, bmiPosition, r);
    return EMF_OK;
}

} // namespace emf
