// Trace decoders for the objects payloads.
#include "emfhost/trace_objects.h"
#include "emfhost/trace_format.h"

#include <cstddef>

#include <emffilter/emffilter.h>

namespace emfhost::trace {

namespace {

// Non-zero bytes of a descriptor outside its named fields, so a stray
// value shows in the trace: " [offset]=0xNN" each.
void AppendStray(std::string &out, const uint8_t *p, size_t size, const bool *named) {
    // One flag per byte in named tells which bytes the caller has already printed, so p and named
    // must both hold size entries. An unnamed byte 37 with the value 5 adds " [37]=0x05" to the
    // line.
    for (size_t i = 0; i < size; ++i) {
        if (named[i] || p[i] == 0) continue;
        // The 2 covers " [" and the 6 covers "]=0x" with its two hex digits.
        char *w = WriteUnsigned(WriteText(Room(out, 2 + kI64Chars + 6), " ["), i);
        Commit(out, WriteHex(WriteText(w, "]=0x"), p[i], 2));
    }
}

// " (x,y) color=0x..."
bool PointAndColor(std::string &out, int32_t x, int32_t y, uint32_t color) {
    char *w = WritePair(Room(out, 1 + kParensChars + 6 + kColorChars), x, y);
    Commit(out, WriteColor(w, "color", color));
    // True here lets Pixel and FloodFill end on this call; they have already checked the size.
    return true;
}

// " (x1,y1)-(x2,y2)"
void AppendSegment(std::string &out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    // The leading space and the dash are the 2 beside the two pairs.
    char *w = WritePair(Room(out, 2 + 2 * kParensChars), x1, y1);
    *w++ = '-';
    Commit(out, WriteParens(w, x2, y2));
}

} // namespace

// The size test must come before Load, which reads a whole PixelPayload from p. On false nothing
// has been appended, so the caller can print the bytes in another form.
bool Pixel(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(PixelPayload)) return false;
    const auto px = Load<PixelPayload>(p);
    return PointAndColor(out, px.x, px.y, px.color);
}

// Same output form as Pixel, so the two lines differ by the command name printed before them.
bool FloodFill(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(FloodFillPayload)) return false;
    const auto f = Load<FloodFillPayload>(p);
    return PointAndColor(out, f.x, f.y, f.color);
}

bool Line(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(LinePayload)) return false;
    const auto l = Load<LinePayload>(p);
    AppendSegment(out, l.x1, l.y1, l.x2, l.y2);
    return true;
}

// The corners are printed as stored, not sorted, so a rectangle with left beyond right stays
// visible as such. The command table uses this for ellipses too.
bool Rectangle(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(EmfRect)) return false;
    const auto r = Load<EmfRect>(p);
    AppendSegment(out, r.left, r.top, r.right, r.bottom);
    return true;
}

// Unless it is null, desc1208 must point to sizeof(EmbeddedSourceDesc) readable bytes: both Load
// and the scan for stray bytes cover the full struct.
void AppendEmbeddedSource(std::string &out, const void *desc1208) {
    if (desc1208 == nullptr) {
        out += " desc=null";
        return;
    }
    const auto d = Load<EmbeddedSourceDesc>(desc1208);
    // " size=%u one=%u format=%u %dx%d (%dx%d) four=%u source=%u+%u"
    char *w = Room(out, 64 + 10 * kI32Chars);
    // The Write functions get a pointer and no end, so the 64 characters of fixed text in the room
    // must still cover the labels when a field is added.
    w = WriteUnsigned(WriteText(w, " size="), d.size);
    w = WriteUnsigned(WriteText(w, " one="), d.one);
    w = WriteUnsigned(WriteText(w, " format="), d.format);
    w = WriteSigned(WriteText(w, " "), d.width);
    w = WriteSigned(WriteText(w, "x"), d.height);
    w = WriteSigned(WriteText(w, " ("), d.width2);
    w = WriteSigned(WriteText(w, "x"), d.height2);
    w = WriteUnsigned(WriteText(w, ") four="), d.four);
    w = WriteUnsigned(WriteText(w, " source="), d.sourceOffset);
    w = WriteUnsigned(WriteText(w, "+"), d.sourceLength);
    Commit(out, w);
    // Starts all false; the loops mark four bytes from the offset of each printed field, so a
    // field at offset 8 marks 8 to 11. A field printed above but left out of the list would show
    // its non-zero bytes a second time as strays.
    bool named[sizeof d] = {};
    for (size_t off :
         {offsetof(EmbeddedSourceDesc, size), offsetof(EmbeddedSourceDesc, one),
          offsetof(EmbeddedSourceDesc, format), offsetof(EmbeddedSourceDesc, height),
          offsetof(EmbeddedSourceDesc, width), offsetof(EmbeddedSourceDesc, height2),
          offsetof(EmbeddedSourceDesc, width2), offsetof(EmbeddedSourceDesc, four),
          offsetof(EmbeddedSourceDesc, sourceOffset), offsetof(EmbeddedSourceDesc, sourceLength)})
        for (size_t i = 0; i < 4; ++i)
            named[off + i] = true;
    AppendStray(out, static_cast<const uint8_t *>(desc1208), sizeof d, named);
}

void AppendPatternBitmap(std::string &out, const void *desc40) {
    if (desc40 == nullptr) {
        out += " desc=null";
        return;
    }
    const auto d = Load<PatternBitmapDesc>(desc40);
    // " fields=%u,%u,%u,%u %dx%d rows=" and eight "%04X" joined by commas
    char *w = Room(out, 32 + 4 * kU32Chars + 2 * kI32Chars + 8 * 5);
    w = WriteUnsigned(WriteText(w, " fields="), d.one);
    w = WriteUnsigned(WriteText(w, ","), d.two);
    w = WriteUnsigned(WriteText(w, ","), d.one2);
    w = WriteUnsigned(WriteText(w, ","), d.one3);
    w = WriteSigned(WriteText(w, " "), d.width);
    w = WriteSigned(WriteText(w, "x"), d.height);
    w = WriteText(w, " rows=");
    // Four digits and a comma per row are the 8 * 5 in the room. A row of 0x0F is padded to 000F,
    // which keeps the rows the same width.
    for (int i = 0; i < 8; ++i) {
        if (i != 0) *w++ = ',';
        w = WriteHex(w, d.rows[i], 4);
    }
    Commit(out, w);
}

} // namespace emfhost::trace
