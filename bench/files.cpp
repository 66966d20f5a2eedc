/*
 * Builds synthetic metafiles in memory, each a shared preamble followed by one kind of record
 * repeated until the target size is reached. Generate writes the mapping mode, the extents and a
 * visible pen, then loops over a page or record helper that appends to the same builder, and
 * finally closes the file. The helpers take a running index or salt that varies their data, and
 * nothing is random, so the same kind and size give the same input each time. Record offsets and
 * sizes are computed by hand and must agree with the order of the fields written.
 */
#include "files.h"

#include <algorithm>
#include <cstring>

#include "emf_builder.h"

namespace emfbench {

using emftest::EmfBuilder;
using emftest::HeaderOptions;
using emftest::RecordWriter;

const KindInfo kKinds[10] = {
    {Kind::SmallRecords, "small"},
    {Kind::Polyline16, "poly16"},
    {Kind::Polyline32, "poly32"},
    {Kind::Text, "text"},
    {Kind::LateSelect, "late"},
    {Kind::Bitmaps, "bitmaps"},
    {Kind::Mixed, "mixed"},
    {Kind::ClaimedBitmaps, "claimed-bitmaps"},
    {Kind::LargePalettes, "large-palettes"},
    {Kind::PenFlood, "pen-flood"},
};

// Exact, case-sensitive match. The result points into the static table, so the caller must not
// free it.
const KindInfo *FindKind(const std::string &name) {
    for (const KindInfo &k : kKinds)
        if (name == k.name) return &k;
    return nullptr;
}

namespace {

// Red goes in the low byte, as in a COLORREF: RGB(20, 20, 120) is 0x781414.
constexpr uint32_t RGB(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

// Coordinates that wander over the page without repeating too soon.
int16_t Wave(uint32_t i, uint32_t salt) { return int16_t((i * 37 + salt * 101) % 2000); }

void Font(EmfBuilder &b, uint32_t handle, int32_t height, const char *face) {
    RecordWriter w = b.Begin(EMR_EXTCREATEFONTINDIRECTW);
    w.U32(handle).I32(height).I32(0).I32(0).I32(0).I32(400);
    w.U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U8(0x22);
    const size_t n = std::strlen(face);
    // The face name fills a fixed field of 32 UTF-16 units, zero-padded. Names must be shorter
    // than 32 characters to keep a terminator, and ASCII, since each char is simply widened.
    for (size_t i = 0; i < 32; ++i)
        w.U16(i < n ? uint16_t(face[i]) : 0);
}

// EMR_EXTTEXTOUTW of n characters with a spacing array.
void TextW(EmfBuilder &b, int32_t x, int32_t y, uint32_t n, uint32_t salt) {
    // The fixed part of the record: 8 bytes of type and size, 16 of bounds, 12 of mode and scales,
    // and 40 from the reference point to offDx. A field added or dropped below moves this offset.
    const uint32_t offString = 76;
    // The spacing array starts on a 4-byte boundary. Five characters take 10 bytes, rounded up to
    // 12, so offDx is 88 and Pad writes 2 bytes; an even n needs no padding.
    const uint32_t offDx = offString + ((n * 2 + 3) & ~3u);
    RecordWriter w = b.Begin(EMR_EXTTEXTOUTW);
    w.Rect(0, 0, -1, -1).U32(1 /* GM_COMPATIBLE */).F32(0.0f).F32(0.0f);
    w.Point(x, y).U32(n).U32(offString).U32(0).Rect(0, 0, -1, -1).U32(offDx);
    for (uint32_t i = 0; i < n; ++i)
        w.U16(uint16_t('A' + (i + salt) % 58));
    w.Pad(offDx - offString - n * 2);
    for (uint32_t i = 0; i < n; ++i)
        w.U32(20 + (i & 7));
}

// Serves each record type whose body is bounds, count and 16-bit points. The caller must pick a
// count that suits the type: a Bézier needs 1 + 3k points, or 3k when it continues from the
// current position.
void Poly16(EmfBuilder &b, uint32_t type, uint32_t points, uint32_t salt) {
    RecordWriter w = b.Begin(type);
    w.Rect(0, 0, 2000, 2000).U32(points);
    for (uint32_t i = 0; i < points; ++i)
        w.Point16(Wave(i, salt), Wave(i + 7, salt + 3));
}

void Poly32(EmfBuilder &b, uint32_t type, uint32_t points, uint32_t salt) {
    RecordWriter w = b.Begin(type);
    w.Rect(0, 0, 200000, 200000).U32(points);
    // The factors push coordinates past 16 bits, up to 1999 * 97 = 193903, yet keep them inside
    // the 200000 bounds written above.
    for (uint32_t i = 0; i < points; ++i)
        w.Point(int32_t(Wave(i, salt)) * 97, int32_t(Wave(i + 5, salt + 1)) * 89);
}

// EMR_STRETCHDIBITS of a side x side 24-bit bitmap (rows padded to 4 bytes).
void Bitmap(EmfBuilder &b, int32_t x, int32_t y, int32_t side, uint32_t salt) {
    // A side of 5 gives 15 bytes, padded to 16; the sides used here, 16 and 32, need no padding.
    const uint32_t row = (uint32_t(side) * 3 + 3) & ~3u;
    const uint32_t bits = row * uint32_t(side);
    RecordWriter w = b.Begin(EMR_STRETCHDIBITS);
    w.Rect(x, y, x + side, y + side);
    w.I32(x).I32(y).I32(0).I32(0).I32(side).I32(side);
    // The bitmap header sits at 80, right after the fixed fields, and is 40 bytes long. At 24 bits
    // no palette follows, so the pixels start at 120.
    w.U32(80).U32(40).U32(120).U32(bits).U32(0 /* DIB_RGB_COLORS */).U32(ROP_SRCCOPY);
    // The destination is twice the source size, so the bitmap is really stretched.
    w.I32(side * 2).I32(side * 2);
    w.U32(40).I32(side).I32(side).U16(1).U16(24).U32(0).U32(bits).I32(2835).I32(2835).U32(0).U32(0);
    for (uint32_t i = 0; i < bits; ++i)
        w.U8(uint8_t(i * 7 + salt));
}

// Twelve records in 160 bytes, so an 8 MiB file holds about 52,000 of these pages and the cost per
// record dominates.
void SmallPage(EmfBuilder &b, uint32_t i) {
    b.Record(EMR_SETBKMODE, {1 + (i & 1)});
    b.Record(EMR_SETTEXTCOLOR, {RGB(i & 0xFF, 40, 80)});
    b.Record(EMR_SETBKCOLOR, {RGB(250, i & 0xFF, 250)});
    b.Record(EMR_SETPOLYFILLMODE, {1 + (i & 1)});
    b.Record(EMR_SETROP2, {13});
    b.Record(EMR_SETTEXTALIGN, {0});
    b.Record(EMR_MOVETOEX, {uint32_t(Wave(i, 1)), uint32_t(Wave(i, 2))});
    b.Record(EMR_LINETO, {uint32_t(Wave(i, 3)), uint32_t(Wave(i, 4))});
    b.Record(EMR_SETMITERLIMIT, {10});    // no handler: skipped
    b.Record(EMR_SETSTRETCHBLTMODE, {3}); // no handler: skipped
    b.Record(EMR_SETVIEWPORTORGEX, {0, 0});
    b.Record(EMR_SETBRUSHORGEX, {0, 0});
}

// One page of ordinary drawing; object handles 1 to 3 are reused by every
// page, so the object table stays small however long the file is.
void MixedPage(EmfBuilder &b, uint32_t i) {
    b.Record(EMR_SAVEDC);
    b.Record(EMR_CREATEPEN, {1, 0, 1 + (i & 3), 0, RGB(40, i & 0xFF, 60)});
    b.Record(EMR_CREATEBRUSHINDIRECT, {2, 0, RGB(200, 220, i & 0xFF), 0});
    b.Record(EMR_SELECTOBJECT, {1});
    b.Record(EMR_SELECTOBJECT, {2});
    b.Begin(EMR_RECTANGLE).Rect(10, 10, 990, 740);
    b.Begin(EMR_ELLIPSE).Rect(100, 100, 400, 300);
    b.Begin(EMR_ROUNDRECT).Rect(500, 100, 900, 300).Point(40, 40);
    Poly16(b, EMR_POLYGON16, 50, i);
    Poly16(b, EMR_POLYLINE16, 200, i + 1);
    Poly16(b, EMR_POLYBEZIER16, 61, i + 2);
    {
        // The inner scope ends this writer's life before the next record is begun.
        RecordWriter w = b.Begin(EMR_POLYPOLYGON16);
        // Three polygons and 60 points in total; the three counts of 20 must add up to that total,
        // as must the loop below.
        w.Rect(0, 0, 2000, 2000).U32(3).U32(60).U32(20).U32(20).U32(20);
        for (uint32_t k = 0; k < 60; ++k)
            w.Point16(Wave(k, i + 5), Wave(k + 9, i));
    }
    b.Record(EMR_BEGINPATH);
    b.Begin(EMR_MOVETOEX).Point(700, 600);
    b.Begin(EMR_LINETO).Point(780, 700);
    b.Begin(EMR_LINETO).Point(620, 700);
    Poly16(b, EMR_POLYBEZIERTO16, 3, i);
    b.Record(EMR_CLOSEFIGURE);
    b.Record(EMR_ENDPATH);
    b.Begin(EMR_FILLPATH).Rect(620, 600, 780, 700);
    Font(b, 3, -24 - int32_t(i & 7), "Arial");
    b.Record(EMR_SELECTOBJECT, {3});
    b.Record(EMR_SETTEXTCOLOR, {RGB(20, 20, i & 0xFF)});
    for (uint32_t k = 0; k < 4; ++k)
        TextW(b, 50, 400 + 30 * int32_t(k), 32, i + k);
    // True for page 0 too, so even a one-page file contains a bitmap.
    if (i % 4 == 0) Bitmap(b, 40, 600, 16, i);
    // -1 restores the most recent save. It comes before the deletions so that the page's objects
    // are no longer selected when they are deleted.
    b.Record(EMR_RESTOREDC, {uint32_t(-1)});
    b.Record(EMR_DELETEOBJECT, {1});
    b.Record(EMR_DELETEOBJECT, {2});
    b.Record(EMR_DELETEOBJECT, {3});
}

// EMR_BITBLT of 340 bytes: a 40-byte header that claims 8192 x 8192 at 16
// bits (128 MiB of bits) and 200 bytes of them.
void ClaimedBitmap(EmfBuilder &b, uint32_t i) {
    RecordWriter w = b.Begin(EMR_BITBLT);
    // Cells of a 20 x 20 grid, reused after 400 records: i = 25 lands at x = 500, y = 100.
    const int32_t x = int32_t(i % 20) * 100, y = int32_t(i / 20 % 20) * 100;
    w.Rect(x, y, x + 99, y + 99).I32(x).I32(y).I32(100).I32(100).U32(ROP_SRCCOPY).I32(0).I32(0);
    w.F32(1.0f).F32(0.0f).F32(0.0f).F32(1.0f).F32(0.0f).F32(0.0f).U32(0).U32(0);
    // Header at 100 and bits at 140, with the 200 bytes really present, which ends the record at
    // 340.
    w.U32(100).U32(40).U32(140).U32(200);
    w.U32(40).I32(8192).I32(8192).U16(1).U16(16).U32(0).U32(0).I32(0).I32(0).U32(0).U32(0);
    for (uint32_t k = 0; k < 200; ++k)
        w.U8(uint8_t(k + i));
}

// Handles 1 to 48; the creation loop in Generate relies on this split with its bases 1, 17 and 33.
constexpr uint32_t kLateObjects = 48;              // 16 pens, 16 brushes, 16 fonts
constexpr uint32_t kDrawingPen = kLateObjects + 1; // a visible pen for every kind

} // namespace

// Each loop tests the size after writing, so a file holds at least one page and can overshoot the
// target by part of one.
std::vector<uint8_t> Generate(Kind kind, size_t targetBytes) {
    HeaderOptions h;
    h.rclBounds = {0, 0, 2000, 2000};
    // One more than the highest preamble handle, because entry 0 of the handle table is reserved.
    // LargePalettes and PenFlood go far beyond this count on purpose.
    h.nHandles = uint16_t(kDrawingPen + 1);
    EmfBuilder b(h);
    // Must precede the extents, which GDI ignores in the fixed mapping modes. Together they halve
    // coordinates: 2000 logical units become 1000.
    b.Record(EMR_SETMAPMODE, {8 /* MM_ANISOTROPIC */});
    b.Record(EMR_SETWINDOWEXTEX, {2000, 2000});
    b.Record(EMR_SETVIEWPORTEXTEX, {1000, 1000});
    // The default pen draws nothing; a renderer could skip every figure.
    b.Record(EMR_CREATEPEN, {kDrawingPen, 0 /* PS_SOLID */, 1, 0, RGB(20, 20, 120)});
    b.Record(EMR_SELECTOBJECT, {kDrawingPen});
    uint32_t i = 0;
    switch (kind) {
    case Kind::SmallRecords:
        do
            SmallPage(b, i++);
        while (b.Offset() < targetBytes);
        break;
    case Kind::Polyline16:
        do
            Poly16(b, EMR_POLYLINE16, 4000, i++);
        while (b.Offset() < targetBytes);
        break;
    case Kind::Polyline32:
        do
            Poly32(b, EMR_POLYLINE, 2000, i++);
        while (b.Offset() < targetBytes);
        break;
    case Kind::Text:
        Font(b, 1, -16, "Arial");
        b.Record(EMR_SELECTOBJECT, {1});
        do {
            TextW(b, 10, int32_t(i % 1000), 64, i);
            ++i;
        } while (b.Offset() < targetBytes);
        break;
    case Kind::LateSelect: {
        for (uint32_t k = 0; k < 16; ++k) {
            b.Record(EMR_CREATEPEN, {1 + k, 0, 1 + k, 0, RGB(k * 15, 0, 0)});
            b.Record(EMR_CREATEBRUSHINDIRECT, {17 + k, 0, RGB(0, k * 15, 0), 0});
            Font(b, 33 + k, -10 - int32_t(k), "Arial");
        }
        // Far beyond any input buffer: every selection below re-reads a
        // creation record that is no longer buffered.
        for (uint32_t k = 0; k < 16; ++k)
            Poly16(b, EMR_POLYLINE16, 4000, k);
        do {
            // 7 and 48 share no factor, so all 48 objects are selected before one repeats. The
            // order 1, 8, 15, 22, 29, 36, 43, 2 also keeps switching between pens, brushes and
            // fonts.
            b.Record(EMR_SELECTOBJECT, {1 + (i * 7) % kLateObjects});
            Poly16(b, EMR_POLYLINE16, 4, i);
            ++i;
        } while (b.Offset() < targetBytes);
        break;
    }
    case Kind::Bitmaps:
        do {
            Bitmap(b, int32_t(i % 50) * 40, int32_t(i / 50 % 50) * 40, 32, i);
            ++i;
        } while (b.Offset() < targetBytes);
        break;
    case Kind::Mixed:
        do
            MixedPage(b, i++);
        while (b.Offset() < targetBytes);
        break;
    case Kind::ClaimedBitmaps:
        do
            ClaimedBitmap(b, i++);
        while (b.Offset() < targetBytes);
        break;
    case Kind::LargePalettes: {
        // Up to 65,535 palettes (the most a stream keeps) in the first half;
        // every change record after them names a handle never created.
        const uint32_t palettes = uint32_t(std::min<size_t>(0xFFFF, targetBytes / 2 / 16));
        // Each creation takes 16 bytes: a 1 MiB target gives 32,768 palettes, and from 2 MiB on
        // the cap holds. Handles end at 0x10000 + palettes - 1, so the one named below is the
        // first unused.
        for (uint32_t k = 0; k < palettes; ++k)
            b.Record(EMR_CREATEPALETTE, {0x10000 + k, 0x300});
        do {
            b.Record(EMR_RESIZEPALETTE, {0x10000 + palettes, 16});
            ++i;
        } while (b.Offset() < targetBytes);
        break;
    }
    case Kind::PenFlood: {
        // Handles k << 17 share their low 17 bits, so a fixed multiplicative
        // hash of them puts every one in the same slot; then the last one is
        // created again and again.
        const uint32_t pens = uint32_t(std::min<size_t>(0x7FFF, targetBytes / 2 / 28));
        // Starts at 1 to keep handle 0 out. The cap of 0x7FFF is the largest k whose shift by 17
        // still fits 32 bits; 0x8000 would wrap to 0. At 28 bytes a record, a 1 MiB target gives
        // 18,724 pens.
        for (uint32_t k = 1; k <= pens; ++k)
            b.Record(EMR_CREATEPEN, {k << 17, 0, 1, 0, k});
        do {
            // No deletion comes between, so each record replaces a live handle; only the colour
            // changes.
            b.Record(EMR_CREATEPEN, {pens << 17, 0, 1, 0, i});
            ++i;
        } while (b.Offset() < targetBytes);
        break;
    }
    }
    return b.Finish();
}

} // namespace emfbench
