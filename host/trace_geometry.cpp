// Trace decoders for shapes, arcs and path drawing.
#include "emfhost/trace_geometry.h"
#include "emfhost/trace_format.h"

#include <cstdio>
#include <cstring>

#include <emffilter/emffilter.h>

namespace emfhost::trace {

namespace {

template <typename T> T Load(const uint8_t *p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void AppendBox(std::string &out, const EmfRect &r) {
    AppendPair(out, r.left, r.top);
    out += '-';
    AppendParens(out, r.right, r.bottom);
}

void AppendPoint(std::string &out, const char *label, const EmfPoint &pt) {
    out += ' ';
    out += label;
    out += '=';
    AppendParens(out, pt.x, pt.y);
}

void AppendInt(std::string &out, const char *label, int32_t v) { AppendField(out, label, v); }

} // namespace

bool DecodeArc(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(ArcPayload)) return false;
    const auto a = Load<ArcPayload>(p);
    AppendBox(out, a.box);
    AppendPoint(out, "start", a.start);
    AppendPoint(out, "end", a.end);
    return true;
}

bool DecodeRoundRect(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(RoundRectPayload)) return false;
    const auto r = Load<RoundRectPayload>(p);
    AppendBox(out, r.box);
    AppendInt(out, "cornerWidth", r.cornerWidth);
    AppendInt(out, "cornerHeight", r.cornerHeight);
    return true;
}

// Angles are tenths of a degree.
bool DecodeAngleArc(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(AngleArcPayload)) return false;
    const auto a = Load<AngleArcPayload>(p);
    AppendBox(out, a.box);
    AppendInt(out, "start", a.startAngle);
    AppendInt(out, "end", a.endAngle);
    return true;
}

bool DecodePathDraw(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(PathDrawPayload)) return false;
    const uint32_t mode = Load<PathDrawPayload>(p).mode;
    char buf[48];
    std::snprintf(buf, sizeof buf, " mode=%u", mode);
    out += buf;
    switch (mode) {
    case PATH_DRAW_STROKE: out += " (stroke)"; break;
    case PATH_DRAW_FILL: out += " (fill)"; break;
    case PATH_DRAW_STROKE_AND_FILL: out += " (stroke and fill)"; break;
    default: break;
    }
    return true;
}

} // namespace emfhost::trace
