// The bitmap transfer records.  A record with a bitmap becomes an embedded
// image object: the host is told where the bitmap lies (SOPutSpecialRef) and
// pulls the pixels later through VwDoSpecial, so no bitmap byte passes
// through here.  A blit without a bitmap draws its PATCOPY or PATINVERT
// rectangle with the current brush, or nothing.
#include "images/images.h"

#include "input/readers.h"

namespace emf {

namespace {

// What one record says, whatever its type.  Sizes and crop values are as
// the type defines them (absolute or signed).
struct BitmapTransfer {
    int32_t x, y, w, h;             // destination, logical units
    int32_t srcX, srcY, srcW, srcH; // source crop
    bool crops;                     // the type has a source crop at all
    uint32_t rop;                   // raster operation (blits only)
    uint32_t offBmiField;           // file offset of the offBmiSrc field
    uint32_t cbBmi, cbBits;
    uint32_t width, height; // W, H: |biWidth|, |biHeight|
};

// Moves forward to a field at `offset` from the record start.
inline void FieldAt(FilterProc *p, uint32_t offset) { SeekTo(In(p), p->st.recordStart + offset); }

// offBmiSrc, cbBmiSrc, offBitsSrc, cbBitsSrc at `offset`.
void ReadBitmapFields(FilterProc *p, BitmapTransfer &t, uint32_t offset) {
    FieldAt(p, offset);
    t.offBmiField = p->st.recordStart + offset;
    ReadU32(p); // offBmiSrc: the sub-stream reads it
    t.cbBmi = ReadU32(p);
    ReadU32(p); // offBitsSrc
    t.cbBits = ReadU32(p);
}

// biWidth and biHeight, which every type stores right behind its fields.
void ReadBitmapSize(FilterProc *p, BitmapTransfer &t, uint32_t offset) {
    FieldAt(p, offset);
    t.width = uint32_t(ReadAbs32(p));
    t.height = uint32_t(ReadAbs32(p));
}

// xDest, yDest, |cxDest|, |cyDest|, dwRop at 24 (BITBLT, STRETCHBLT,
// MASKBLT, ALPHABLEND).
void ReadBlitDestination(FilterProc *p, BitmapTransfer &t) {
    FieldAt(p, 24);
    t.x = ReadI32(p);
    t.y = ReadI32(p);
    t.w = ReadAbs32(p);
    t.h = ReadAbs32(p);
    t.rop = ReadU32(p);
}

// xSrc, ySrc, cxSrc, cySrc at 32 (SETDIBITSTODEVICE, STRETCHDIBITS), after
// xDest and yDest.
void ReadDibFields(FilterProc *p, BitmapTransfer &t) {
    FieldAt(p, 24);
    t.x = ReadI32(p);
    t.y = ReadI32(p);
    t.srcX = ReadI32(p);
    t.srcY = ReadI32(p);
    t.srcW = ReadI32(p);
    t.srcH = ReadI32(p);
    t.crops = true;
}

// The smallest and largest of three values, as their 32-bit difference.
int32_t Span(int32_t a, int32_t b, int32_t c) {
    int32_t lo = a, hi = a;
    if (b < lo) lo = b;
    if (b > hi) hi = b;
    if (c < lo) lo = c;
    if (c > hi) hi = c;
    return int32_t(uint32_t(hi) - uint32_t(lo));
}

// Reads the record up to the bitmap fields and, when a bitmap is present,
// the rest.  The bitmap header fields lie behind the record's own fields:
// a record without a bitmap may end before them, so they are read only
// when there is one.
void ReadTransfer(FilterProc *p, BitmapTransfer &t) {
    switch (p->st.recordType) {
    case EMR_BITBLT:
        ReadBlitDestination(p, t);
        ReadBitmapFields(p, t, 84);
        if (HasBitmap(t.cbBmi, t.cbBits)) ReadBitmapSize(p, t, 104);
        break;
    case EMR_STRETCHBLT:
    case EMR_ALPHABLEND: // the blend function takes dwRop's place
        ReadBlitDestination(p, t);
        t.srcX = ReadI32(p);
        t.srcY = ReadI32(p);
        t.crops = true;
        ReadBitmapFields(p, t, 84);
        if (HasBitmap(t.cbBmi, t.cbBits)) {
            t.srcW = ReadAbs32(p);
            t.srcH = ReadAbs32(p);
            if (p->st.recordType == EMR_STRETCHBLT) {
                // A stretched picture whose destination runs against the
                // source is mirrored, and covers the destination from its
                // far side: the signs stay, as for EMR_STRETCHDIBITS.
                FieldAt(p, 32);
                t.w = ReadI32(p);
                t.h = ReadI32(p);
            }
            ReadBitmapSize(p, t, 112);
        }
        break;
    case EMR_MASKBLT:
        ReadBlitDestination(p, t);
        ReadBitmapFields(p, t, 84);
        if (HasBitmap(t.cbBmi, t.cbBits)) ReadBitmapSize(p, t, 132);
        break;
    case EMR_PLGBLT: {
        // The image stands on the parallelogram's first point with the size
        // of the box its three points span (logical units, unlike rclBounds).
        FieldAt(p, 24);
        int32_t px[3], py[3];
        for (int i = 0; i < 3; ++i) {
            px[i] = ReadI32(p);
            py[i] = ReadI32(p);
        }
        t.x = px[0];
        t.y = py[0];
        t.w = Span(px[0], px[1], px[2]);
        t.h = Span(py[0], py[1], py[2]);
        t.srcX = ReadI32(p);
        t.srcY = ReadI32(p);
        t.srcW = ReadI32(p);
        t.srcH = ReadI32(p);
        t.crops = true;
        ReadBitmapFields(p, t, 96);
        if (HasBitmap(t.cbBmi, t.cbBits)) ReadBitmapSize(p, t, 144);
        break;
    }
    case EMR_SETDIBITSTODEVICE:
        // The source rectangle is drawn at its own size.
        ReadDibFields(p, t);
        t.w = int32_t(AbsU32(t.srcW));
        t.h = int32_t(AbsU32(t.srcH));
        ReadBitmapFields(p, t, 48);
        if (HasBitmap(t.cbBmi, t.cbBits)) ReadBitmapSize(p, t, 80);
        break;
    case EMR_STRETCHDIBITS:
        ReadDibFields(p, t);
        ReadBitmapFields(p, t, 48);
        if (HasBitmap(t.cbBmi, t.cbBits)) {
            FieldAt(p, 72);
            t.w = ReadI32(p);
            t.h = ReadI32(p);
            ReadBitmapSize(p, t, 84);
        }
        break;
    }
    // Fields are read in increasing order, so the input now stands behind
    // the furthest one: the record must hold it.
    if (CurrentOffset(In(p)) - p->st.recordStart > p->st.recordSize) Abort(p, ABORT_BAD_DATA);
}

// PATCOPY fills with the brush and PATINVERT inverts through it; the
// rectangle spans the destination.  Other operations draw nothing.
void DrawPatternRectangle(FilterProc *p, const BitmapTransfer &t) {
    const EmfRect r = {t.x, t.y, int32_t(uint32_t(t.x) + uint32_t(t.w)),
                       int32_t(uint32_t(t.y) + uint32_t(t.h))};
    const uint32_t rop2 = p->snap.rop2;
    if (t.rop == ROP_PATINVERT) {
        EmitAttrU32(p, GAT_ROP2, R2_XORPEN);
        EmitGraphic(p, GOP_RECTANGLE, sizeof r, &r);
        EmitAttrU32(p, GAT_ROP2, rop2);
    } else if (t.rop == ROP_PATCOPY) {
        // The host fills with the pen's colour here: a one-unit pen in the
        // brush colour, then the current pen again.
        const PenAttr fill = {0, 1, 1, p->st.objects.brushAttr.color};
        EmitAttrU32(p, GAT_ROP2, R2_COPYPEN);
        EmitAttr(p, GAT_PEN, sizeof fill, &fill);
        EmitGraphic(p, GOP_RECTANGLE, sizeof r, &r);
        const PenAttr pen = p->st.objects.penAttr;
        EmitAttr(p, GAT_PEN, sizeof pen, &pen);
        EmitAttrU32(p, GAT_ROP2, rop2);
    }
}

void EmitImageObject(FilterProc *p, const BitmapTransfer &t) {
    const uint32_t number = p->snap.embeddedObjectNumber;
    ImagePlacement place = {};
    FillImagePlacement(place, t.x, t.y, t.w, t.h);

    HostRoutine<SOBeginEmbeddedObjectFn>(p, SO_BEGIN_EMBEDDED_OBJECT)(SOOBJ_IMAGE, number, 0,
                                                                      p->user1, p->user2);
    ImageInfo info = {};
    FillImageHeader(info, t.width, t.height, t.crops, t.srcX, t.srcY, t.srcW, t.srcH);
    HostRoutine<SOInitImageExtraFn>(p, SO_INIT_IMAGE_EXTRA)(info.extra, p->user1, p->user2);
    HostRoutine<SOPutSpecialRefFn>(p, SO_PUT_SPECIAL_REF)(SOSPECIAL_DIB, p->st.recordStart,
                                                          t.offBmiField, p->user1, p->user2);
    HostRoutine<SOEndSpecialRefFn>(p, SO_END_SPECIAL_REF)(p->user1, p->user2);
    FillImageDestination(info, t.w, t.h, p->snap.windowExt);
    HostRoutine<SOSetEmbeddedImageFn>(p, SO_SET_EMBEDDED_IMAGE)(&info, p->user1, p->user2);
    HostRoutine<SOEndEmbeddedObjectFn>(p, SO_END_EMBEDDED_OBJECT)(SOOBJ_IMAGE, number, p->user1,
                                                                  p->user2);
    HostRoutine<SOPlaceEmbeddedObjectFn>(p, SO_PLACE_EMBEDDED_OBJECT)(0, number, &place, p->user1,
                                                                      p->user2);
    p->snap.embeddedObjectNumber = number + 1;
}

} // namespace

void FillImagePlacement(ImagePlacement &place, int32_t x, int32_t y, int32_t w, int32_t h) {
    place.one = 1;
    place.two = 2;
    place.x = x;
    place.y = y;
    place.one2 = 1;
    place.w = w;
    place.h = h;
    place.one3 = 1;
}

void FillImageHeader(ImageInfo &info, uint32_t width, uint32_t height, bool crops, int32_t srcX,
                     int32_t srcY, int32_t srcW, int32_t srcH) {
    info.size = IMAGE_INFO_SIZE;
    info.one = 1;
    info.format = EMBEDDED_FORMAT_DIB;
    info.height = height;
    info.width = width;
    if (crops && srcW > 0 && srcH > 0) {
        // Margins in 32-bit two's complement: a crop beyond the bitmap gives
        // a negative margin rather than undefined arithmetic.
        info.cropTop = srcY;
        info.cropLeft = srcX;
        info.cropBottom = int32_t(height - uint32_t(srcY) - uint32_t(srcH));
        info.cropRight = int32_t(width - uint32_t(srcX) - uint32_t(srcW));
    }
    info.extraEnd = -1;
}

void FillImageDestination(ImageInfo &info, int32_t w, int32_t h, EmfPoint windowExt) {
    info.destHeight = h;
    info.destWidth = w;
    if (OppositeSigns(h, windowExt.y)) info.flags |= IMAGE_FLIP_VERTICAL;
    if (OppositeSigns(w, windowExt.x)) info.flags |= IMAGE_FLIP_HORIZONTAL;
    info.one2 = info.one3 = info.one4 = info.one5 = 1;
    info.two = 2;
}

void HandleBitmapTransfer(FilterProc *p) {
    BitmapTransfer t = {};
    ReadTransfer(p, t);
    if (HasBitmap(t.cbBmi, t.cbBits)) {
        EmitImageObject(p, t);
    } else {
        const uint32_t type = p->st.recordType;
        if (type == EMR_BITBLT || type == EMR_STRETCHBLT || type == EMR_ALPHABLEND)
            DrawPatternRectangle(p, t);
    }
    // The host may have read the bitmap from inside SOPutSpecialRef, which
    // moves the input: land on the record end again.
    SeekTo(In(p), p->st.recordStart + p->st.recordSize);
    p->st.breakCheck = true;
}

} // namespace emf
