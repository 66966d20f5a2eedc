// The text records through the real module: EMR_EXTTEXTOUTA/W (options,
// the clip for the string and the clip brought back, rotated frame, TA_UPDATECP, the path
// interruption, the string-size check), EMR_POLYTEXTOUTA/W (its
// differences, every string of the record), EMR_SMALLTEXTOUT (its options,
// the character count checked against the record), and the string buffer's
// life when a string is cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "filter/instance.h"
#include "test_text_common.h"

namespace {

using namespace texttest;

std::vector<Call> Concat(std::initializer_list<std::vector<Call>> parts) {
    std::vector<Call> out;
    for (const auto &p : parts)
        Append(out, p);
    return out;
}

// The text group of "AB" (16-bit, no spacing) under the default font.
std::vector<Call> GroupAB(bool wideCharSet = true) {
    std::vector<Call> v = {Command(GOP_TEXT_BEGIN)};
    Append(v, DefaultFontCalls());
    if (wideCharSet) v.push_back(CharSet(HOST_CHARSET_UTF16));
    Append(v, {Char('A'), Char('B'), Command(GOP_TEXT_END)});
    return v;
}

const uint32_t kBkColor = 0x00FFFFFF; // the section default

RotationBeginPayload Frame(EmfRect frame, uint32_t kind, int32_t width, int32_t angle,
                           EmfPoint origin) {
    RotationBeginPayload r = {};
    r.frame = frame;
    r.kind = kind;
    r.width = width;
    r.angle = angle;
    r.origin = origin;
    return r;
}

// A run that ends in SOAbort: the abort code, and the calls before it.
struct Aborted {
    uint32_t code = 0;
    std::vector<Call> calls;
};
Aborted RunAborted(const std::vector<uint8_t> &bytes) {
    auto run = emftest::RunBytes(bytes);
    EXPECT_EQ(run.result.status, Status::Aborted) << run.result.Describe();
    return {run.result.abortCode,
            emftest::Without(emftest::Without(run.ReadCalls(), SO_SIGNAL_BREAK), SO_ABORT)};
}

// ---- EMR_EXTTEXTOUTA / W -----------------------------------------------------------

TEST(ExtTextOut, PlainStringIsOneTextGroup) {
    const auto calls = DrawnWith(Font{}, [](EmfBuilder &b) {
        ExtText t;
        t.units = Units("AB");
        ExtTextOut(b, t);
    });
    EXPECT_EQ(calls, Concat({{Attr(GAT_BK_COLOR, kBkColor), Origin(10, 20, 0, 2)},
                             GroupAB(),
                             {Special(SOCHAR_GROUP_END)}}));

    // The 8-bit record does not switch to the 16-bit character set.
    const auto narrow = DrawnWith(Font{}, [](EmfBuilder &b) {
        ExtText t;
        t.type = EMR_EXTTEXTOUTA;
        t.units = Units("AB");
        ExtTextOut(b, t);
    });
    EXPECT_EQ(narrow, Concat({{Attr(GAT_BK_COLOR, kBkColor), Origin(10, 20, 0, 2)},
                              GroupAB(false),
                              {Special(SOCHAR_GROUP_END)}}));
}

// ETO_OPAQUE: the rectangle in the background colour under a temporary
// solid brush and null pen, then the stored brush and pen again.
std::vector<Call> OpaqueFill(EmfRect rcl, uint32_t bk = kBkColor) {
    const auto attr = [](uint32_t code, const auto &v) {
        return Payload(SO_EMIT_GRAPHIC_ATTR, code, v);
    };
    return {attr(GAT_BRUSH, BrushAttr{BRUSH_SOLID, bk, 0}),
            attr(GAT_PEN, PenAttr{PEN_NULL, 0, 0, 0}), Command(GOP_RECTANGLE, rcl),
            attr(GAT_BRUSH, BrushAttr{BRUSH_SOLID, 0xFFFFFF, 0}),
            attr(GAT_PEN, PenAttr{PEN_SOLID, 0, 0, 0})};
}

TEST(ExtTextOut, OptionsAreTestedAsBits) {
    const EmfRect rcl{1, 2, 3, 4};
    const struct {
        uint32_t options;
        bool opaque, clipped;
    } cases[] = {
        {0, false, false},
        {ETO_OPAQUE, true, false},
        {ETO_CLIPPED, false, true},
        {ETO_OPAQUE | ETO_CLIPPED, true, true},
        {ETO_OPAQUE | ETO_GLYPH_INDEX, true, false}, // 0x12: further bits change nothing
        {ETO_OPAQUE | ETO_CLIPPED | ETO_GLYPH_INDEX, true, true},
        {ETO_CLIPPED | 0x10000, false, true},
    };
    for (const auto &c : cases) {
        const auto calls = DrawnWith(Font{}, [&](EmfBuilder &b) {
            ExtText t;
            t.units = Units("AB");
            t.options = c.options;
            t.rcl = rcl;
            ExtTextOut(b, t);
        });
        std::vector<Call> expected = {Attr(GAT_BK_COLOR, kBkColor)};
        if (c.opaque) {
            // The background mode is left as it is.
            Append(expected, {Attr(GAT_BK_COLOR, kBkColor)});
            Append(expected, OpaqueFill(rcl));
        }
        if (c.clipped) Append(expected, ClipBracket(rcl));
        Append(expected, {Origin(10, 20, 0, 2)});
        Append(expected, GroupAB());
        expected.push_back(Special(SOCHAR_GROUP_END));
        if (c.clipped) Append(expected, ClipOff());
        EXPECT_EQ(calls, expected) << "fOptions 0x" << std::hex << c.options;
    }
}

// A chart's background drawn as an opaque empty string: the rectangle is
// filled though there are no characters, in the colour of the moment.
TEST(ExtTextOut, EmptyOpaqueStringFillsItsRectangle) {
    const auto calls = DrawnWith(Font{}, [](EmfBuilder &b) {
        b.Record(EMR_SETBKCOLOR, {0x00C08040});
        ExtText t;
        t.options = ETO_OPAQUE;
        t.rcl = {0, 0, 640, 480};
        ExtTextOut(b, t);
    });
    EXPECT_EQ(calls, Concat({{Attr(GAT_BK_COLOR, 0x00C08040), Attr(GAT_BK_COLOR, 0x00C08040),
                              Attr(GAT_BK_COLOR, 0x00C08040)},
                             OpaqueFill({0, 0, 640, 480}, 0x00C08040),
                             {Special(SOCHAR_GROUP_END)}}));
}

TEST(ExtTextOut, EmptyClippedStringKeepsTheBrackets) {
    const auto calls = DrawnWith(Font{}, [](EmfBuilder &b) {
        ExtText t;
        t.options = ETO_CLIPPED;
        ExtTextOut(b, t);
    });
    EXPECT_EQ(calls, Concat({{Attr(GAT_BK_COLOR, kBkColor)},
                             ClipBracket({1, 2, 3, 4}),
                             {Special(SOCHAR_GROUP_END)},
                             ClipOff()}));
}

// The frame carries the alignment, as GOP_TEXT_ORIGIN does for unrotated
// text: without it a host cannot tell top-aligned labels from ones that sit
// on their baseline.
TEST(ExtTextOut, RotatedFontDrawsInsideAFrame) {
    Font f;
    f.orientation = 900;
    const auto calls = DrawnWith(f, [](EmfBuilder &b) {
        b.Record(EMR_SETTEXTALIGN, {TA_CENTER | TA_BOTTOM});
        ExtText t;
        t.bounds = {30, 40, 75, 90};
        t.units = Units("AB");
        ExtTextOut(b, t);
    });
    auto frame = Frame({10, 8, 22, 20}, ROTATION_KIND_EXTTEXTOUT, 45, -900, {10, 20});
    frame.alignment = TA_CENTER | TA_BOTTOM;
    EXPECT_EQ(calls, Concat({{Attr(GAT_BK_COLOR, kBkColor), Command(GOP_ROTATION_BEGIN, frame)},
                             GroupAB(),
                             {Command(GOP_ROTATION_END)}}));
}

// The orientation is an angle modulo a full turn (3600 tenths): a multiple
// of 3600 is unrotated text, 4500 is 900, and a negative one keeps its sign.
TEST(ExtTextOut, OrientationCountsModuloAFullTurn) {
    const struct {
        int32_t orientation;
        int32_t angle; // of the frame; 0: unrotated, no frame
    } cases[] = {
        {3600, 0},    {7200, 0},     {-3600, 0},       {4500, -900},
        {-4500, 900}, {3599, -3599}, {INT32_MIN, 848}, // -2147483648 is -848 modulo 3600
    };
    for (const auto &c : cases) {
        Font f;
        f.orientation = c.orientation;
        const auto calls = DrawnWith(f, [](EmfBuilder &b) {
            ExtText t;
            t.units = Units("AB");
            ExtTextOut(b, t);
        });
        const auto frames = emftest::Of(calls, SO_EMIT_GRAPHIC, GOP_ROTATION_BEGIN);
        if (c.angle == 0) {
            EXPECT_TRUE(frames.empty()) << c.orientation;
            EXPECT_EQ(emftest::Of(calls, SO_EMIT_GRAPHIC, GOP_TEXT_ORIGIN).size(), 1u)
                << c.orientation;
            continue;
        }
        ASSERT_EQ(frames.size(), 1u) << c.orientation;
        EXPECT_EQ(frames[0].As<RotationBeginPayload>().angle, c.angle) << c.orientation;
    }
}

// An empty string opens no frame, so it closes none either.
TEST(ExtTextOut, RotatedEmptyStringSendsNoUnmatchedRotationEnd) {
    Font f;
    f.orientation = -450;
    const auto calls = DrawnWith(f, [](EmfBuilder &b) { ExtTextOut(b, ExtText{}); });
    EXPECT_EQ(calls, (std::vector<Call>{Attr(GAT_BK_COLOR, kBkColor)}));
}

TEST(ExtTextOut, UpdateCurrentPositionMovesTheTextAndTheCurrentPosition) {
    EmfBuilder b;
    UseFont(b);
    b.Record(EMR_SETTEXTALIGN, {TA_UPDATECP | TA_BASELINE});
    b.Record(EMR_MOVETOEX, {100, 200});
    ExtText t;
    t.units = Units("AB");
    ExtTextOut(b, t); // at (110, 220)
    ExtTextOut(b, t); // at (120, 240)
    const auto drawn = Drawn(b.Finish());
    const auto origins = emftest::Of(drawn, SO_EMIT_GRAPHIC, GOP_TEXT_ORIGIN);
    ASSERT_EQ(origins.size(), 2u);
    EXPECT_EQ(origins[0], Origin(110, 220, TA_UPDATECP | TA_BASELINE, 2));
    EXPECT_EQ(origins[1], Origin(120, 240, TA_UPDATECP | TA_BASELINE, 2));
    const auto positions = emftest::Of(drawn, SO_EMIT_GRAPHIC_ATTR, GAT_CURRENT_POSITION);
    ASSERT_GE(positions.size(), 2u);
    EXPECT_EQ(positions[positions.size() - 2], Position(110, 220));
    EXPECT_EQ(positions.back(), Position(120, 240));

    // The update comes after the text group and before its end marker.
    const auto first = std::find(drawn.begin(), drawn.end(), Position(110, 220));
    ASSERT_NE(first, drawn.end());
    EXPECT_EQ(*(first - 1), Command(GOP_TEXT_END));
    EXPECT_EQ(*(first + 1), Special(SOCHAR_GROUP_END));
}

// TA_TOP | TA_LEFT (0) after TA_BASELINE draws from the top, as the file's
// author saw it, not on the baseline.
TEST(ExtTextOut, AlignmentIsTheLastModeSet) {
    EmfBuilder b;
    UseFont(b);
    b.Record(EMR_SETTEXTALIGN, {TA_BASELINE | TA_CENTER});
    b.Record(EMR_SETTEXTALIGN, {0});
    ExtText t;
    t.units = Units("AB");
    ExtTextOut(b, t);
    const auto origins = emftest::Of(Drawn(b.Finish()), SO_EMIT_GRAPHIC, GOP_TEXT_ORIGIN);
    ASSERT_EQ(origins.size(), 1u);
    EXPECT_EQ(origins[0], Origin(10, 20, 0, 2));
}

TEST(ExtTextOut, RotatedTextSetsTheCurrentPositionToTheReferencePoint) {
    Font f;
    f.orientation = 900;
    EmfBuilder b;
    UseFont(b, f);
    b.Record(EMR_SETTEXTALIGN, {TA_UPDATECP});
    b.Record(EMR_MOVETOEX, {100, 200});
    ExtText t;
    t.units = Units("AB");
    ExtTextOut(b, t);
    const auto drawn = Drawn(b.Finish());
    EXPECT_EQ(emftest::Of(drawn, SO_EMIT_GRAPHIC_ATTR, GAT_CURRENT_POSITION).back(),
              Position(10, 20));
}

TEST(ExtTextOut, TextInsideAnOpenPathInterruptsIt) {
    EmfBuilder b;
    UseFont(b);
    b.Record(EMR_BEGINPATH);
    b.Record(EMR_MOVETOEX, {0, 0});
    ExtText t;
    t.units = Units("AB");
    ExtTextOut(b, t);
    b.Record(EMR_ENDPATH);
    b.Begin(EMR_FILLPATH).Rect(10, 20, 30, 40);
    b.Begin(EMR_FILLPATH).Rect(10, 20, 30, 40);
    const auto drawn = Drawn(b.Finish());

    const auto header = Command(GOP_PATH_BEGIN, PathBeginPayload{24, {10, 20, 30, 40}, 0});
    const auto text = std::find(drawn.begin(), drawn.end(), Attr(GAT_BK_COLOR, kBkColor));
    ASSERT_NE(text, drawn.end());
    EXPECT_EQ(*(text - 1), Command(GOP_PATH_END)) << "the path is closed before the text";
    const auto end = std::find(text, drawn.end(), Special(SOCHAR_GROUP_END));
    ASSERT_NE(end, drawn.end());
    EXPECT_EQ(*(end + 1), header) << "and reopened with its header after it";
    // The interrupted path is not drawn; the next path-drawing record is.
    EXPECT_EQ(emftest::Count(drawn, SO_EMIT_GRAPHIC, GOP_PATH_DRAW), 1u);
}

TEST(ExtTextOut, StringMustFitInsideTheRecord) {
    // A 16-bit string that ends exactly at the record end is accepted.
    auto fits = [](int64_t offString, int64_t nChars) {
        EmfBuilder b;
        ExtText t;
        t.units = Units("AB");
        t.offString = offString;
        t.nChars = nChars;
        t.size = 80; // 76 + 2 * 2
        ExtTextOut(b, t);
        return b.Finish();
    };
    EXPECT_EQ(RunCalls(Drawn(fits(76, 2))), (std::vector<Call>{Char('A'), Char('B')}));

    // One byte more, a count whose byte length wraps in 32 bits, an offset
    // near 2^32: malformed, and nothing of the record is drawn.
    for (auto [off, n] :
         {std::pair<int64_t, int64_t>{77, 2}, {76, 3}, {76, 0x80000000}, {0xFFFFFFFF, 1}}) {
        const Aborted a = RunAborted(fits(off, n));
        EXPECT_EQ(a.code, ABORT_BAD_DATA) << "offString " << off << " nChars " << n;
        EXPECT_EQ(emftest::Count(a.calls, SO_EMIT_GRAPHIC, GOP_TEXT_BEGIN), 0u);
    }
}

TEST(ExtTextOut, SpacingArrayMustFitInsideTheRecord) {
    // Two advances needed, the record ends after the first.
    EmfBuilder b;
    ExtText t;
    t.type = EMR_EXTTEXTOUTA;
    t.units = Units("AB");
    t.dx = {7};
    ExtTextOut(b, t);
    const Aborted a = RunAborted(b.Finish());
    EXPECT_EQ(a.code, ABORT_BAD_DATA);
    EXPECT_EQ(emftest::Count(a.calls, SO_EMIT_GRAPHIC, GOP_TEXT_BEGIN), 0u);
}

TEST(ExtTextOut, RecordTooShortForItsFieldsIsMalformed) {
    EmfBuilder b;
    b.Begin(EMR_EXTTEXTOUTW).Rect(0, 0, 1, 1).U32(1).F32(1.0f).F32(1.0f).Point(1, 2).U32(0);
    const Aborted a = RunAborted(b.Finish());
    EXPECT_EQ(a.code, ABORT_BAD_DATA);
    EXPECT_TRUE(a.calls.empty());
}

TEST(ExtTextOut, AsksForABreak) {
    EmfBuilder b;
    ExtText t;
    t.units = Units("A");
    ExtTextOut(b, t);
    const auto run = emftest::RunBytes(b.Finish());
    EXPECT_EQ(emftest::Count(run.ReadCalls(), SO_SIGNAL_BREAK, BREAK_RECORD), 1u);
}

// ---- EMR_POLYTEXTOUTA / W ----------------------------------------------------------

TEST(PolyTextOut, DiffersFromExtTextOut) {
    // Opaque text without background-colour calls, count 0 in the origin,
    // no 16-bit character set, no path bracket (and so no background
    // rectangle, which would join the open path).
    EmfBuilder b;
    UseFont(b);
    b.Record(EMR_BEGINPATH);
    PolyText t;
    t.strings = {{{10, 20}, Units("AB"), ETO_OPAQUE, {}, {}}};
    PolyTextOut(b, t);
    b.Record(EMR_ENDPATH);
    b.Begin(EMR_FILLPATH).Rect(0, 0, 1, 1);
    auto drawn = Drawn(b.Finish());
    // Drop the path's own calls around the text.
    const auto from = std::find(drawn.begin(), drawn.end(), Attr(GAT_BK_MODE, 2));
    ASSERT_NE(from, drawn.end());
    const auto expected = Concat({{Attr(GAT_BK_MODE, 2), Origin(10, 20, 0, 0)},
                                  GroupAB(false),
                                  {Special(SOCHAR_GROUP_END)}});
    ASSERT_GE(size_t(drawn.end() - from), expected.size());
    EXPECT_EQ(std::vector<Call>(from, from + std::ptrdiff_t(expected.size())), expected);
    EXPECT_EQ(*(from - 1), Command(GOP_PATH_BEGIN, PathBeginPayload{24, {0, 0, 1, 1}, 0}));
    EXPECT_EQ(emftest::Count(drawn, SO_EMIT_GRAPHIC, GOP_PATH_DRAW), 1u)
        << "the path was not interrupted";
}

TEST(PolyTextOut, SpacingIsOptional) {
    EmfBuilder b;
    PolyText t;
    t.strings = {{{0, 0}, Units("AB"), 0, {}, {}}, {{0, 0}, Units("C"), 0, {}, {9}}};
    PolyTextOut(b, t);
    EXPECT_EQ(RunCalls(Drawn(b.Finish())),
              (std::vector<Call>{Char('A'), Char('B'), Char('C'), Advance(9)}));
}

// Entries that all point at one string: together they draw no more string
// bytes than the record holds, so a small record cannot draw its size
// squared; the record after it is read as usual.
TEST(PolyTextOut, EntriesSharingAStringDrawNoMoreThanTheRecordHolds) {
    constexpr uint32_t kEntries = 50, kChars = 1000;
    EmfBuilder b;
    {
        auto w = b.Begin(EMR_POLYTEXTOUTA);
        w.Rect(0, 0, 100, 100).U32(1).F32(1.0).F32(1.0).U32(kEntries);
        const uint32_t offString = 40 + 40 * kEntries;
        for (uint32_t i = 0; i < kEntries; ++i)
            w.Point(0, int32_t(i)).U32(kChars).U32(offString).U32(0).Rect(0, 0, 0, 0).U32(0);
        w.Pad(kChars, 'A');
    }
    b.Record(EMR_SETBKCOLOR, {0x000102});
    const auto drawn = Drawn(b.Finish());
    // The record is 40 + 40 * 50 + 1000 bytes: three strings of 1000.
    EXPECT_EQ(emftest::Count(drawn, SO_EMIT_GRAPHIC, GOP_TEXT_BEGIN), 3u);
    EXPECT_EQ(emftest::Count(drawn, SO_PUT_CHAR), 3 * kChars);
    EXPECT_EQ(drawn.back(), Attr(GAT_BK_COLOR, 0x000102));
}

TEST(PolyTextOut, EveryStringIsItsOwnTextGroup) {
    EmfBuilder b;
    UseFont(b);
    b.Record(EMR_SETTEXTALIGN, {TA_UPDATECP});
    b.Record(EMR_MOVETOEX, {1000, 2000});
    PolyText t;
    t.type = EMR_POLYTEXTOUTA;
    t.strings = {{{10, 20}, Units("A"), ETO_CLIPPED, {1, 1, 2, 2}, {4}},
                 {{30, 40}, Units("BC"), 0, {}, {5, 6}},
                 {{50, 60}, Units("D"), ETO_OPAQUE, {}, {}}};
    PolyTextOut(b, t);
    const auto drawn = Drawn(b.Finish());
    const auto tail = std::find(drawn.begin(), drawn.end(), ClipBracket({1, 1, 2, 2})[0]);
    ASSERT_NE(tail, drawn.end());
    const std::vector<Call> got(tail, drawn.end());

    auto group = [](std::vector<Call> chars) {
        std::vector<Call> v = {Command(GOP_TEXT_BEGIN)};
        Append(v, DefaultFontCalls());
        Append(v, chars);
        v.push_back(Command(GOP_TEXT_END));
        v.push_back(Special(SOCHAR_GROUP_END));
        return v;
    };
    // Each string adds the current position and moves it on.
    EXPECT_EQ(got, Concat({ClipBracket({1, 1, 2, 2}),
                           {Origin(1010, 2020, TA_UPDATECP, 0)},
                           group({Char('A'), Advance(4)}),
                           ClipOff(),
                           {Position(1010, 2020), Origin(1040, 2060, TA_UPDATECP, 0)},
                           group({Char('B'), Advance(5), Char('C'), Advance(6)}),
                           {Position(1040, 2060)},
                           OpaqueFill({0, 0, 0, 0}),
                           {Origin(1090, 2120, TA_UPDATECP, 0)},
                           group({Char('D')}),
                           {Position(1090, 2120)}}));
}

TEST(PolyTextOut, StringsAreReadOnlyAsFarAsTheRecordHoldsThem) {
    // cStrings claims 1000 entries; the record holds two.
    EmfBuilder b;
    PolyText t;
    t.cStrings = 1000;
    t.strings = {{{0, 0}, Units("A"), 0, {}, {}}, {{0, 0}, Units("B"), 0, {}, {}}};
    PolyTextOut(b, t);
    EXPECT_EQ(RunCalls(Drawn(b.Finish())), (std::vector<Call>{Char('A'), Char('B')}));

    // cStrings 0: the first entry is drawn all the same.
    EmfBuilder b0;
    t.cStrings = 0;
    PolyTextOut(b0, t);
    EXPECT_EQ(RunCalls(Drawn(b0.Finish())), (std::vector<Call>{Char('A')}));
}

TEST(PolyTextOut, RotatedFrameCarriesTheBounds) {
    Font f;
    f.orientation = 900; // height 12
    for (uint32_t align : {uint32_t(TA_BASELINE), uint32_t(TA_BASELINE | TA_UPDATECP)}) {
        EmfBuilder b;
        UseFont(b, f);
        b.Record(EMR_SETTEXTALIGN, {align});
        PolyText t;
        t.strings = {{{10, 20}, Units("AB"), ETO_CLIPPED, {1, 2, 3, 4}, {}}};
        PolyTextOut(b, t);
        const auto drawn = Drawn(b.Finish());
        auto frame = Frame({5, 6, 105, 26}, ROTATION_KIND_POLYTEXTOUT, 0, -900, {5, 6});
        frame.alignment = align;
        std::vector<Call> expected = Concat({ClipBracket({1, 2, 3, 4}),
                                             {Command(GOP_ROTATION_BEGIN, frame)},
                                             GroupAB(false),
                                             {Command(GOP_ROTATION_END)},
                                             ClipOff()});
        // With TA_UPDATECP the point, moved by half the height, becomes the
        // current position after the clip is off again.
        if (align & TA_UPDATECP) expected.push_back(Position(16, 26));
        EXPECT_EQ(drawn, expected) << "alignment " << align;
    }
}

// ---- EMR_SMALLTEXTOUT --------------------------------------------------------------

TEST(SmallTextOut, ClippedEightBitCharactersGoOutAsTheyAre) {
    const auto calls = DrawnWith(Font{}, [](EmfBuilder &b) {
        SmallText t;
        t.options = ETO_SMALL_CHARS | ETO_CLIPPED;
        t.units = {'A', 0x09, 0x0D};
        SmallTextOut(b, t);
    });
    std::vector<Call> expected = ClipBracket({11, 12, 13, 14});
    Append(expected, {Origin(7, 8, 0, 0), Command(GOP_TEXT_BEGIN)});
    Append(expected, DefaultFontCalls());
    Append(expected,
           {Char('A'), Char(0x09), Char(0x0D), Command(GOP_TEXT_END), Special(SOCHAR_GROUP_END)});
    Append(expected, ClipOff());
    EXPECT_EQ(calls, expected);
}

// ETO_OPAQUE fills the record's rectangle as EMR_EXTTEXTOUTW does; without
// one (ETO_NO_RECT) the opaque mode stands in for it.
TEST(SmallTextOut, Options) {
    enum Opaque { kNone, kFill, kMode };
    const struct {
        uint32_t options;
        Opaque opaque;
        bool clip, restore;
    } cases[] = {
        {0, kNone, false, false},
        {ETO_OPAQUE, kFill, false, false},
        {ETO_OPAQUE | ETO_CLIPPED, kFill, true, true},
        {ETO_NO_RECT | ETO_CLIPPED, kNone, false, false}, // never set: nothing to bring back
        {ETO_NO_RECT | ETO_OPAQUE | ETO_CLIPPED | 0xFFFF0000, kMode, false, false},
        {ETO_CLIPPED | ETO_SMALL_CHARS, kNone, true, true},
    };
    for (const auto &c : cases) {
        const auto calls = DrawnWith(Font{}, [&](EmfBuilder &b) {
            SmallText t;
            t.options = c.options;
            t.units = {0x20AC, 0x0A}; // 16-bit unless ETO_SMALL_CHARS
            if (c.options & ETO_SMALL_CHARS) t.units = {'x', 'y'};
            SmallTextOut(b, t);
        });
        std::vector<Call> expected;
        if (c.opaque == kFill) Append(expected, OpaqueFill({11, 12, 13, 14}));
        if (c.opaque == kMode) expected.push_back(Attr(GAT_BK_MODE, 2));
        if (c.clip) Append(expected, ClipBracket({11, 12, 13, 14}));
        Append(expected, {Origin(7, 8, 0, 0), Command(GOP_TEXT_BEGIN)});
        Append(expected, DefaultFontCalls()); // no switch to the 16-bit set
        if (c.options & ETO_SMALL_CHARS)
            Append(expected, {Char('x'), Char('y')});
        else
            Append(expected, {Char(0x20AC), Char(0x0A)}); // no control mapping
        Append(expected, {Command(GOP_TEXT_END), Special(SOCHAR_GROUP_END)});
        if (c.restore) Append(expected, ClipOff());
        EXPECT_EQ(calls, expected) << "fuOptions 0x" << std::hex << c.options;
    }
}

// Without characters only an opaque rectangle is drawn (no clip, no text
// group, no opaque mode), and the record never asks for a break.
TEST(SmallTextOut, NoCharactersNoCallsAndNeverABreak) {
    EmfBuilder b;
    SmallText t;
    t.options = ETO_OPAQUE | ETO_CLIPPED;
    SmallTextOut(b, t);
    t.options = ETO_OPAQUE | ETO_NO_RECT;
    SmallTextOut(b, t);
    t.units = Units("A");
    SmallTextOut(b, t);
    const auto run = emftest::RunBytes(b.Finish());
    const auto calls = run.ReadCalls();
    // Only EMR_EOF asks for a break.
    EXPECT_EQ(emftest::Count(calls, SO_SIGNAL_BREAK), 1u);
    EXPECT_EQ(emftest::Count(calls, SO_EMIT_GRAPHIC, GOP_RECTANGLE), 1u);
    EXPECT_EQ(emftest::Count(calls, SO_EMIT_GRAPHIC, GOP_TEXT_BEGIN), 1u);
    EXPECT_EQ(emftest::Count(calls, SO_EMIT_GRAPHIC_ATTR, GAT_BK_MODE), 1u);
    EXPECT_EQ(emftest::Count(calls, SO_EMIT_GRAPHIC_ATTR, GAT_CLIP_PATH), 0u);
}

// cChars is 32 bits wide: it is checked against the record before any
// allocation, so a file cannot ask for gigabytes or wrap 2 * cChars.
TEST(SmallTextOut, CharacterCountMustFitInsideTheRecord) {
    const struct {
        uint32_t cChars;
        uint32_t options;
        size_t stored; // characters actually in the record
        bool fits;
    } cases[] = {
        {3, 0, 3, true},
        {5, 0, 3, false},              // 4 would still fit: the record is padded
        {3, ETO_SMALL_CHARS, 3, true}, // 3 bytes padded to 4: the pad is inside
        {5, ETO_SMALL_CHARS, 3, false},
        {2, ETO_NO_RECT, 2, true},
        {0x80000000, 0, 3, false}, // 2 * cChars wraps to 0 in 32 bits
        {0x80000002, 0, 3, false}, // ... to 4
        {0xFFFFFFFF, ETO_SMALL_CHARS, 3, false},
    };
    for (const auto &c : cases) {
        EmfBuilder b;
        SmallText t;
        t.options = c.options;
        t.units.assign(c.stored, 'q');
        t.cChars = c.cChars;
        SmallTextOut(b, t);
        auto run = emftest::RunBytes(b.Finish());
        const auto calls =
            emftest::Without(emftest::Without(run.ReadCalls(), SO_SIGNAL_BREAK), SO_ABORT);
        if (c.fits) {
            EXPECT_EQ(run.result.status, Status::Ok) << "cChars " << c.cChars;
            continue;
        }
        EXPECT_EQ(run.result.status, Status::Aborted) << "cChars " << c.cChars;
        EXPECT_EQ(run.result.abortCode, ABORT_BAD_DATA);
        EXPECT_TRUE(calls.empty()) << "cChars 0x" << std::hex << c.cChars;
    }
}

// ---- the string buffer -------------------------------------------------------------

// An EMR_EXTTEXTOUTW whose string is cut off by the end of the file: the
// reader aborts in the middle of the string.  The buffer hangs off the
// instance and VwStreamClose frees it (the sanitizer build checks that
// nothing leaks).
TEST(TextBuffer, AbortInsideAStringLeaksNothing) {
    for (uint32_t type : {EMR_EXTTEXTOUTW, EMR_EXTTEXTOUTA, EMR_SMALLTEXTOUT}) {
        EmfBuilder b;
        if (type == EMR_SMALLTEXTOUT) {
            SmallText t;
            t.units.assign(5000, 'z');
            SmallTextOut(b, t);
        } else {
            ExtText t;
            t.type = type;
            t.units.assign(3000, 'z');
            ExtTextOut(b, t);
        }
        std::vector<uint8_t> bytes = b.FinishWithoutEof();
        bytes.resize(bytes.size() - 1000); // the record claims more than the file has

        auto file = emfhost::MemoryFile(bytes);
        emftest::RecordingSink sink;
        emfhost::Session session(*emftest::TheModule(), *file, sink, emfhost::RunOptions{});
        ASSERT_TRUE(session.Up());
        ASSERT_EQ(session.Open(), EMF_OK);
        ASSERT_EQ(session.Section(), EMF_OK);
        uint32_t result = 0;
        EXPECT_FALSE(session.Read(&result)) << "type " << type;
        EXPECT_EQ(session.abortCode(), ABORT_BAD_DATA);
        EXPECT_NE(session.proc()->st.text.units, nullptr) << "the instance holds the buffer";
        EXPECT_EQ(emftest::Count(sink.calls, SO_EMIT_GRAPHIC, GOP_TEXT_BEGIN), 0u);
        session.Close();
    }
}

// The buffer is reused from record to record and freed at close.
TEST(TextBuffer, IsKeptBetweenRecordsAndFreedAtClose) {
    EmfBuilder b;
    ExtText t;
    t.units.assign(100, 'a');
    ExtTextOut(b, t);
    t.units.assign(10, 'b');
    ExtTextOut(b, t);
    auto file = emfhost::MemoryFile(b.Finish());
    emftest::RecordingSink sink;
    emfhost::Session session(*emftest::TheModule(), *file, sink, emfhost::RunOptions{});
    ASSERT_TRUE(session.Up());
    ASSERT_EQ(session.Open(), EMF_OK);
    ASSERT_EQ(session.Section(), EMF_OK);
    uint32_t result = 0;
    ASSERT_TRUE(session.Read(&result));
    EXPECT_TRUE(session.AtEndOfFile());
    const emf::TextStreamState &text = session.proc()->st.text;
    EXPECT_GE(text.unitCapacity, 100u);
    EXPECT_EQ(emftest::Count(sink.calls, SO_PUT_CHAR), 110u);
    emftest::TheModule()->streamClose(session.stream(), session.proc());
    EXPECT_EQ(text.units, nullptr);
    EXPECT_EQ(text.unitCapacity, 0u);
    session.Close();
}

} // namespace
