// Trace decoders for the objects payloads.
#include "emfhost/trace_objects.h"
#include "emfhost/trace_format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <emffilter/emffilter.h>

namespace emfhost::trace {

namespace {

// COLORREF: six digits, eight when the top byte (palette-relative) is set.
void AppendColor(std::string &out, uint32_t c) {
    Appendf(out, (c >> 24) != 0 ? " color=0x%08X" : " color=0x%06X", c);
}

// Non-zero bytes of a descriptor outside its named fields, so a stray
// value shows in the trace.
void AppendStray(std::string &out, const uint8_t *p, size_t size, const bool *named) {
    for (size_t i = 0; i < size; ++i)
        if (!named[i] && p[i] != 0) Appendf(out, " [%zu]=0x%02X", i, p[i]);
}

} // namespace

bool Pixel(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(PixelPayload)) return false;
    const auto px = Load<PixelPayload>(p);
    Appendf(out, " (%d,%d)", px.x, px.y);
    AppendColor(out, px.color);
    return true;
}

bool FloodFill(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(FloodFillPayload)) return false;
    const auto f = Load<FloodFillPayload>(p);
    Appendf(out, " (%d,%d)", f.x, f.y);
    AppendColor(out, f.color);
    return true;
}

bool Line(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(LinePayload)) return false;
    const auto l = Load<LinePayload>(p);
    Appendf(out, " (%d,%d)-(%d,%d)", l.x1, l.y1, l.x2, l.y2);
    return true;
}

bool Rectangle(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(EmfRect)) return false;
    const auto r = Load<EmfRect>(p);
    Appendf(out, " (%d,%d)-(%d,%d)", r.left, r.top, r.right, r.bottom);
    return true;
}

void AppendEmbeddedSource(std::string &out, const void *desc1208) {
    if (desc1208 == nullptr) {
        out += " desc=null";
        return;
    }
    const auto d = Load<EmbeddedSourceDesc>(desc1208);
    Appendf(out, " size=%u one=%u format=%u %dx%d (%dx%d) four=%u source=%u+%u", d.size, d.one,
            d.format, d.width, d.height, d.width2, d.height2, d.four, d.sourceOffset,
            d.sourceLength);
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
    Appendf(out, " fields=%u,%u,%u,%u %dx%d rows=", d.one, d.two, d.one2, d.one3, d.width,
            d.height);
    for (int i = 0; i < 8; ++i)
        Appendf(out, i == 0 ? "%04X" : ",%04X", d.rows[i]);
}

} // namespace emfhost::trace
