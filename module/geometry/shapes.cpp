// Shapes and arcs: one command per record, the record's coordinates passed
// on as read.  Arcs, chords, pies and EMR_ARCTO follow the arc direction;
// EMR_ARCTO's own code tells the host to join the arc to the current
// position.  No value is validated: an empty box or a zero radius goes to
// the host as it is.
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

// A chord or pie drawn the other way round is the rest of the ellipse.
void HandleChord(FilterProc *p) {
    p->st.breakCheck = true;
    const ArcPayload a = ReadArc(p);
    EmitGraphic(p, CounterClockwise(p) ? GOP_CHORD : GOP_CHORD_CLOCKWISE, sizeof a, &a);
}

void HandlePie(FilterProc *p) {
    p->st.breakCheck = true;
    const ArcPayload a = ReadArc(p);
    EmitGraphic(p, CounterClockwise(p) ? GOP_PIE : GOP_PIE_CLOCKWISE, sizeof a, &a);
}

// The drawing model joins the arc to the current position with a line; the
// host learns the arc's end point as the new current position.
void HandleArcTo(FilterProc *p) {
    p->st.breakCheck = true;
    const ArcPayload a = ReadArc(p);
    p->snap.currentPosition = a.end;
    EmitGraphic(p, CounterClockwise(p) ? GOP_ARC_TO : GOP_ARC_TO_CLOCKWISE, sizeof a, &a);
    EmitAttr(p, GAT_CURRENT_POSITION, sizeof a.end, &a.end);
}

// The circle's box from centre and radius (32-bit wrap-around, the radius
// taken as signed), the angles in tenths of a degree, the sweep added to
// the start as it is.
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
    EmitGraphic(p, CounterClockwise(p) ? GOP_ANGLE_ARC : GOP_ANGLE_ARC_CLOCKWISE, sizeof a, &a);
}

} // namespace emf
