// Point-list records through the module: single figures streamed in blocks
// of 128, figure lists in their own host path, POLYDRAW, and the failures
// that must stop a record before it reads outside itself.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "test_geometry_common.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// Set only when the compiler reports AddressSanitizer, so the explicit leak check at the end of
// the CutShort test is compiled into those builds alone; elsewhere that test rests on its pointer
// checks.
#define GEOMTEST_LEAK_CHECK 1
#endif

namespace {

using namespace geomtest;

// Valid for the point-list records only. The 16-bit point types are numbered together from
// EMR_POLYBEZIER16 up, but other, unrelated record types have higher numbers still and would also
// give true.
bool Is16(uint32_t type) { return type >= EMR_POLYBEZIER16; }

// A single-figure or POLYDRAW record's points.
void PutPoints(emftest::RecordWriter &w, bool is16, const std::vector<EmfPoint> &points) {
    // The 16-bit form narrows each coordinate, so a point outside the int16_t range would be
    // written as a different value and no longer match the expected calls. Points from Ramp() fit
    // up to index 16384, where y is -32768.
    for (const EmfPoint &p : points) {
        if (is16)
            w.Point16(int16_t(p.x), int16_t(p.y));
        else
            w.Point(p.x, p.y);
    }
}

// Writes a well-formed record: the count always equals the points that follow, which start at byte
// 28 (8 of header, 16 of bounds, 4 of count). Tests that need a count that lies build the record
// by hand.
void AddFigure(EmfBuilder &b, uint32_t type, const std::vector<EmfPoint> &points) {
    emftest::RecordWriter w = b.Begin(type);
    w.Rect(0, 0, 0, 0).U32(uint32_t(points.size()));
    PutPoints(w, Is16(type), points);
    w.End();
}

// The calls of one streamed figure: begin, blocks of 128, end.
std::vector<Call> Figure(uint32_t kind, const std::vector<EmfPoint> &points) {
    // The begin call carries the whole figure's count, not that of its first block.
    std::vector<Call> calls = {PolyBegin(kind, uint32_t(points.size()))};
    // 300 points give blocks of 128, 128 and 44; exactly 128 give one block with no empty one
    // after it; 0 points give no block, leaving just the begin and end calls.
    for (size_t i = 0; i < points.size(); i += 128) {
        const size_t n = points.size() - i < 128 ? points.size() - i : 128;
        calls.push_back(PolyPoints({points.begin() + long(i), points.begin() + long(i + n)}));
    }
    calls.push_back(G(GOP_POLY_END));
    return calls;
}

// The two vectors must be distinct, since a vector may not insert a range of its own elements.
void Append(std::vector<Call> &to, const std::vector<Call> &more) {
    to.insert(to.end(), more.begin(), more.end());
}

// ---- single figures ------------------------------------------------------

TEST(PolyFigure, SixteenBitPointsAreSignExtended) {
    EmfBuilder b;
    // -1 would arrive as 65535 if the halves were zero-extended, and the last point holds both
    // extremes of the 16-bit range.
    b.Begin(EMR_POLYLINE16)
        .Rect(0, 0, 0, 0)
        .U32(3)
        .Point16(1, 2)
        .Point16(-1, -2)
        .Point16(32767, -32768)
        .End();
    const Played r = Play(b.Finish());
    ASSERT_FALSE(r.aborted);
    const std::vector<Call> expected = {PolyBegin(POLY_KIND_POLYLINE, 3),
                                        PolyPoints({{1, 2}, {-1, -2}, {32767, -32768}}),
                                        G(GOP_POLY_END)};
    EXPECT_EQ(r.drawn, expected);
    // The question is counted per record, not per host call: three calls were sent here for one
    // break.
    EXPECT_EQ(r.breaks, 1u);
    EXPECT_EQ(r.snap.currentPosition, (EmfPoint{0, 0}));
    EXPECT_EQ(r.snap.pointsSent, 0u);
}

// Every kind, at the block boundaries; the …TO kinds leave the current
// position at their last point, which is never sent itself.
TEST(PolyFigure, BlocksKindsAndCurrentPosition) {
    // The counts sit around the block size: 127, 128 and 129, then 256 for two full blocks and 300
    // for a partial third, with 0 and 1 as the smallest figures.
    struct Case {
        uint32_t type, count, kind;
        bool moves;
    } cases[] = {
        {EMR_POLYLINE, 128, POLY_KIND_POLYLINE, false},
        {EMR_POLYGON, 129, POLY_KIND_POLYGON, false},
        {EMR_POLYBEZIER, 4, POLY_KIND_BEZIER, false},
        {EMR_POLYBEZIERTO, 3, POLY_KIND_BEZIER_TO, true},
        {EMR_POLYLINETO, 300, POLY_KIND_POLYLINE_TO, true},
        {EMR_POLYLINETO16, 300, POLY_KIND_POLYLINE_TO, true},
        {EMR_POLYBEZIERTO16, 256, POLY_KIND_BEZIER_TO, true},
        {EMR_POLYGON16, 1, POLY_KIND_POLYGON, false},
        {EMR_POLYLINETO, 0, POLY_KIND_POLYLINE_TO, true},
        {EMR_POLYBEZIER16, 127, POLY_KIND_BEZIER, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " count " << c.count);
        const std::vector<EmfPoint> points = Ramp(1, c.count);
        EmfBuilder b;
        // A start other than (0, 0), and not on the ramp, lets the position check tell "left
        // alone" from "reset" and from "moved to a point of the figure".
        b.Begin(EMR_MOVETOEX).Point(-7, -9).End();
        AddFigure(b, c.type, points);
        const Played r = Play(b.Finish());
        ASSERT_FALSE(r.aborted);
        std::vector<Call> expected = {MoveTo(-7, -9)};
        Append(expected, Figure(c.kind, points));
        EXPECT_EQ(r.drawn, expected);
        // An empty figure has no last point, so even a kind that moves leaves the position at (-7,
        // -9). The count test also keeps back() from being called on an empty vector.
        const EmfPoint end = c.moves && c.count > 0 ? points.back() : EmfPoint{-7, -9};
        EXPECT_EQ(r.snap.currentPosition, end);
        EXPECT_EQ(r.snap.pointsSent, 0u); // 0 again between records
    }
}

// In the third case 3 points need 28 + 24 = 52 bytes but the record ends at 44; in the fourth, 5
// short points need 28 + 20 = 48 and it again ends at 44. One point too many is therefore enough
// for a refusal.
TEST(PolyFigure, CountsTheRecordCannotHoldAreRefused) {
    struct Case {
        const char *what;
        uint32_t type, cptl, pointsWritten;
    } cases[] = {
        {"cptl 65536", EMR_POLYLINE, 65536, 0},
        {"cptl 65536, 16-bit", EMR_POLYGON16, 65536, 0},
        {"cptl above the points present", EMR_POLYLINE, 3, 2},
        {"cptl above the points present, 16-bit", EMR_POLYBEZIERTO16, 5, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EmfBuilder b;
        emftest::RecordWriter w = b.Begin(c.type);
        w.Rect(0, 0, 0, 0).U32(c.cptl);
        PutPoints(w, Is16(c.type), Ramp(0, c.pointsWritten));
        w.End(false);
        // A record after it, so the bytes a longer read would take exist.
        AddFigure(b, EMR_POLYLINE, Ramp(0, 40));
        const Played r = Play(b.Finish());
        EXPECT_TRUE(r.aborted);
        EXPECT_EQ(r.abortCode, ABORT_BAD_DATA);
        EXPECT_TRUE(r.drawn.empty()); // refused before anything is sent
    }
}

// ---- figure lists --------------------------------------------------------

struct FigureList {
    // The failure table fills this struct by position, so the order of the members matters. There
    // an empty bounds initializer gives a zero rectangle, not the default written here.
    uint32_t type = EMR_POLYPOLYGON;
    EmfRect bounds{1, 2, 30, 40};
    std::vector<uint32_t> counts;
    uint32_t cptl = 0;          // 0: the sum of counts
    // Because 0 selects the derived value, a record that claims no figures can be made only with
    // an empty counts vector.
    uint32_t nPolys = 0;        // 0: counts.size()
    uint32_t pointsWritten = 0; // 0: cptl
};

bool ListIs16(uint32_t type) { return type == EMR_POLYPOLYLINE16 || type == EMR_POLYPOLYGON16; }

void AddFigureList(EmfBuilder &b, const FigureList &f) {
    uint32_t sum = 0;
    for (uint32_t c : f.counts)
        sum += c;
    const uint32_t cptl = f.cptl != 0 ? f.cptl : sum;
    emftest::RecordWriter w = b.Begin(f.type);
    // The fixed part is 32 bytes: header 8, bounds 16, nPolys 4, cptl 4. One 4-byte count per
    // entry of counts follows, whatever nPolys claims, and then the points of all figures in one
    // run.
    w.Rect(f.bounds).U32(f.nPolys != 0 ? f.nPolys : uint32_t(f.counts.size())).U32(cptl);
    for (uint32_t c : f.counts)
        w.U32(c);
    // With pointsWritten left at 0 the sum of counts is written, so overriding cptl alone does not
    // change how many points the record holds.
    PutPoints(w, ListIs16(f.type), Ramp(0, f.pointsWritten != 0 ? f.pointsWritten : sum));
    w.End();
}

// Figure i's points in a list: the continuation of one ramp.
std::vector<Call> ListCalls(uint32_t kind, const EmfRect &bounds,
                            const std::vector<uint32_t> &counts) {
    std::vector<Call> calls = {PathBegin(bounds.left, bounds.top, bounds.right, bounds.bottom)};
    // Index of the current figure's first point. For counts {3, 4} the figures take ramp points
    // 0..2 and 3..6, which catches a reader that restarts at the first point for every figure.
    uint32_t from = 0;
    for (uint32_t c : counts) {
        Append(calls, Figure(kind, Ramp(from, c)));
        calls.push_back(G(GOP_CLOSE_FIGURE));
        from += c;
    }
    // The Failures test cuts exactly these last two calls off to describe an aborted list, so
    // anything added after the loop has to be matched there.
    calls.push_back(G(GOP_PATH_END));
    calls.push_back(PathDraw(PATH_DRAW_STROKE_AND_FILL));
    return calls;
}

// In {129, 0, 2} the first figure spans two blocks, the empty one still gets its begin, end and
// close calls, and the last starts at ramp point 129. The list with no figures still opens, ends
// and draws its path.
TEST(FigureList, EveryFigureClosedInsideItsOwnPath) {
    struct Case {
        uint32_t type, kind;
        std::vector<uint32_t> counts;
    } cases[] = {
        {EMR_POLYPOLYGON, POLY_KIND_POLYGON, {3, 4}},
        {EMR_POLYPOLYLINE, POLY_KIND_POLYLINE, {3, 4}},
        {EMR_POLYPOLYGON16, POLY_KIND_POLYGON, {129, 0, 2}},
        {EMR_POLYPOLYLINE16, POLY_KIND_POLYLINE, {1}},
        {EMR_POLYPOLYLINE, POLY_KIND_POLYLINE, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        EmfBuilder b;
        b.Begin(EMR_MOVETOEX).Point(5, 5).End();
        FigureList f;
        f.type = c.type;
        f.counts = c.counts;
        AddFigureList(b, f);
        const Played r = Play(b.Finish());
        ASSERT_FALSE(r.aborted);
        std::vector<Call> expected = {MoveTo(5, 5)};
        Append(expected, ListCalls(c.kind, f.bounds, c.counts));
        EXPECT_EQ(r.drawn, expected);
        EXPECT_EQ(r.snap.currentPosition, (EmfPoint{5, 5})); // neither read nor moved
        // Play() copies this state before it closes the stream, so null here means the record
        // released its blocks itself.
        EXPECT_EQ(r.geometry.figureCounts, nullptr);
        EXPECT_EQ(r.geometry.figureBlock, nullptr);
    }
}

// The figures sent before the failure stay sent; both work blocks are gone
// by the time the abort is reported.
TEST(FigureList, Failures) {
    // Two limits are exercised. The declared totals must fit the record: cptl 20 with one figure
    // needs 32 + 4 + 160 = 196 bytes where 60 exist. Each figure must fit too: {3, 1000} with cptl
    // 3 passes the first test at 64 bytes, and only the second figure runs out.
    struct Case {
        const char *what;
        FigureList list;
        // Includes the figure that carries the running total past cptl. For {2, 2, 2} with cptl 3
        // the totals are 2 and then 4, so two figures are sent and the third is not.
        std::vector<uint32_t> sentFigures; // figures drawn before the abort
    } cases[] = {
        // Counts add up to 7 but cptl says 5: the abort follows the figure
        // that passes the total.
        {"total beyond cptl", {EMR_POLYPOLYGON, {1, 2, 30, 40}, {3, 4}, 5, 0, 7}, {3, 4}},
        {"total beyond cptl, 16-bit",
         {EMR_POLYPOLYLINE16, {0, 0, 1, 1}, {2, 2, 2}, 3, 0, 6},
         {2, 2}},
        // A figure whose points lie beyond the record is not sent at all.
        {"figure beyond the record", {EMR_POLYPOLYGON, {1, 2, 30, 40}, {3, 1000}, 3, 0, 3}, {3}},
        {"nPolys negative", {EMR_POLYPOLYGON, {}, {3}, 3, 0x80000000u, 3}, {}},
        {"cptl negative", {EMR_POLYPOLYLINE, {}, {3}, 0x80000001u, 0, 3}, {}},
        // 32 + 4 x 2^30 wraps to 32 in 32 bits.
        {"nPolys that wraps the bound", {EMR_POLYPOLYGON, {}, {3}, 3, 0x40000000u, 3}, {}},
        {"cptl that wraps the bound", {EMR_POLYPOLYGON, {}, {3}, 0x40000000u, 0, 3}, {}},
        {"bound beyond the record", {EMR_POLYPOLYGON, {}, {3}, 20, 0, 3}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EmfBuilder b;
        AddFigureList(b, c.list);
        AddFigure(b, EMR_POLYLINE, Ramp(0, 300)); // bytes for reads that go too far
        const Played r = Play(b.Finish());
        EXPECT_TRUE(r.aborted);
        EXPECT_EQ(r.abortCode, ABORT_BAD_DATA);
        std::vector<Call> expected;
        // No sent figures stands for a record refused up front, where not even GOP_PATH_BEGIN goes
        // out; ListCalls() with an empty list would wrongly expect that call.
        if (!c.sentFigures.empty()) {
            expected =
                ListCalls(c.list.type == EMR_POLYPOLYGON ? POLY_KIND_POLYGON : POLY_KIND_POLYLINE,
                          c.list.bounds, c.sentFigures);
            // For {3, 4} this turns 11 calls into 9: the path's begin and four for each figure,
            // the last being the second figure's GOP_CLOSE_FIGURE.
            expected.resize(expected.size() - 2); // no GOP_PATH_END, no GOP_PATH_DRAW
        }
        EXPECT_EQ(r.drawn, expected);
        EXPECT_EQ(r.geometry.figureCounts, nullptr);
        EXPECT_EQ(r.geometry.figureBlock, nullptr);
    }
}

// ---- POLYDRAW ------------------------------------------------------------

void AddPolyDraw(EmfBuilder &b, bool is16, const std::vector<EmfPoint> &points,
                 const std::vector<uint8_t> &types, uint32_t cptl = UINT32_MAX) {
    // The type bytes follow the whole point array, so n points take 28 + 8n + n bytes, or 28 + 4n
    // + n in the 16-bit form. The helper does not check that both arrays have the same length.
    emftest::RecordWriter w = b.Begin(is16 ? EMR_POLYDRAW16 : EMR_POLYDRAW);
    w.Rect(0, 0, 0, 0).U32(cptl != UINT32_MAX ? cptl : uint32_t(points.size()));
    PutPoints(w, is16, points);
    w.Bytes(types);
    w.End();
}

TEST(PolyDraw, MovesLinesClosesAndBeziers) {
    // Points (1, -2) to (8, -16); none is the origin, so a position that was never updated cannot
    // pass for one of them.
    const std::vector<EmfPoint> p = Ramp(1, 8);
    auto bezier = [](const std::vector<EmfPoint> &pts) {
        std::vector<Call> c = {PolyBegin(POLY_KIND_BEZIER_TO, 3), PolyPoints(pts), G(GOP_POLY_END)};
        return c;
    };
    struct Case {
        const char *what;
        std::vector<uint8_t> types;
        std::vector<Call> expected;
        EmfPoint current;
    } cases[] = {
        {"move, line, line and close",
         {PT_MOVETO, PT_LINETO, PT_LINETO | PT_CLOSEFIGURE},
         {MoveTo(1, -2), LineTo(2, -4), LineTo(3, -6), G(GOP_CLOSE_FIGURE)},
         p[2]},
        {"close on a move",
         {PT_MOVETO | PT_CLOSEFIGURE},
         {MoveTo(1, -2), G(GOP_CLOSE_FIGURE)},
         p[0]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EmfBuilder b;
        AddPolyDraw(b, false, {p.begin(), p.begin() + long(c.types.size())}, c.types);
        const Played r = Play(b.Finish());
        ASSERT_FALSE(r.aborted);
        EXPECT_EQ(r.drawn, c.expected);
        // Closing a figure does not take the position back to its start: after the first case it
        // is the last line's end (3, -6), not (1, -2).
        EXPECT_EQ(r.snap.currentPosition, c.current);
        EXPECT_EQ(r.breaks, 1u);
    }

    // Bézier segments: three points each, the close test on the third.
    {
        EmfBuilder b;
        // The close flag on the segment's first point, p[1], must have no effect; the one on p[3]
        // yields the only GOP_CLOSE_FIGURE. The second segment carries no flag and gets no close
        // call.
        AddPolyDraw(b, true, {p.begin(), p.begin() + 8},
                    {PT_MOVETO, PT_BEZIERTO | PT_CLOSEFIGURE, PT_BEZIERTO,
                     PT_BEZIERTO | PT_CLOSEFIGURE, PT_LINETO, PT_BEZIERTO, PT_BEZIERTO,
                     PT_BEZIERTO});
        const Played r = Play(b.Finish());
        ASSERT_FALSE(r.aborted);
        std::vector<Call> expected = {MoveTo(1, -2)};
        Append(expected, bezier({p[1], p[2], p[3]}));
        expected.push_back(G(GOP_CLOSE_FIGURE));
        expected.push_back(LineTo(5, -10));
        Append(expected, bezier({p[5], p[6], p[7]}));
        EXPECT_EQ(r.drawn, expected);
        EXPECT_EQ(r.snap.currentPosition, p[7]);
        EXPECT_EQ(r.geometry.polyDrawPoints, nullptr);
        EXPECT_EQ(r.geometry.polyDrawTypes, nullptr);
    }
}

TEST(PolyDraw, OnlyTheLowHalfOfCptlCounts) {
    EmfBuilder b;
    // The low half of 0x00010002 is 2, matching the two points present. Taken whole it would be
    // 65538, far more than the record holds. The coordinates also cover sign extension for the
    // 16-bit form.
    AddPolyDraw(b, true, {{-1, 32767}, {-32768, 4}}, {PT_MOVETO, PT_LINETO}, 0x00010002u);
    const Played r = Play(b.Finish());
    ASSERT_FALSE(r.aborted);
    const std::vector<Call> expected = {MoveTo(-1, 32767), LineTo(-32768, 4)};
    EXPECT_EQ(r.drawn, expected);
}

TEST(PolyDraw, CountsFrom32768AreDrawn) {
    // 40000 read as a signed 16-bit number would be -25536. The 32-bit form is needed because y
    // goes down to -79998.
    const std::vector<EmfPoint> p = Ramp(0, 40000);
    std::vector<uint8_t> types(p.size(), PT_LINETO);
    types[0] = PT_MOVETO;
    EmfBuilder b;
    AddPolyDraw(b, false, p, types);
    const Played r = Play(b.Finish());
    ASSERT_FALSE(r.aborted);
    // One host call per point, since moves and lines are not gathered into blocks. It has to be an
    // ASSERT because front() and back() below need a vector that is not empty.
    ASSERT_EQ(r.drawn.size(), p.size());
    EXPECT_EQ(r.drawn.front(), MoveTo(0, 0));
    EXPECT_EQ(r.drawn.back(), LineTo(39999, -79998));
    EXPECT_EQ(r.snap.currentPosition, p.back());
}

// Refused records: what was drawn before the refusal stays, the arrays are
// released, nothing outside them or the record is read.
TEST(PolyDraw, Failures) {
    // Types are judged as the points are reached, which is why earlier moves and lines are already
    // out. A Bezier needs three points: starting at index 1 of 3, or at index 3 of 4, it runs off
    // the end and none of its points is sent.
    const std::vector<EmfPoint> p = Ramp(1, 4);
    struct Case {
        const char *what;
        std::vector<uint8_t> types;
        std::vector<Call> drawn;
    } cases[] = {
        {"type 0", {PT_MOVETO, 0}, {MoveTo(1, -2)}},
        {"type 1", {1}, {}},
        {"type 8", {PT_MOVETO, PT_LINETO, 8}, {MoveTo(1, -2), LineTo(2, -4)}},
        {"Bezier past the last point", {PT_MOVETO, PT_BEZIERTO, PT_BEZIERTO}, {MoveTo(1, -2)}},
        {"Bezier of one point",
         {PT_MOVETO, PT_LINETO, PT_LINETO, PT_BEZIERTO},
         {MoveTo(1, -2), LineTo(2, -4), LineTo(3, -6)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EmfBuilder b;
        AddPolyDraw(b, false, {p.begin(), p.begin() + long(c.types.size())}, c.types);
        // Bytes of a following record that a read past the arrays would meet.
        AddFigure(b, EMR_POLYLINE, Ramp(0, 8));
        const Played r = Play(b.Finish());
        EXPECT_TRUE(r.aborted);
        EXPECT_EQ(r.abortCode, ABORT_BAD_DATA);
        EXPECT_EQ(r.drawn, c.drawn);
        EXPECT_EQ(r.geometry.polyDrawPoints, nullptr);
        EXPECT_EQ(r.geometry.polyDrawTypes, nullptr);
    }
}

// Four points need 28 + 32 + 4 = 64 bytes and the first record has 60; six short ones need 28 + 24
// + 6 = 58 where 46 were written. Unlike a bad type, a bad count is found before anything is
// drawn.
TEST(PolyDraw, CountsTheRecordCannotHoldAreRefused) {
    struct Case {
        const char *what;
        bool is16;
        uint32_t cptl, pointsWritten, typesWritten;
        uint32_t nSize; // 0: as written
    } cases[] = {
        {"types missing", false, 4, 4, 0, 0},
        {"points missing, 16-bit", true, 6, 3, 6, 0},
        // Below the fixed fields: the record cannot even hold its count.
        {"nSize below 28", false, 2, 2, 2, 20},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EmfBuilder b;
        emftest::RecordWriter w = b.Begin(c.is16 ? EMR_POLYDRAW16 : EMR_POLYDRAW);
        w.Rect(0, 0, 0, 0).U32(c.cptl);
        PutPoints(w, c.is16, Ramp(0, c.pointsWritten));
        w.Bytes(std::vector<uint8_t>(c.typesWritten, PT_LINETO));
        if (c.nSize != 0)
            w.EndWithSize(c.nSize);
        else
            w.End(false);
        AddFigure(b, EMR_POLYLINE, Ramp(0, 40));
        const Played r = Play(b.Finish());
        EXPECT_TRUE(r.aborted);
        EXPECT_EQ(r.abortCode, ABORT_BAD_DATA);
        EXPECT_TRUE(r.drawn.empty());
    }
}

// ---- records cut short by the end of the input ---------------------------

// A record whose nSize is right but whose bytes stop part way: the reader
// hits the end of input with the record's work blocks allocated.  They hang
// off the instance and VwStreamClose frees them.
TEST(CutShort, WorkBlocksAreReleasedByStreamClose) {
    // Play() is not used because it closes the stream before returning, and this test has to look
    // at the live instance both before and after that step.
    struct Case {
        const char *what;
        // The cuts keep 50 of 100 points, all 100 points with 60 of their types, and 20 of the
        // first figure's 60 points.
        uint32_t cut; // bytes of the record kept
        bool figureList;
    } cases[] = {
        {"POLYDRAW cut in its points", 28 + 8 * 50, false},
        {"POLYDRAW cut in its types", 28 + 8 * 100 + 60, false},
        {"POLYPOLYGON cut in its points", 32 + 4 * 2 + 8 * 20, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EmfBuilder b;
        // Taken before the record is added, so the later resize to at + cut keeps everything in
        // front of it and trims the record alone.
        const uint32_t at = b.Offset();
        if (c.figureList) {
            FigureList f;
            f.counts = {60, 40};
            AddFigureList(b, f);
        } else {
            std::vector<uint8_t> types(100, PT_LINETO);
            AddPolyDraw(b, false, Ramp(0, 100), types);
        }
        std::vector<uint8_t> bytes = b.FinishWithoutEof();
        bytes.resize(at + c.cut);

        const emfhost::Module *module = emftest::TheModule();
        ASSERT_NE(module, nullptr);
        std::unique_ptr<emfhost::FileObject> file = emfhost::MemoryFile(bytes);
        RecordingSink sink;
        emfhost::Session session(*module, *file, sink, emfhost::RunOptions{});
        ASSERT_TRUE(session.Up());
        ASSERT_EQ(session.Open(), EMF_OK);
        ASSERT_EQ(session.Section(), EMF_OK);
        uint32_t result = 0;
        EXPECT_FALSE(session.Read(&result));
        EXPECT_EQ(session.abortCode(), ABORT_BAD_DATA);
        // This has to be a reference: the checks after streamClose read the same fields again, and
        // a copy would still show the old pointers.
        const emf::GeometryStreamState &g = session.proc()->st.geometry;
        if (c.figureList) {
            EXPECT_NE(g.figureCounts, nullptr);
            EXPECT_NE(g.figureBlock, nullptr);
        } else {
            // Only the point array is required at this stage; the type array is checked after the
            // close alone.
            EXPECT_NE(g.polyDrawPoints, nullptr);
        }
        // Called directly, ahead of session.Close(), so that the fields can still be read through
        // g once the stream is closed.
        module->streamClose(session.stream(), session.proc());
        EXPECT_EQ(g.polyDrawPoints, nullptr);
        EXPECT_EQ(g.polyDrawTypes, nullptr);
        EXPECT_EQ(g.figureCounts, nullptr);
        EXPECT_EQ(g.figureBlock, nullptr);
        session.Close();
#ifdef GEOMTEST_LEAK_CHECK
        // The recoverable form returns nonzero on a leak and lets the process go on, so it can run
        // once per case and report under that case's trace.
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
    }
}

} // namespace
