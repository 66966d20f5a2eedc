// Paths through the module: the look-ahead for the bounding rectangle, the
// abort case, interruption by text, the abort flag, clip paths, nesting,
// and the look-ahead's termination on malformed sizes.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/path.h"
#include "test_geometry_common.h"

namespace {

using namespace geomtest;

void AddPathDraw(EmfBuilder &b, uint32_t type, const EmfRect &bounds) {
    b.Begin(type).Rect(bounds).End();
}

TEST(Paths, BoundsComeFromTheRecordAfterEndPath) {
    EmfBuilder b;
    b.Record(EMR_BEGINPATH);
    b.Begin(EMR_MOVETOEX).Point(1, 2).End();
    b.Begin(EMR_LINETO).Point(3, 4).End();
    b.Begin(EMR_LINETO).Point(5, 6).End();
    b.Record(EMR_CLOSEFIGURE);
    b.Record(EMR_ENDPATH);
    AddPathDraw(b, EMR_STROKEANDFILLPATH, {10, 20, 30, 40});
    const Played r = Play(b.Finish());
    ASSERT_FALSE(r.aborted);
    const std::vector<Call> expected = {
        PathBegin(10, 20, 30, 40),
        MoveTo(1, 2),
        LineTo(3, 4),
        LineTo(5, 6),
        G(GOP_CLOSE_FIGURE),
        G(GOP_PATH_END),
        PathDraw(PATH_DRAW_STROKE_AND_FILL),
    };
    EXPECT_EQ(r.drawn, expected);
    const emf::PathState &path = r.snap.path;
    EXPECT_EQ(path.pathOpen, 0u);
    EXPECT_EQ(path.pathHeader.size, 24u);
    EXPECT_EQ(path.pathHeader.bounds.left, 10);
    EXPECT_EQ(path.pathHeader.bounds.bottom, 40);
    // Break questions: the three drawing records and the path's user only.
    EXPECT_EQ(r.breaks, 4u);
}

TEST(Paths, EachDrawingRecordItsMode) {
    struct Case {
        uint32_t type, mode;
    } cases[] = {
        {EMR_FILLPATH, PATH_DRAW_FILL},
        {EMR_STROKEPATH, PATH_DRAW_STROKE},
        {EMR_STROKEANDFILLPATH, PATH_DRAW_STROKE_AND_FILL},
    };
    for (const Case &c : cases) {
        EmfBuilder b;
        b.Record(EMR_BEGINPATH);
        b.Record(EMR_ENDPATH);
        AddPathDraw(b, c.type, {-1, -2, -3, -4});
        const Played r = Play(b.Finish());
        ASSERT_FALSE(r.aborted);
        const std::vector<Call> expected = {PathBegin(-1, -2, -3, -4), G(GOP_PATH_END),
                                            PathDraw(c.mode)};
        EXPECT_EQ(r.drawn, expected) << c.type;
        EXPECT_EQ(r.breaks, 1u);
    }
}

// The look-ahead meets EMR_ABORTPATH: the whole path, and everything drawn
// in it, disappears, and the record loop carries on after it.
TEST(Paths, AbortedPathDisappears) {
    EmfBuilder b;
    b.Record(EMR_BEGINPATH);
    b.Begin(EMR_LINETO).Point(3, 4).End();
    b.Record(EMR_ABORTPATH);
    b.Begin(EMR_RECTANGLE).Rect(1, 2, 3, 4).End();
    b.Record(EMR_BEGINPATH); // and the next path is drawn as usual
    b.Record(EMR_ENDPATH);
    AddPathDraw(b, EMR_FILLPATH, {5, 6, 7, 8});
    const Played r = Play(b.Finish());
    ASSERT_FALSE(r.aborted);
    const std::vector<Call> expected = {G(GOP_RECTANGLE, EmfRect{1, 2, 3, 4}),
                                        PathBegin(5, 6, 7, 8), G(GOP_PATH_END),
                                        PathDraw(PATH_DRAW_FILL)};
    EXPECT_EQ(r.drawn, expected);
    EXPECT_EQ(r.snap.currentPosition, (EmfPoint{0, 0})); // the LINETO was never handled
    EXPECT_EQ(r.snap.path.pathOpen, 0u);
    EXPECT_EQ(r.snap.path.pathAborted, 0u);
}

// An EMR_ABORTPATH the record loop reaches (after EMR_ENDPATH) discards the
// path: nothing draws it.  The next EMR_BEGINPATH starts a path that draws.
TEST(Paths, AbortPathReachedByTheLoopStopsDrawingUntilTheNextPath) {
    EmfBuilder b;
    b.Record(EMR_BEGINPATH);
    b.Record(EMR_ENDPATH);
    b.Record(EMR_ABORTPATH);
    AddPathDraw(b, EMR_FILLPATH, {1, 1, 2, 2});
    AddPathDraw(b, EMR_STROKEPATH, {1, 1, 2, 2});
    AddPathDraw(b, EMR_STROKEANDFILLPATH, {1, 1, 2, 2});
    b.Record(EMR_BEGINPATH);
    b.Record(EMR_ENDPATH);
    AddPathDraw(b, EMR_STROKEPATH, {3, 3, 4, 4});
    const Played r = Play(b.Finish());
    ASSERT_FALSE(r.aborted);
    // The first look-ahead stops at EMR_ENDPATH; its bytes 16..31 are the
    // header of the FILLPATH behind the 8-byte ABORTPATH and its first bounds.
    const std::vector<Call> expected = {
        PathBegin(EMR_FILLPATH, 24, 1, 1), G(GOP_PATH_END), PathBegin(3, 3, 4, 4), G(GOP_PATH_END),
        PathDraw(PATH_DRAW_STROKE),
    };
    EXPECT_EQ(r.drawn, expected);
    EXPECT_EQ(r.breaks, 4u); // the path-drawing records ask even when they draw nothing
}

// Text inside an open path closes the host path and reopens it after itself
// (through geometry/path.h); the path's drawing record then draws nothing,
// using the mark up, and a later one draws again.
TEST(Paths, InterruptedPathIsNotDrawnOnce) {
    EmfBuilder b;
    b.Record(EMR_BEGINPATH);
    b.Begin(EMR_MOVETOEX).Point(1, 2).End();
    b.Begin(EMR_LINETO).Point(3, 4).End();
    b.Record(EMR_ENDPATH);
    AddPathDraw(b, EMR_FILLPATH, {0, 0, 9, 9});
    AddPathDraw(b, EMR_FILLPATH, {0, 0, 9, 9});
    int stops = 0;
    const Played r = Play(b.Finish(), emfhost::StopPolicy::EveryBreak, [&](FilterProc *p) {
        if (++stops != 1) return; // after the MOVETOEX, as text would
        EXPECT_TRUE(emf::PathIsOpen(p));
        emf::InterruptPath(p);
        emf::ReopenPath(p);
    });
    ASSERT_FALSE(r.aborted);
    const std::vector<Call> expected = {
        PathBegin(0, 0, 9, 9), MoveTo(1, 2),    G(GOP_PATH_END),          PathBegin(0, 0, 9, 9),
        LineTo(3, 4),          G(GOP_PATH_END), PathDraw(PATH_DRAW_FILL),
    };
    EXPECT_EQ(r.drawn, expected);
    EXPECT_EQ(r.snap.path.pathInterrupted, 0u);
}

// A mark that no drawing record used up (the path became a clip) does not
// suppress the next path.
TEST(Paths, InterruptionEndsWithItsPath) {
    EmfBuilder b;
    b.Record(EMR_BEGINPATH);
    b.Begin(EMR_MOVETOEX).Point(1, 2).End();
    b.Record(EMR_ENDPATH);
    b.Record(EMR_SELECTCLIPPATH, {RGN_COPY});
    b.Record(EMR_BEGINPATH);
    b.Record(EMR_ENDPATH);
    AddPathDraw(b, EMR_FILLPATH, {0, 0, 9, 9});
    int stops = 0;
    const Played r = Play(b.Finish(), emfhost::StopPolicy::EveryBreak, [&](FilterProc *p) {
        if (++stops == 1) emf::InterruptPath(p);
    });
    ASSERT_FALSE(r.aborted);
    ASSERT_FALSE(r.drawn.empty());
    EXPECT_EQ(r.drawn.back(), PathDraw(PATH_DRAW_FILL));
}

TEST(Paths, InterruptingWithoutAnOpenPathDoesNothing) {
    EmfBuilder b;
    b.Begin(EMR_MOVETOEX).Point(1, 2).End();
    AddPathDraw(b, EMR_FILLPATH, {0, 0, 9, 9});
    const Played r = Play(b.Finish(), emfhost::StopPolicy::EveryBreak, [](FilterProc *p) {
        EXPECT_FALSE(emf::PathIsOpen(p));
        emf::InterruptPath(p);
        emf::ReopenPath(p);
    });
    ASSERT_FALSE(r.aborted);
    const std::vector<Call> expected = {MoveTo(1, 2), PathDraw(PATH_DRAW_FILL)};
    EXPECT_EQ(r.drawn, expected);
}

TEST(Paths, SelectClipPathModes) {
    struct Case {
        uint32_t mode;
        int value; // -1: nothing sent
    } cases[] = {
        {RGN_AND, CLIP_PATH_AND},
        {RGN_OR, CLIP_PATH_OR},
        {RGN_XOR, CLIP_PATH_XOR},
        {RGN_DIFF, CLIP_PATH_DIFF},
        {RGN_COPY, CLIP_PATH_COPY},
        {0, -1},
        {6, -1},
        {0x105, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "iMode " << c.mode);
        EmfBuilder b;
        b.Record(EMR_ENDPATH);
        b.Record(EMR_SELECTCLIPPATH, {c.mode});
        const Played r = Play(b.Finish());
        ASSERT_FALSE(r.aborted);
        std::vector<Call> expected = {G(GOP_PATH_END)};
        if (c.value >= 0) expected.push_back(A(GAT_CLIP_PATH, uint32_t(c.value)));
        EXPECT_EQ(r.drawn, expected);
        EXPECT_EQ(r.breaks, c.value >= 0 ? 1u : 0u);
    }
}

// A figure list brackets itself in its own path, also inside an open one.
TEST(Paths, FigureListNestsInsideAnOpenPath) {
    EmfBuilder b;
    b.Record(EMR_BEGINPATH);
    b.Begin(EMR_POLYPOLYGON16)
        .Rect(7, 7, 8, 8)
        .U32(1)
        .U32(2)
        .U32(2)
        .Point16(1, 1)
        .Point16(2, 2)
        .End();
    b.Record(EMR_ENDPATH);
    AddPathDraw(b, EMR_FILLPATH, {0, 0, 50, 50});
    const Played r = Play(b.Finish());
    ASSERT_FALSE(r.aborted);
    const std::vector<Call> expected = {
        PathBegin(0, 0, 50, 50),
        PathBegin(7, 7, 8, 8),
        PolyBegin(POLY_KIND_POLYGON, 2),
        PolyPoints({{1, 1}, {2, 2}}),
        G(GOP_POLY_END),
        G(GOP_CLOSE_FIGURE),
        G(GOP_PATH_END),
        PathDraw(PATH_DRAW_STROKE_AND_FILL),
        G(GOP_PATH_END),
        PathDraw(PATH_DRAW_FILL),
    };
    EXPECT_EQ(r.drawn, expected);
}

// EMR_BEGINPATH's own record may be longer than its header; the look-ahead
// starts at its end, where the record loop goes on.
TEST(Paths, LookAheadStartsAfterALongBeginPath) {
    EmfBuilder b;
    b.Begin(EMR_BEGINPATH).U32(EMR_ENDPATH).U32(8).End(); // bytes that look like a header
    b.Begin(EMR_LINETO).Point(3, 4).End();
    b.Record(EMR_ENDPATH);
    AddPathDraw(b, EMR_FILLPATH, {1, 2, 3, 4});
    const Played r = Play(b.Finish());
    ASSERT_FALSE(r.aborted);
    const std::vector<Call> expected = {PathBegin(1, 2, 3, 4), LineTo(3, 4), G(GOP_PATH_END),
                                        PathDraw(PATH_DRAW_FILL)};
    EXPECT_EQ(r.drawn, expected);
}

// Paths begun again before the first one ended all take the bounds of the
// one end they share; a path begun after that end looks for its own.  (The
// look-ahead is remembered, so a long run of such records costs its length
// once, not its length squared.)
TEST(Paths, PathsBegunAgainShareTheirEnd) {
    EmfBuilder b;
    b.Record(EMR_BEGINPATH);
    b.Begin(EMR_LINETO).Point(1, 1).End();
    b.Record(EMR_BEGINPATH);
    b.Record(EMR_BEGINPATH);
    b.Record(EMR_ENDPATH);
    AddPathDraw(b, EMR_FILLPATH, {1, 2, 3, 4});
    b.Record(EMR_BEGINPATH);
    b.Record(EMR_ENDPATH);
    AddPathDraw(b, EMR_STROKEPATH, {5, 6, 7, 8});
    const Played r = Play(b.Finish());
    ASSERT_FALSE(r.aborted);
    const std::vector<Call> expected = {
        PathBegin(1, 2, 3, 4), LineTo(1, 1),    PathBegin(1, 2, 3, 4),
        PathBegin(1, 2, 3, 4), G(GOP_PATH_END), PathDraw(PATH_DRAW_FILL),
        PathBegin(5, 6, 7, 8), G(GOP_PATH_END), PathDraw(PATH_DRAW_STROKE)};
    EXPECT_EQ(r.drawn, expected);
}

// Ends a test that runs for ever with SIGALRM (a failure, not a hang).
class Watchdog {
  public:
    explicit Watchdog(unsigned seconds) { alarm(seconds); }
    ~Watchdog() { alarm(0); }
};

void PutU32At(std::vector<uint8_t> &v, size_t at, uint32_t x) { std::memcpy(&v[at], &x, 4); }

// Whatever the sizes it meets, the look-ahead ends: at the end record, or
// with SOAbort(9).  Nothing of the path is sent when it fails.
TEST(Paths, LookAheadAlwaysTerminates) {
    Watchdog watchdog(30);
    struct Case {
        const char *what;
        uint32_t type, size;
    } cases[] = {
        {"type 0", 0, 8},          {"type 0xFFFFFFFF", 0xFFFFFFFFu, 8}, {"size 0", EMR_LINETO, 0},
        {"size 1", EMR_LINETO, 1}, {"size 4", EMR_LINETO, 4},           {"size 7", EMR_LINETO, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EmfBuilder b;
        b.Record(EMR_BEGINPATH);
        // The record's body is laid out so that a scan stepping c.size bytes
        // on from its start (sizes 4 and 7) would read a record header there
        // whose size leads to an EMR_ENDPATH 32 bytes after the record.
        std::vector<uint8_t> body(24, 0);
        if (c.size == 4) PutU32At(body, 0, 28); // at +4: type 4, size 28
        if (c.size == 7) {                      // at +7: type 0x100, size 25
            body[0] = 1;
            PutU32At(body, 3, 25);
        }
        b.RawRecord(c.type, c.size, body);
        b.Record(EMR_ENDPATH);
        AddPathDraw(b, EMR_FILLPATH, {1, 1, 1, 1});
        const Played r = Play(b.Finish());
        EXPECT_TRUE(r.aborted);
        EXPECT_EQ(r.abortCode, ABORT_BAD_DATA);
        EXPECT_TRUE(r.drawn.empty());
    }

    // A size that carries the scan past 2^32 would, wrapped, land on an
    // earlier record and go round for ever.
    {
        EmfBuilder b;
        b.Record(EMR_BEGINPATH);
        const uint32_t first = b.Offset();
        b.Begin(EMR_LINETO).Point(0, 0).End();
        const uint32_t second = b.Offset();
        b.RawRecord(EMR_GDICOMMENT, uint32_t(0x100000000ull - (second - first)), {});
        b.Record(EMR_ENDPATH);
        const Played r = Play(b.Finish());
        EXPECT_TRUE(r.aborted);
        EXPECT_EQ(r.abortCode, ABORT_BAD_DATA);
        EXPECT_TRUE(r.drawn.empty());
    }
}

TEST(Paths, LookAheadPastTheInputIsRefused) {
    // An EMR_EOF before any EMR_ENDPATH: its bytes 16..31 lie past the file.
    EmfBuilder b;
    b.Record(EMR_BEGINPATH);
    b.Begin(EMR_LINETO).Point(3, 4).End();
    Played r = Play(b.Finish());
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.abortCode, ABORT_BAD_DATA);
    EXPECT_TRUE(r.drawn.empty());

    // No end record at all.
    EmfBuilder c;
    c.Record(EMR_BEGINPATH);
    c.Begin(EMR_LINETO).Point(3, 4).End();
    r = Play(c.FinishWithoutEof());
    EXPECT_TRUE(r.aborted);
    EXPECT_EQ(r.abortCode, ABORT_BAD_DATA);
}

} // namespace
