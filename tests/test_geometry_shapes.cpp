// Shape and arc records through the module: each payload exactly, the arc
// direction, EMR_ANGLEARC's box and angles, and the current position.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emfhost/trace_sink.h"
#include "test_geometry_common.h"

namespace {

using namespace geomtest;

const EmfRect kBox{-10, 20, 300, -400};
const ArcPayload kArc{kBox, {1, -2}, {-3, 4}};

void AddArcRecord(EmfBuilder &b, uint32_t type, const ArcPayload &a = kArc) {
    b.Begin(type).Rect(a.box).Point(a.start.x, a.start.y).Point(a.end.x, a.end.y).End();
}

TEST(Shapes, EveryPayloadAsRead) {
    EmfBuilder b;
    b.Begin(EMR_RECTANGLE).Rect(kBox).End();
    b.Begin(EMR_ELLIPSE).Rect(kBox).End();
    b.Begin(EMR_ROUNDRECT).Rect(0, 0, 100, 50).I32(10).I32(20).End();
    b.Begin(EMR_ROUNDRECT).Rect(5, 5, 5, 5).I32(0).I32(-1).End(); // passed on unchecked
    AddArcRecord(b, EMR_ARC);
    AddArcRecord(b, EMR_CHORD);
    AddArcRecord(b, EMR_PIE);
    const Played r = Play(b.Finish());
    ASSERT_FALSE(r.aborted);
    const std::vector<Call> expected = {
        G(GOP_RECTANGLE, kBox),
        G(GOP_ELLIPSE, kBox),
        G(GOP_ROUND_RECT, RoundRectPayload{{0, 0, 100, 50}, 10, 20}),
        G(GOP_ROUND_RECT, RoundRectPayload{{5, 5, 5, 5}, 0, -1}),
        G(GOP_ARC, kArc), // counter-clockwise, as every section starts
        G(GOP_CHORD, kArc),
        G(GOP_PIE, kArc),
    };
    EXPECT_EQ(r.drawn, expected);
    EXPECT_EQ(r.breaks, expected.size());
    EXPECT_EQ(r.snap.currentPosition, (EmfPoint{0, 0}));
}

TEST(Shapes, MoveAndLineSetTheCurrentPosition) {
    EmfBuilder b;
    b.Begin(EMR_MOVETOEX).Point(5, 6).End();
    b.Begin(EMR_LINETO).Point(7, 8).End();
    b.Begin(EMR_ELLIPSE).Rect(kBox).End(); // leaves it alone
    const Played r = Play(b.Finish());
    ASSERT_FALSE(r.aborted);
    const std::vector<Call> expected = {MoveTo(5, 6), LineTo(7, 8), G(GOP_ELLIPSE, kBox)};
    EXPECT_EQ(r.drawn, expected);
    EXPECT_EQ(r.snap.currentPosition, (EmfPoint{7, 8}));
}

// Every arc but EMR_ANGLEARC follows the arc direction, through the codes
// hosts have always had: a clockwise chord or pie arrives with its ends
// swapped (the same shape counter-clockwise), and EMR_ARCTO as a line to
// where the arc starts on the ellipse, the arc, and its end on the ellipse
// as the current position.  EMR_ANGLEARC goes the way its sweep's sign
// says, with its line and current position as EMR_ARCTO's.
TEST(Shapes, ArcDirection) {
    const AngleArcPayload angle{{50, 50, 150, 150}, 300, 1200};
    const ArcPayload swapped{kArc.box, kArc.end, kArc.start};
    // A circle of radius 50 about (50, 50): the radials (100, 50) and
    // (150, 150) meet it at (100, 50) and about (85.36, 85.36).
    const ArcPayload arcTo{{0, 0, 100, 100}, {100, 50}, {150, 150}};
    struct Case {
        uint32_t direction;
        uint32_t arc;
        bool swap;
    } cases[] = {
        {AD_COUNTERCLOCKWISE, GOP_ARC, false},
        {2, GOP_ARC_CLOCKWISE, true},
        {0, GOP_ARC_CLOCKWISE, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "direction " << c.direction);
        EmfBuilder b;
        b.Record(EMR_SETARCDIRECTION, {c.direction});
        AddArcRecord(b, EMR_ARC);
        AddArcRecord(b, EMR_CHORD);
        AddArcRecord(b, EMR_PIE);
        b.Begin(EMR_ANGLEARC).Point(100, 100).U32(50).F32(30.0).F32(90.0).End();
        AddArcRecord(b, EMR_ARCTO, arcTo);
        b.Begin(EMR_LINETO).Point(9, 9).End();
        const Played r = Play(b.Finish());
        ASSERT_FALSE(r.aborted);
        const ArcPayload &closed = c.swap ? swapped : kArc;
        const std::vector<Call> expected = {
            G(c.arc, kArc),
            G(GOP_CHORD, closed),
            G(GOP_PIE, closed),
            LineTo(143, 75), // 30 degrees on the circle about (100, 100)
            G(GOP_ANGLE_ARC, angle),
            A(GAT_CURRENT_POSITION, EmfPoint{75, 57}), // 120 degrees
            LineTo(100, 50),
            G(c.arc, arcTo),
            A(GAT_CURRENT_POSITION, EmfPoint{85, 85}),
            LineTo(9, 9),
        };
        EXPECT_EQ(r.drawn, expected);
    }
}

TEST(Shapes, ArcToMovesTheCurrentPositionToItsEnd) {
    EmfBuilder b;
    b.Begin(EMR_MOVETOEX).Point(1, 1).End();
    AddArcRecord(b, EMR_ARCTO, {{0, 0, 100, 100}, {100, 50}, {50, -70}});
    const Played r = Play(b.Finish());
    ASSERT_FALSE(r.aborted);
    EXPECT_EQ(r.snap.currentPosition, (EmfPoint{50, 0})); // on the circle, not the radial
}

TEST(Shapes, AngleArcBoxAndAngles) {
    struct Case {
        const char *what;
        int32_t x, y, radius;
        float start, sweep;
        AngleArcPayload expected;
        EmfPoint from, to; // the arc's ends: the line's end, the current position
    } cases[] = {
        {"quarter circle",
         100,
         100,
         50,
         30.0f,
         90.0f,
         {{50, 50, 150, 150}, 300, 1200},
         {143, 75},
         {75, 57}},
        {"fractions truncate toward zero",
         0,
         0,
         10,
         -45.7f,
         10.9f,
         {{-10, -10, 10, 10}, -450, -350},
         {7, 7},
         {8, 6}},
        {"low 16 bits of the start",
         0,
         0,
         0,
         40000.0f,
         0.0f,
         {{0, 0, 0, 0}, -255360, -255360},
         {0, 0},
         {0, 0}},
        {"sweep not normalised",
         0,
         0,
         10,
         0.0f,
         720.0f,
         {{-10, -10, 10, 10}, 0, 7200},
         {10, 0},
         {10, 0}},
        {"negative radius as read, clockwise sweep",
         0,
         0,
         -5,
         0.0f,
         -90.0f,
         {{5, 5, -5, -5}, 0, -900},
         {5, 0},
         {0, 5}},
        {"box wraps around",
         INT32_MAX,
         INT32_MIN,
         1,
         0.0f,
         0.0f,
         {{INT32_MAX - 1, INT32_MAX, INT32_MIN, INT32_MIN + 1}, 0, 0},
         {INT32_MAX - 1, 0},
         {INT32_MAX - 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EmfBuilder b;
        b.Begin(EMR_ANGLEARC).Point(c.x, c.y).I32(c.radius).F32(c.start).F32(c.sweep).End();
        const Played r = Play(b.Finish());
        ASSERT_FALSE(r.aborted);
        const std::vector<Call> expected = {LineTo(c.from.x, c.from.y),
                                            G(GOP_ANGLE_ARC, c.expected),
                                            A(GAT_CURRENT_POSITION, c.to)};
        EXPECT_EQ(r.drawn, expected);
        EXPECT_EQ(r.snap.currentPosition, c.to);
    }
}

TEST(Shapes, ShortRecordsAreRefused) {
    for (uint32_t type : {EMR_RECTANGLE, EMR_ARC, EMR_ANGLEARC, EMR_LINETO}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        EmfBuilder b;
        b.Begin(type).I32(1).End(); // one field where more are needed
        const Played r = Play(b.Finish());
        EXPECT_TRUE(r.aborted);
        EXPECT_EQ(r.abortCode, ABORT_BAD_DATA);
    }
}

// ---- the trace sink's reading of these payloads --------------------------

TEST(GeometryTrace, PayloadsPrintTheirFields) {
    const AngleArcPayload angle{{50, 50, 150, 150}, 300, 1200};
    const RoundRectPayload round{{0, 0, 100, 50}, 10, 20};
    const EmfPoint pt{5, -6};
    const PathDrawPayload draw{PATH_DRAW_STROKE_AND_FILL};
    struct Case {
        uint32_t code;
        const void *payload;
        uint32_t size;
        const char *text;
    } cases[] = {
        {GOP_ARC, &kArc, sizeof kArc, " GOP_ARC (-10,20)-(300,-400) start=(1,-2) end=(-3,4)"},
        {GOP_PIE, &kArc, sizeof kArc, " GOP_PIE (-10,20)-(300,-400) start=(1,-2) end=(-3,4)"},
        {GOP_ELLIPSE, &kBox, sizeof kBox, " GOP_ELLIPSE (-10,20)-(300,-400)"},
        {GOP_ROUND_RECT, &round, sizeof round,
         " GOP_ROUND_RECT (0,0)-(100,50) cornerWidth=10 cornerHeight=20"},
        {GOP_ANGLE_ARC_CLOCKWISE, &angle, sizeof angle,
         " GOP_ANGLE_ARC_CLOCKWISE (50,50)-(150,150) start=300 end=1200"},
        {GOP_MOVE_TO, &pt, sizeof pt, " GOP_MOVE_TO (5,-6)"},
        {GOP_LINE_TO, &pt, sizeof pt, " GOP_LINE_TO (5,-6)"},
        {GOP_PATH_DRAW, &draw, sizeof draw, " GOP_PATH_DRAW mode=3 (stroke and fill)"},
        {GOP_ARC, &pt, sizeof pt, " GOP_ARC size=8 hex=05000000faffffff"}, // size it does not know
    };
    for (const Case &c : cases) {
        std::string out;
        emfhost::AppendCommandPayload(out, c.code, c.size, c.payload);
        EXPECT_EQ(out, c.text);
    }
}

} // namespace
