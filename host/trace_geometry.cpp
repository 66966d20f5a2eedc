// Trace decoders for shapes, arcs and path drawing.
#include "emfhost/trace_geometry.h"
#include "emfhost/trace_format.h"

#include <emffilter/emffilter.h>

namespace emfhost::trace {

namespace {

// " (l,t)-(r,b)"
inline constexpr size_t kBoxChars = 2 + 2 * kParensChars;
// Writes into space the caller has already reserved, kBoxChars at most, and returns the position
// after the last character so that calls can be chained.
char *WriteBox(char *w, const EmfRect &r) {
    w = WritePair(w, r.left, r.top);
    *w++ = '-';
    return WriteParens(w, r.right, r.bottom);
}

// A box and two labelled fields: what every payload here is.
inline constexpr size_t kShapeChars = kBoxChars + 2 * (14 + kParensChars);

} // namespace

// The size must match the payload exactly; otherwise the result is false and `out` is left as it
// was. The other decoders here do the same.
bool DecodeArc(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(ArcPayload)) return false;
    const auto a = Load<ArcPayload>(p);
    char *w = WriteBox(Room(out, kShapeChars), a.box);
    w = WriteParens(WriteText(w, " start="), a.start.x, a.start.y);
    w = WriteParens(WriteText(w, " end="), a.end.x, a.end.y);
    Commit(out, w);
    return true;
}

bool DecodeRoundRect(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(RoundRectPayload)) return false;
    const auto r = Load<RoundRectPayload>(p);
    char *w = WriteBox(Room(out, kShapeChars), r.box);
    w = WriteField(w, "cornerWidth", r.cornerWidth);
    // kShapeChars allows 14 characters for a label, just enough for this name with a space and an
    // equals sign. A longer name needs a larger allowance.
    w = WriteField(w, "cornerHeight", r.cornerHeight);
    Commit(out, w);
    return true;
}

// Angles are tenths of a degree.
bool DecodeAngleArc(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(AngleArcPayload)) return false;
    const auto a = Load<AngleArcPayload>(p);
    char *w = WriteBox(Room(out, kShapeChars), a.box);
    // The angles are passed on undivided, so 450 stands for 45 degrees.
    w = WriteField(w, "start", a.startAngle);
    w = WriteField(w, "end", a.endAngle);
    Commit(out, w);
    return true;
}

bool DecodePathDraw(std::string &out, uint32_t size, const uint8_t *p) {
    if (size != sizeof(PathDrawPayload)) return false;
    const uint32_t mode = Load<PathDrawPayload>(p).mode;
    // The number is committed before the name is appended, because the string's end is settled
    // only then.
    Commit(out, WriteUnsigned(WriteText(Room(out, 6 + kU32Chars), " mode="), mode));
    // A mode without a name still counts as decoded and shows its number alone.
    switch (mode) {
    case PATH_DRAW_STROKE: out += " (stroke)"; break;
    case PATH_DRAW_FILL: out += " (fill)"; break;
    case PATH_DRAW_STROKE_AND_FILL: out += " (stroke and fill)"; break;
    default: break;
    }
    return true;
}

} // namespace emfhost::trace
