// Shapes and arcs: one command per record, the record's coordinates passed
// on as read.  Arcs, chords, pies and EMR_ARCTO follow the arc direction,
// through codes every host has known: a chord or pie drawn clockwise is the
// counter-clockwise one with its ends swapped, and EMR_ARCTO and
// EMR_ANGLEARC are a line to the arc's start and the arc.  No value is validated: an empty box or a
// zero radius goes to the host as it is.
#include <cmath>

#include "geometry/geometry.h"

namespace emf {

namespace {

inline ArcPayload ReadArc(FilterProc *p) {
    ArcPayload a;
    a.box = ReadRect(p);
    a.start = ReadPoint(p);
    a.end = ReadPoint(p);
    return a;
}

inline bool CounterClockwise(const FilterProc *p) {
    return p->snap.arcDirection == AD_COUNTERCLOCKWISE;
}

// Where the line from the box's centre through `radial` meets the ellipse
// in the box, rounded to whole units: where an arc starts or ends.  A
// radial at the centre, or a box without area, gives the radial itself.
inline EmfPoint OnEllipse(const EmfRect &box, EmfPoint radial) {
    const double cx = (double(box.left) + box.right) / 2, cy = (double(box.top) + box.bottom) / 2;
    const double rx = (double(box.right) - box.left) / 2, ry = (double(box.bottom) - box.top) / 2;
    const double dx = radial.x - cx, dy = radial.y - cy;
    if (rx == 0 || ry == 0 || (dx == 0 && dy == 0)) return radial;
    const double t = 1 / std::sqrt((dx / rx) * (dx / rx) + (dy / ry) * (dy / ry));
    // The point lies inside the box, so it fits the box's coordinates.
    return {int32_t(std::lround(cx + t * dx)), int32_t(std::lround(cy + t * dy))};
}

// The point of the circle in `box` at `tenths` of a degree counter-clockwise
// from the east, rounded to whole units; a wrapped box is measured as the
// host measures it, by the size of its sides.
inline EmfPoint OnCircle(const EmfRect &box, int32_t tenths) {
    const double cx = (double(box.left) + box.right) / 2, cy = (double(box.top) + box.bottom) / 2;
    const double rx = std::fabs(double(box.right) - box.left) / 2;
    const double ry = std::fabs(double(box.bottom) - box.top) / 2;
    const double t = double(tenths % 3600) / 10 * (3.14159265358979323846 / 180);
    auto unit = [](double v) {
        return v >= INT32_MAX ? INT32_MAX : v <= INT32_MIN ? INT32_MIN : int32_t(std::lround(v));
    };
    return {unit(cx + rx * std::cos(t)), unit(cy - ry * std::sin(t))};
}

// An angle in tenths of a degree: the integer part of the stored float,
// of which only the low 16 bits count.
inline int32_t ReadAngleTenths(FilterProc *p) { return int16_t(ReadFloatAsInt(p)) * 10; }

} // namespace

void HandleMoveToEx(FilterProc *p) {
    p->st.breakCheck = true;
    const EmfPoint pt = ReadPoint(p);
    p->snap.currentPosition = pt;
    EmitGraphic(p, GOP_MOVE_TO, sizeof pt, &pt);
}

void HandleLineTo(FilterProc *p) {
    p->st.breakCheck = true;
    const EmfPoint pt = ReadPoint(p);
    EmitGraphic(p, GOP_LINE_TO, sizeof pt, &pt);
    p->snap.currentPosition = pt;
}

void HandleRectangle(FilterProc *p) {
    p->st.breakCheck = true;
    const EmfRect box = ReadRect(p);
    EmitGraphic(p, GOP_RECTANGLE, sizeof box, &box);
}

void HandleEllipse(FilterProc *p) {
    p->st.breakCheck = true;
    const EmfRect box = ReadRect(p);
    EmitGraphic(p, GOP_ELLIPSE, sizeof box, &box);
}

void HandleRoundRect(FilterProc *p) {
    p->st.breakCheck = true;
    RoundRectPayload r;
    r.box = ReadRect(p);
    r.cornerWidth = ReadI32(p);
    r.cornerHeight = ReadI32(p);
    EmitGraphic(p, GOP_ROUND_RECT, sizeof r, &r);
}

void HandleArc(FilterProc *p) {
    p->st.breakCheck = true;
    const ArcPayload a = ReadArc(p);
    EmitGraphic(p, CounterClockwise(p) ? GOP_ARC : GOP_ARC_CLOCKWISE, sizeof a, &a);
}

// A chord or pie drawn clockwise from start to end is the rest of the
// ellipse: the counter-clockwise one from end to start.
inline ArcPayload CounterClockwiseArc(FilterProc *p) {
    ArcPayload a = ReadArc(p);
    if (!CounterClockwise(p)) std::swap(a.start, a.end);
    return a;
}

void HandleChord(FilterProc *p) {
    p->st.breakCheck = true;
    const ArcPayload a = CounterClockwiseArc(p);
    EmitGraphic(p, GOP_CHORD, sizeof a, &a);
}

void HandlePie(FilterProc *p) {
    p->st.breakCheck = true;
    const ArcPayload a = CounterClockwiseArc(p);
    EmitGraphic(p, GOP_PIE, sizeof a, &a);
}

// The drawing model joins the arc to the current position with a line, and
// the current position ends where the arc does, on the ellipse.
void HandleArcTo(FilterProc *p) {
    p->st.breakCheck = true;
    const ArcPayload a = ReadArc(p);
    const EmfPoint start = OnEllipse(a.box, a.start), end = OnEllipse(a.box, a.end);
    EmitGraphic(p, GOP_LINE_TO, sizeof start, &start);
    EmitGraphic(p, CounterClockwise(p) ? GOP_ARC : GOP_ARC_CLOCKWISE, sizeof a, &a);
    p->snap.currentPosition = end;
    EmitAttr(p, GAT_CURRENT_POSITION, sizeof end, &end);
}

// The circle's box from centre and radius (32-bit wrap-around, the radius
// taken as signed), the angles in tenths of a degree, the sweep added to
// the start as it is.  As with EMR_ARCTO, a line joins the current position
// to the arc's start and the current position ends at the arc's end; the
// sweep's sign alone gives the direction (the drawing model ignores the arc
// direction here), so the arc always goes out counter-clockwise.
void HandleAngleArc(FilterProc *p) {
    p->st.breakCheck = true;
    const uint32_t x = ReadU32(p);
    const uint32_t y = ReadU32(p);
    const uint32_t r = ReadU32(p);
    AngleArcPayload a;
    a.box.left = int32_t(x - r);
    a.box.top = int32_t(y - r);
    a.box.right = int32_t(x + r);
    a.box.bottom = int32_t(y + r);
    a.startAngle = ReadAngleTenths(p);
    a.endAngle = a.startAngle + ReadAngleTenths(p);
    const EmfPoint start = OnCircle(a.box, a.startAngle), end = OnCircle(a.box, a.endAngle);
    EmitGraphic(p, GOP_LINE_TO, sizeof start, &start);
    EmitGraphic(p, GOP_ANGLE_ARC, sizeof a, &a);
    p->snap.currentPosition = end;
    EmitAttr(p, GAT_CURRENT_POSITION, sizeof end, &end);
}

} // namespace emf
