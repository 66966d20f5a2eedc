// Regions, the clip rectangle, flood fill and pattern brushes, through the
// real module.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "emf_builder.h"
#include "emfhost/objects_store.h"
#include "filter/instance.h"
#include "recording.h"

namespace {

using emftest::Call;
using emftest::EmfBuilder;
using Status = emfhost::RunResult::Status;

// ---- building records ------------------------------------------------------

void Select(EmfBuilder &b, uint32_t h) { b.Record(EMR_SELECTOBJECT, {h}); }
// The four values go out in the order the record stores them: handle, style, colour, hatch. The
// hatch matters to a hatched brush only, so solid brushes leave it at 0.
void CreateBrush(EmfBuilder &b, uint32_t h, uint32_t style, uint32_t color, uint32_t hatch = 0) {
    b.Record(EMR_CREATEBRUSHINDIRECT, {h, style, color, hatch});
}

// Describes one region record to be written. The count is kept apart from the rectangles so that a
// test can write an nCount that disagrees with what the record really holds.
struct Region {
    uint32_t count;             // nCount as written
    std::vector<EmfRect> rects; // the rectangles the record holds
    uint32_t brush = 0;         // ihBrush (fill, frame)
    EmfPoint stroke{1, 1};      // szlStroke (frame)
    uint32_t extraBytes = 0;    // zero bytes behind the rectangles
};

// Writes a fill, frame, invert or paint record. They share the bounds and the region data and
// differ only in the fields between the two. The return value is what End() gives, the offset of
// the record in the file.
uint32_t RegionRecord(EmfBuilder &b, uint32_t type, const Region &r) {
    auto w = b.Begin(type);
    // The region data size comes from the rectangles really written, not from r.count: three
    // rectangles give 32 + 48 = 80. A false count therefore contradicts a size that is right.
    w.Rect(0, 0, 100, 100).U32(32 + 16 * uint32_t(r.rects.size()));
    // Only fill and frame records name a brush. Invert and paint work with the brush that is
    // selected, so for them r.brush is ignored.
    if (type == EMR_FILLRGN || type == EMR_FRAMERGN) w.U32(r.brush);
    if (type == EMR_FRAMERGN) w.I32(r.stroke.x).I32(r.stroke.y);
    // The region header: its own size 32, type 1 for rectangles, the count as the test wants it,
    // the byte size of the rectangles, and the bounds.
    w.U32(32).U32(1).U32(r.count).U32(16 * uint32_t(r.rects.size())).Rect(0, 0, 100, 100);
    for (const EmfRect &rc : r.rects)
        w.Rect(rc);
    // These bytes lie inside the record but are counted neither in the region data size nor in
    // nCount. The empty frame region uses them to give the module something to read behind the
    // header.
    w.Pad(r.extraBytes);
    return w.End();
}

// ---- expected calls ----------------------------------------------------------

template <class T> Call Payload(int routine, uint32_t code, const T &v) {
    // Builds a call whose single argument is the payload size and whose payload is the raw bytes
    // of v. Comparing two calls thus compares the structures byte for byte, so T must be a plain
    // structure without pointers.
    Call c;
    c.routine = routine;
    c.code = code;
    c.args = {uint32_t(sizeof v)};
    const auto *p = reinterpret_cast<const uint8_t *>(&v);
    c.payload.assign(p, p + sizeof v);
    return c;
}
// An attribute with a plain 32-bit value, such as a colour or a clip mode. Pens and brushes carry
// a structure instead and have helpers of their own.
Call Attr(uint32_t code, uint32_t v) { return Payload(SO_EMIT_GRAPHIC_ATTR, code, v); }
Call Pen(PenAttr pen) { return Payload(SO_EMIT_GRAPHIC_ATTR, GAT_PEN, pen); }
Call Brush(BrushAttr b) { return Payload(SO_EMIT_GRAPHIC_ATTR, GAT_BRUSH, b); }
Call Rect(EmfRect r) { return Payload(SO_EMIT_GRAPHIC, GOP_RECTANGLE, r); }
Call Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return Payload(SO_EMIT_GRAPHIC, GOP_LINE, LinePayload{x1, y1, x2, y2});
}

// The attributes in force before a file selects anything. Most region tests expect this pen as the
// last call, which shows that the record put back what it changed.
const PenAttr kSectionPen = {0, 0, 0, 0};         // BLACK_PEN
const BrushAttr kSectionBrush = {0, 0xFFFFFF, 0}; // WHITE_BRUSH

// Keeps the whole recording next to the filtered calls: the tests compare drawing in `drawn` but
// need `run` for the status, the abort code and the number of breaks.
struct Result {
    emftest::Recording run;
    std::vector<Call> drawn; // VwStreamRead's calls without the breaks and the abort
};

// Runs a finished file and strips the breaks and the abort, so that expected lists hold drawing
// calls only. Tests that care about either look at r.run instead.
Result RunRecords(const std::vector<uint8_t> &bytes) {
    Result r{emftest::RunBytes(bytes), {}};
    r.drawn = emftest::Without(emftest::Without(r.run.ReadCalls(), SO_SIGNAL_BREAK), SO_ABORT);
    return r;
}

// The calls after the last call that `prefix` records make.
std::vector<Call> After(const std::vector<Call> &calls, size_t prefix) {
    // A prefix as long as the list or longer gives an empty list rather than an iterator past the
    // end. With five calls and a prefix of 3, the last two are returned.
    return prefix >= calls.size()
               ? std::vector<Call>{}
               : std::vector<Call>(calls.begin() + std::ptrdiff_t(prefix), calls.end());
}

// ---- clip rectangle, flood fill ------------------------------------------------

TEST(ClipRect, BecomesAOneRectanglePathClippedTo) {
    // The rectangle is both the bounds of the path and its only figure. The clip attribute must
    // follow the path end, because it applies to the path just closed, and AND cuts the present
    // clip down instead of replacing it.
    EmfBuilder b;
    b.Record(EMR_INTERSECTCLIPRECT, {10, 20, 110, 220});
    auto r = RunRecords(b.Finish());
    ASSERT_EQ(r.run.result.status, Status::Ok);
    // The path end is filled in by hand because it has the argument 0 and no payload, while
    // Payload() would always add the payload bytes and their size.
    Call end;
    end.routine = SO_EMIT_GRAPHIC;
    end.code = GOP_PATH_END;
    end.args = {0};
    EXPECT_EQ(r.drawn, (std::vector<Call>{Payload(SO_EMIT_GRAPHIC, GOP_PATH_BEGIN,
                                                  PathBeginPayload{24, {10, 20, 110, 220}, 0}),
                                          Rect({10, 20, 110, 220}), end,
                                          Attr(GAT_CLIP_PATH, CLIP_PATH_AND)}));
    // A file whose records ask for no break still gives one, as the flood fill test shows, so 2
    // means that this record added exactly one.
    EXPECT_EQ(emftest::Count(r.run.ReadCalls(), SO_SIGNAL_BREAK), 2u) << "the record asks";
}

Call PathEnd() {
    Call end;
    end.routine = SO_EMIT_GRAPHIC;
    end.code = GOP_PATH_END;
    end.args = {0};
    return end;
}
// The bounds are the only part that varies between the paths in these tests. The two other fields
// are the same for a clip rectangle and for a region.
Call PathBegin(EmfRect bounds) {
    return Payload(SO_EMIT_GRAPHIC, GOP_PATH_BEGIN, PathBeginPayload{24, bounds, 0});
}

TEST(ClipRect, ExcludeTakesTheRectangleOutOfTheClip) {
    EmfBuilder b;
    // The same path as for an intersection with only the last attribute different: DIFF takes the
    // rectangle away from the clip where AND would keep it.
    b.Record(EMR_EXCLUDECLIPRECT, {10, 20, 110, 220});
    auto r = RunRecords(b.Finish());
    ASSERT_EQ(r.run.result.status, Status::Ok);
    EXPECT_EQ(r.drawn, (std::vector<Call>{PathBegin({10, 20, 110, 220}), Rect({10, 20, 110, 220}),
                                          PathEnd(), Attr(GAT_CLIP_PATH, CLIP_PATH_DIFF)}));
    EXPECT_EQ(emftest::Count(r.run.ReadCalls(), SO_SIGNAL_BREAK), 2u) << "the record asks";
}

// ---- EMR_EXTSELECTCLIPRGN ------------------------------------------------------

struct ClipRegion {
    // One of the RGN_ modes, written unchecked so that a test can also pass a value that is no
    // mode.
    uint32_t mode;
    std::vector<EmfRect> rects;
    bool data = true;   // cbRgnData 0 and no RGNDATA when false
    uint32_t count = 0; // nCount; 0: the rectangles written
};

// Writes the clip region record. Its size field, count and rectangles agree unless c.count is set,
// and then only nCount is false.
void ClipRegionRecord(EmfBuilder &b, const ClipRegion &c) {
    auto w = b.Begin(EMR_EXTSELECTCLIPRGN);
    const uint32_t n = uint32_t(c.rects.size());
    // The size of the region data is 32 for the header and 16 for each rectangle, so two
    // rectangles give 64. It is 0 when the record carries no region at all, which differs from a
    // region with no rectangles.
    w.U32(c.data ? 32 + 16 * n : 0).U32(c.mode);
    if (!c.data) return;
    // The bounds are fixed at 0, 0, 500, 400 whatever the rectangles are. The tests expect just
    // these bounds in the path begin, which shows that they are taken from the header and not
    // worked out from the rectangles.
    w.U32(32).U32(1).U32(c.count != 0 ? c.count : n).U32(16 * n).Rect(0, 0, 500, 400);
    for (const EmfRect &rc : c.rects)
        w.Rect(rc);
}

// The mode combines the region with the clip as EMR_SELECTCLIPPATH's modes
// do; without a region only RGN_COPY means anything: the clip is reset.
TEST(ClipRegion, ModesAndTheReset) {
    const std::vector<EmfRect> two = {{0, 0, 100, 50}, {20, 50, 80, 90}};
    // Each case gives the record, whether a path is expected, and the clip value that ends it. The
    // values 0 and 6 lie on either side of the valid modes, which run from RGN_AND, 1, to
    // RGN_COPY, 5.
    const struct {
        ClipRegion record;
        bool path;
        uint32_t clip; // the GAT_CLIP_PATH value; ~0u: none
        const char *what;
    } cases[] = {
        {{RGN_COPY, {}, false}, false, CLIP_PATH_OFF, "RGN_COPY without a region: the clip is off"},
        {{RGN_AND, {}, false}, false, ~0u, "RGN_AND without a region: nothing"},
        {{RGN_COPY, two}, true, CLIP_PATH_COPY, "RGN_COPY"},
        {{RGN_AND, two}, true, CLIP_PATH_AND, "RGN_AND"},
        {{RGN_OR, two}, true, CLIP_PATH_OR, "RGN_OR"},
        {{RGN_XOR, two}, true, CLIP_PATH_XOR, "RGN_XOR"},
        {{RGN_DIFF, two}, true, CLIP_PATH_DIFF, "RGN_DIFF"},
        {{0, two}, false, ~0u, "not a mode: nothing"},
        {{6, two}, false, ~0u, "not a mode either"},
    };
    // Each case runs in a file of its own, so no clip left by one mode can change what the next
    // one sends.
    for (const auto &c : cases) {
        EmfBuilder b;
        ClipRegionRecord(b, c.record);
        auto r = RunRecords(b.Finish());
        ASSERT_EQ(r.run.result.status, Status::Ok) << c.what;
        std::vector<Call> expected;
        // One path holds all the rectangles of the region, in record order, between a single begin
        // and a single end. The reset sends no path, only the attribute.
        if (c.path) {
            // No mapping set: logical units are device units, no transform.
            expected.push_back(PathBegin({0, 0, 500, 400}));
            for (const EmfRect &rc : c.record.rects)
                expected.push_back(Rect(rc));
            expected.push_back(PathEnd());
        }
        // ~0u marks a case in which the record must send nothing. The same mark decides below
        // whether a second break is expected.
        if (c.clip != ~0u) expected.push_back(Attr(GAT_CLIP_PATH, c.clip));
        EXPECT_EQ(r.drawn, expected) << c.what;
        EXPECT_EQ(emftest::Count(r.run.ReadCalls(), SO_SIGNAL_BREAK), c.clip != ~0u ? 2u : 1u)
            << c.what << ": a break when the clip changes";
    }
}

// The region's rectangles are device units: under a mapping they go out
// between the identity transform and the current transform again.
TEST(ClipRegion, DeviceUnitsUnderTheIdentityTransform) {
    // A metric map mode gives the host a transform that is not the identity. Device rectangles
    // sent under it would land in the wrong place, so the module has to switch the transform
    // around them.
    EmfBuilder b;
    b.Record(EMR_SETMAPMODE, {MM_LOMETRIC});
    ClipRegionRecord(b, {RGN_DIFF, {{1, 2, 3, 4}}});
    auto r = RunRecords(b.Finish());
    ASSERT_EQ(r.run.result.status, Status::Ok);
    const auto transforms = emftest::Of(r.drawn, SO_EMIT_GRAPHIC, GOP_TRANSFORM);
    // Three transforms: the one from EMR_SETMAPMODE, the identity in front of the region, and the
    // first one again behind it.
    ASSERT_EQ(transforms.size(), 3u);
    // The structure has room for several blocks, but the call carries only those in use. Both the
    // size argument and the payload are therefore cut to one block after Payload() has filled them
    // in for the full structure.
    TransformPayload identity = {};
    identity.count = 1;
    identity.blocks[0] = {
        TRANSFORM_IDENTITY, 0, 0, 0, 0, PACKED_RATIO_ONE, PACKED_RATIO_ONE, PACKED_RATIO_ZERO,
        PACKED_RATIO_ZERO,  0};
    Call id = Payload(SO_EMIT_GRAPHIC, GOP_TRANSFORM, identity);
    id.args = {TRANSFORM_PAYLOAD_SIZE(1)};
    id.payload.resize(TRANSFORM_PAYLOAD_SIZE(1));
    // Six calls belong to the region: identity, path begin, one rectangle, path end, clip
    // attribute, transform. What the map mode sent before them is left out.
    const std::vector<Call> tail(r.drawn.end() - 6, r.drawn.end());
    EXPECT_EQ(tail,
              (std::vector<Call>{id, PathBegin({0, 0, 500, 400}), Rect({1, 2, 3, 4}), PathEnd(),
                                 Attr(GAT_CLIP_PATH, CLIP_PATH_DIFF), transforms[0]}));
}

// nCount beyond the record: the rectangles it holds close the path, no clip
// is applied from a partial region, the transform is balanced again, and
// the record is reported as bad data without reading the next one.
TEST(ClipRegion, CountBeyondTheRecordAbortsBalanced) {
    // The count says three rectangles while the record holds one. The flood fill behind it has
    // four values, as a rectangle has, so a module that read on would draw more than one rectangle
    // or reach the flood fill.
    EmfBuilder b;
    b.Record(EMR_SETMAPMODE, {MM_LOMETRIC});
    ClipRegionRecord(b, {RGN_COPY, {{1, 2, 3, 4}}, true, 3});
    b.Record(EMR_EXTFLOODFILL, {1, 2, 3, 4});
    auto r = RunRecords(b.Finish());
    EXPECT_EQ(r.run.result.status, Status::Aborted);
    EXPECT_EQ(r.run.result.abortCode, ABORT_BAD_DATA);
    ASSERT_GE(r.drawn.size(), 4u);
    // The first call is the transform of EMR_SETMAPMODE. Ending with an equal call means that the
    // identity sent for the device rectangles did not stay in force after the abort.
    EXPECT_EQ(r.drawn.back(), r.drawn.front()) << "the current transform again";
    EXPECT_EQ(emftest::Count(r.drawn, SO_EMIT_GRAPHIC, GOP_RECTANGLE), 1u);
    EXPECT_EQ(emftest::Count(r.drawn, SO_EMIT_GRAPHIC_ATTR, GAT_CLIP_PATH), 0u);
    EXPECT_EQ(emftest::Count(r.drawn, SO_EMIT_GRAPHIC, GOP_FLOOD_FILL), 0u);
}

TEST(ClipRegion, RegionDataTooShortForItsHeaderAborts) {
    EmfBuilder b;
    // The record claims 32 bytes of region data but holds only the first 8 of the header, so the
    // count cannot be read. The abort has to come before the path begin, hence no drawing at all.
    b.Begin(EMR_EXTSELECTCLIPRGN).U32(32).U32(RGN_COPY).U32(32).U32(1).End();
    b.Record(EMR_EXTFLOODFILL, {1, 2, 3, 4});
    auto r = RunRecords(b.Finish());
    EXPECT_EQ(r.run.result.status, Status::Aborted);
    EXPECT_EQ(r.run.result.abortCode, ABORT_BAD_DATA);
    EXPECT_TRUE(r.drawn.empty());
}

// ---- the clip brought back -----------------------------------------------------

// An empty EMR_EXTTEXTOUTW clipped to rcl: the clip for the string and what
// follows it, without any character.
void ClippedText(EmfBuilder &b, EmfRect rcl) {
    // The record is complete except that it has no characters, so the calls it causes come from
    // the clipping alone.
    auto w = b.Begin(EMR_EXTTEXTOUTW);
    w.Rect(0, 0, 0, 0).U32(1).F32(1.0).F32(1.0);
    // The string offset 76 is the first byte behind the fixed fields: 8 for the record header, 28
    // for bounds, mode and scales, and 40 for the text fields with the clip rectangle. The
    // character count 0 means that nothing is read there.
    w.Point(0, 0).U32(0).U32(76).U32(ETO_CLIPPED).Rect(rcl).U32(0);
}

// Only the calls that make or move the clip (the transforms too, when
// `transforms`).
std::vector<Call> ClipCalls(const std::vector<Call> &calls, bool transforms = true) {
    // Filters by kind of call, not by purpose: a rectangle drawn as a figure passes as well as one
    // inside a clip path. ClippedTextLeavesTheClipAsItWas relies on this for its marker rectangle.
    std::vector<Call> out;
    for (const Call &c : calls) {
        const bool graphic = c.routine == SO_EMIT_GRAPHIC &&
                             (c.code == GOP_PATH_BEGIN || c.code == GOP_RECTANGLE ||
                              c.code == GOP_PATH_END || (transforms && c.code == GOP_TRANSFORM));
        if (graphic || (c.routine == SO_EMIT_GRAPHIC_ATTR && c.code == GAT_CLIP_PATH))
            out.push_back(c);
    }
    return out;
}

// The four calls by which one rectangle changes the clip. `value` tells how it is combined with
// the clip already there: COPY, AND or DIFF in these tests.
std::vector<Call> RectStep(EmfRect r, uint32_t value) {
    return {PathBegin(r), Rect(r), PathEnd(), Attr(GAT_CLIP_PATH, value)};
}

// Puts whole steps and single calls together into one flat list, in the order given, so that an
// expected sequence can be written step by step.
std::vector<Call> Join(std::initializer_list<std::vector<Call>> parts) {
    std::vector<Call> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Clipped text clips its string only: the clip the file set before it is
// the clip after it, sent again step by step after the clip off.  The
// clip rectangle cuts the clip down instead of replacing it.
TEST(ClipKept, ClippedTextLeavesTheClipAsItWas) {
    // The text rectangle has the same coordinates as the rectangle excluded in the third case, so
    // there RectStep(text, CLIP_PATH_DIFF) stands for the excluded one coming back, not for the
    // text.
    const EmfRect text{1, 2, 3, 4};
    const EmfRect a{10, 20, 110, 220}, c{50, 60, 300, 400};
    const std::vector<EmfRect> two = {{0, 0, 100, 50}, {20, 50, 80, 90}};
    std::vector<Call> regionStep = {PathBegin({0, 0, 500, 400}), Rect(two[0]), Rect(two[1]),
                                    PathEnd(), Attr(GAT_CLIP_PATH, CLIP_PATH_COPY)};
    // With no clip in force the text clip is sent as COPY, since there is nothing to cut down;
    // with one it is sent as AND. An empty list means that the text record must leave the clip
    // alone because the module could not rebuild it afterwards.
    const struct {
        const char *what;
        // A plain function pointer, which only lambdas without captures convert to. That is why
        // the setups repeat the coordinates of `a` and `c` as literals; change both places
        // together.
        void (*setup)(EmfBuilder &);
        std::vector<Call> expected; // the clip calls of the text record and after
    } cases[] = {
        {"no clip: off again", [](EmfBuilder &) {},
         Join({RectStep(text, CLIP_PATH_COPY), {Attr(GAT_CLIP_PATH, CLIP_PATH_OFF)}})},
        {"a clip rectangle",
         [](EmfBuilder &b) {
             b.Record(EMR_INTERSECTCLIPRECT, {10, 20, 110, 220});
         },
         Join({RectStep(text, CLIP_PATH_AND),
               {Attr(GAT_CLIP_PATH, CLIP_PATH_OFF)},
               RectStep(a, CLIP_PATH_AND)})},
        {"two clip rectangles and an excluded one",
         [](EmfBuilder &b) {
             // The kept steps come back in this order. Order counts: each step works on the result
             // of the one before, and the exclusion must act on the intersection of the other two.
             b.Record(EMR_INTERSECTCLIPRECT, {10, 20, 110, 220});
             b.Record(EMR_INTERSECTCLIPRECT, {50, 60, 300, 400});
             b.Record(EMR_EXCLUDECLIPRECT, {1, 2, 3, 4});
         },
         Join({RectStep(text, CLIP_PATH_AND),
               {Attr(GAT_CLIP_PATH, CLIP_PATH_OFF)},
               RectStep(a, CLIP_PATH_AND),
               RectStep(c, CLIP_PATH_AND),
               RectStep(text, CLIP_PATH_DIFF)})},
        {"a region",
         [](EmfBuilder &b) {
             ClipRegionRecord(b, {RGN_COPY, {{0, 0, 100, 50}, {20, 50, 80, 90}}});
         },
         Join({RectStep(text, CLIP_PATH_AND), {Attr(GAT_CLIP_PATH, CLIP_PATH_OFF)}, regionStep})},
        {"reset: nothing before the reset comes back",
         [](EmfBuilder &b) {
             // The reset after this rectangle empties what is kept, so the text starts from no
             // clip: COPY instead of AND, and nothing behind the clip off.
             b.Record(EMR_INTERSECTCLIPRECT, {10, 20, 110, 220});
             ClipRegionRecord(b, {RGN_COPY, {}, false});
         },
         Join({RectStep(text, CLIP_PATH_COPY), {Attr(GAT_CLIP_PATH, CLIP_PATH_OFF)}})},
        {"more steps than are kept: the string is not clipped",
         [](EmfBuilder &b) {
             // Nine steps go past what the module keeps. Replaying only some of them would leave a
             // different clip from the one the file set, so the text is drawn without its own
             // clip.
             for (uint32_t i = 0; i < 9; ++i)
                 b.Record(EMR_INTERSECTCLIPRECT, {i, i, 400, 400});
         },
         {}},
        {"a region of more rectangles than are kept: the string is not clipped",
         [](EmfBuilder &b) {
             // Here it is one single step that is too large, with 33 rectangles. The limit on
             // rectangles is separate from the limit on steps tested above.
             ClipRegionRecord(b, {RGN_COPY, std::vector<EmfRect>(33, {1, 1, 9, 9})});
         },
         {}},
        {"a path clip, which cannot be sent again: the string is not clipped",
         [](EmfBuilder &b) {
             // The clip comes from a path of the file. The rectangle inside it is recorded as a
             // figure of that path, so its calls belong to the setup and are counted away below.
             b.Record(EMR_BEGINPATH);
             b.Record(EMR_RECTANGLE, {0, 0, 10, 10});
             b.Record(EMR_ENDPATH);
             b.Record(EMR_SELECTCLIPPATH, {RGN_COPY});
         },
         {}},
    };
    for (const auto &k : cases) {
        // The setup runs alone first to learn how many clip calls it makes. In the second run that
        // many calls are skipped, which leaves those of the text record and what follows.
        EmfBuilder setup;
        k.setup(setup);
        const size_t before = ClipCalls(RunRecords(setup.Finish()).drawn).size();
        EmfBuilder b;
        k.setup(b);
        ClippedText(b, text);
        // This rectangle also marks the end of the clip calls. It passes the ClipCalls filter and
        // must be the last call, which proves that the clip was brought back before the next
        // figure and not at the end of the file.
        b.Record(EMR_RECTANGLE, {5, 5, 6, 6}); // drawn under the clip brought back
        auto r = RunRecords(b.Finish());
        ASSERT_EQ(r.run.result.status, Status::Ok) << k.what;
        std::vector<Call> clip = After(ClipCalls(r.drawn), before);
        ASSERT_FALSE(clip.empty()) << k.what;
        EXPECT_EQ(clip.back(), Rect({5, 5, 6, 6})) << k.what;
        // Without the marker the rest must equal the expected calls exactly. For the cases that
        // expect nothing, the marker was the only call.
        clip.pop_back();
        EXPECT_EQ(clip, k.expected) << k.what;
    }
}

// A step goes out again under the transform it was first sent under, and
// the host gets the current transform back after the last step.
TEST(ClipKept, StepsComeBackUnderTheirOwnTransform) {
    // The rectangle is sent under the metric transform, and the map mode changes before the text.
    // If it came back under the transform then current, the same coordinates would give another
    // area.
    EmfBuilder b;
    b.Record(EMR_SETMAPMODE, {MM_LOMETRIC});
    b.Record(EMR_INTERSECTCLIPRECT, {10, 20, 110, 220});
    b.Record(EMR_SETMAPMODE, {MM_TEXT});
    ClippedText(b, {1, 2, 3, 4});
    auto r = RunRecords(b.Finish());
    ASSERT_EQ(r.run.result.status, Status::Ok);
    const auto transforms = emftest::Of(r.drawn, SO_EMIT_GRAPHIC, GOP_TRANSFORM);
    // In order: metric from the first map mode, MM_TEXT from the second, metric again for the
    // replayed step, and MM_TEXT again at the end.
    ASSERT_EQ(transforms.size(), 4u);
    EXPECT_EQ(transforms[2], transforms[0]);
    EXPECT_EQ(transforms[3], transforms[1]);
    // The last seven calls are the clip off, the step's transform, the four calls of the step and
    // the current transform. The text's own clip comes before them and is not checked here.
    const std::vector<Call> tail(r.drawn.end() - 7, r.drawn.end());
    EXPECT_EQ(tail, Join({{Attr(GAT_CLIP_PATH, CLIP_PATH_OFF), transforms[0]},
                          RectStep({10, 20, 110, 220}, CLIP_PATH_AND),
                          {transforms[1]}}));
}

// The clip is part of the saved state: EMR_RESTOREDC brings back the clip
// rectangles that were in force at the save.
TEST(ClipKept, RestoreDcBringsBackTheSavedClip) {
    // Both cases change the clip twice after the first save, so the restore has something to undo
    // whether or not a clip was there before.
    const EmfRect a{10, 20, 110, 220};
    const struct {
        const char *what;
        bool clipBeforeSave;
        std::vector<Call> expected; // the clip calls of EMR_RESTOREDC
    } cases[] = {
        {"a clip before the save comes back", true,
         Join({{Attr(GAT_CLIP_PATH, CLIP_PATH_OFF)}, RectStep(a, CLIP_PATH_AND)})},
        {"no clip before the save: off", false, {Attr(GAT_CLIP_PATH, CLIP_PATH_OFF)}},
    };
    for (const auto &k : cases) {
        // Builds the same file with or without its last record. The difference between the two
        // runs is what EMR_RESTOREDC sends.
        auto file = [&k](bool restore) {
            EmfBuilder b;
            if (k.clipBeforeSave) b.Record(EMR_INTERSECTCLIPRECT, {10, 20, 110, 220});
            b.Record(EMR_SAVEDC);
            b.Record(EMR_INTERSECTCLIPRECT, {50, 60, 300, 400});
            b.Record(EMR_SAVEDC);
            b.Record(EMR_EXCLUDECLIPRECT, {1, 2, 3, 4});
            // -2 goes back over both saves to the state of the first one. The intersection between
            // the saves and the exclusion after the second must both be gone.
            if (restore) b.Record(EMR_RESTOREDC, {uint32_t(-2)});
            return b.Finish();
        };
        // The restored mapping goes out again (and with the step, the
        // transform it was sent under), which is not what this is about.
        const size_t before = ClipCalls(RunRecords(file(false)).drawn, false).size();
        auto r = RunRecords(file(true));
        ASSERT_EQ(r.run.result.status, Status::Ok) << k.what;
        EXPECT_EQ(After(ClipCalls(r.drawn, false), before), k.expected) << k.what;
    }
}

// ---- EMR_OFFSETCLIPRGN ---------------------------------------------------------

constexpr TransformBlock kIdentityBlock = {
    TRANSFORM_IDENTITY, 0, 0, 0, 0, PACKED_RATIO_ONE, PACKED_RATIO_ONE, PACKED_RATIO_ZERO,
    PACKED_RATIO_ZERO,  0};

// A translation-only block.
constexpr TransformBlock Moved(int32_t dx, int32_t dy) {
    // Only the two offset flags are set. Both ratios stay at one, so the block moves without
    // scaling.
    return {TRANSFORM_OFFSET_X | TRANSFORM_OFFSET_Y,
            0,
            0,
            dx,
            dy,
            PACKED_RATIO_ONE,
            PACKED_RATIO_ONE,
            PACKED_RATIO_ZERO,
            PACKED_RATIO_ZERO,
            0};
}

// Builds the call for one or more blocks, in the order given, cut to the size of those in use as
// the host receives it. The caller must not pass more blocks than the payload has room for.
Call Transform(std::initializer_list<TransformBlock> blocks) {
    TransformPayload t = {};
    for (const TransformBlock &b : blocks)
        t.blocks[t.count++] = b;
    Call c = Payload(SO_EMIT_GRAPHIC, GOP_TRANSFORM, t);
    c.args = {TRANSFORM_PAYLOAD_SIZE(t.count)};
    c.payload.resize(TRANSFORM_PAYLOAD_SIZE(t.count));
    return c;
}

// The clip calls that `records` add to those of `setup`.
std::vector<Call> ClipCallsOf(void (*setup)(EmfBuilder &), void (*records)(EmfBuilder &)) {
    // Runs the setup alone and then with the records behind it, and returns the calls beyond the
    // first count. Both runs start from a new file, so `setup` must write the same records each
    // time.
    EmfBuilder before;
    setup(before);
    const size_t n = ClipCalls(RunRecords(before.Finish()).drawn).size();
    EmfBuilder b;
    setup(b);
    records(b);
    auto r = RunRecords(b.Finish());
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works in void functions
    // only.
    EXPECT_EQ(r.run.result.status, Status::Ok);
    return After(ClipCalls(r.drawn), n);
}

// The clip the host has goes out again, moved: a logical step by the offset
// after its world transform (which the page transform then scales), a
// region's device rectangles by the offset in device units.  With no clip,
// or one the module cannot send again, nothing is sent.
TEST(ClipOffset, TheClipGoesOutAgainMoved) {
    // The offset is 100, 20 in each case of the table. What differs is the kind of clip and the
    // mapping in force when it was set.
    const EmfRect a{10, 20, 110, 220};
    const std::vector<EmfRect> two = {{0, 0, 100, 50}, {20, 50, 80, 90}};
    const std::vector<Call> region = {PathBegin({0, 0, 500, 400}), Rect(two[0]), Rect(two[1]),
                                      PathEnd(), Attr(GAT_CLIP_PATH, CLIP_PATH_COPY)};
    const Call off = Attr(GAT_CLIP_PATH, CLIP_PATH_OFF);
    // The ratios of the mapping in the scaled cases: a viewport of 200 over a window of 100
    // doubles x, and 50 over 100 halves y.
    const PackedRatio two1 = PACKED_RATIO(200, 100), half = PACKED_RATIO(50, 100);
    const TransformBlock page = {TRANSFORM_PAGE_SCALE, 0, 0, 0, 0, two1, half, PACKED_RATIO_ZERO,
                                 PACKED_RATIO_ZERO,    0};
    const struct {
        const char *what;
        void (*setup)(EmfBuilder &);
        std::vector<Call> expected; // the clip calls of EMR_OFFSETCLIPRGN (100, 20)
    } cases[] = {
        {"no clip: nothing", [](EmfBuilder &) {}, {}},
        {"a clip rectangle",
         [](EmfBuilder &b) {
             // The move goes in as a block in front of the step's own transform, here the
             // identity. The rectangle keeps its coordinates; only the transform around it
             // changes, and it is set back to the identity alone afterwards.
             b.Record(EMR_INTERSECTCLIPRECT, {10, 20, 110, 220});
         },
         Join({{off, Transform({Moved(100, 20), kIdentityBlock})},
               RectStep(a, CLIP_PATH_AND),
               {Transform({kIdentityBlock})}})},
        {"a clip rectangle, then a scale: the rectangle's own transform, moved",
         [](EmfBuilder &b) {
             // The rectangle was sent before the scale, so its move stays at 100, 20 and is not
             // scaled. The scale shows up only in the last transform, which gives the host its
             // current one back.
             b.Record(EMR_INTERSECTCLIPRECT, {10, 20, 110, 220});
             b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
             b.Record(EMR_SETWINDOWEXTEX, {100, 100});
             b.Record(EMR_SETVIEWPORTEXTEX, {200, 50});
         },
         Join({{off, Transform({Moved(100, 20), kIdentityBlock})},
               RectStep(a, CLIP_PATH_AND),
               {Transform({page})}})},
        {"a region under a scale: moved by the offset scaled",
         [](EmfBuilder &b) {
             // Now the scale is in force when the region is set and moved. The rectangles are
             // device units, so the offset is scaled instead: 100 * 2 = 200 and 20 / 2 = 10, sent
             // as a single block.
             b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
             b.Record(EMR_SETWINDOWEXTEX, {100, 100});
             b.Record(EMR_SETVIEWPORTEXTEX, {200, 50});
             ClipRegionRecord(b, {RGN_COPY, {{0, 0, 100, 50}, {20, 50, 80, 90}}});
         },
         Join({{off, Transform({Moved(200, 10)})}, region, {Transform({page})}})},
        {"a region under a fixed map mode cannot be moved: nothing",
         [](EmfBuilder &b) {
             // The same region as above; only the map mode differs. Not even the clip off may be
             // sent, or the host would lose the clip without getting it back.
             b.Record(EMR_SETMAPMODE, {MM_LOMETRIC});
             ClipRegionRecord(b, {RGN_COPY, {{0, 0, 100, 50}, {20, 50, 80, 90}}});
         },
         {}},
        {"a path clip: nothing",
         [](EmfBuilder &b) {
             b.Record(EMR_BEGINPATH);
             b.Record(EMR_RECTANGLE, {0, 0, 10, 10});
             b.Record(EMR_ENDPATH);
             b.Record(EMR_SELECTCLIPPATH, {RGN_COPY});
         },
         {}},
        {"after a reset: nothing",
         [](EmfBuilder &b) {
             // The reset leaves no clip to move, so the earlier rectangle must not reappear.
             b.Record(EMR_INTERSECTCLIPRECT, {10, 20, 110, 220});
             ClipRegionRecord(b, {RGN_COPY, {}, false});
         },
         {}},
    };
    for (const auto &k : cases) {
        // Each setup is run with the same offset record. The expected calls start with the clip
        // off, since the moved steps are built up again from no clip.
        EXPECT_EQ(ClipCallsOf(k.setup,
                              [](EmfBuilder &b) {
                                  b.Record(EMR_OFFSETCLIPRGN, {100, 20});
                              }),
                  k.expected)
            << k.what;
    }
    // A zero offset moves nothing.
    EXPECT_TRUE(ClipCallsOf(
                    [](EmfBuilder &b) {
                        // A clip is set on purpose here: without one, the empty result would prove
                        // nothing about the zero offset.
                        b.Record(EMR_INTERSECTCLIPRECT, {10, 20, 110, 220});
                    },
                    [](EmfBuilder &b) {
                        b.Record(EMR_OFFSETCLIPRGN, {0, 0});
                    })
                    .empty());
}

// The moved clip is the clip from then on: clipped text brings it back,
// a second offset adds to the first, and EMR_RESTOREDC brings back the
// clip saved before the move (or after it) as it was saved.  A log too
// full for a copy moves the clip in place.
TEST(ClipOffset, TheMovedClipIsKept) {
    const EmfRect a{10, 20, 110, 220}, text{1, 2, 3, 4};
    const Call off = Attr(GAT_CLIP_PATH, CLIP_PATH_OFF);
    const Call identity = Transform({kIdentityBlock});
    // The moved step with the transforms around it, without the clip off in front, because that
    // comes at different places in the cases below.
    const std::vector<Call> movedA = Join(
        {{Transform({Moved(100, 20), kIdentityBlock})}, RectStep(a, CLIP_PATH_AND), {identity}});
    // EMR_RESTOREDC sends the restored mapping, the page block with both steps.
    const Call restored =
        Transform({{TRANSFORM_PAGE_SCALE | TRANSFORM_PAGE_ORIGIN, 0, 0, 0, 0, PACKED_RATIO_ONE,
                    PACKED_RATIO_ONE, PACKED_RATIO_ZERO, PACKED_RATIO_ZERO, 0}});
    const struct {
        const char *what;
        void (*records)(EmfBuilder &); // after EMR_INTERSECTCLIPRECT a
        std::vector<Call> expected;    // the clip calls of the last record
    } cases[] = {
        {"clipped text after the move",
         [](EmfBuilder &b) {
             // The text clip is cut out of the moved clip with AND. After the clip off, the step
             // comes back with its move, not at the place where the file first set it.
             b.Record(EMR_OFFSETCLIPRGN, {100, 20});
             ClippedText(b, {1, 2, 3, 4});
         },
         Join({RectStep(text, CLIP_PATH_AND), {off}, movedA})},
        {"two moves add up",
         [](EmfBuilder &b) {
             // 60 + 40 = 100 and 5 + 15 = 20, so the result equals a single move by 100, 20. The
             // second move must send one summed offset, not two blocks behind each other.
             b.Record(EMR_OFFSETCLIPRGN, {60, 5});
             b.Record(EMR_OFFSETCLIPRGN, {40, 15});
         },
         Join({{off}, movedA})},
        {"saved before the move: back unmoved",
         [](EmfBuilder &b) {
             // The save comes first, so the move must not change the saved steps. After the
             // restore the rectangle comes back under the plain identity.
             b.Record(EMR_SAVEDC);
             b.Record(EMR_OFFSETCLIPRGN, {100, 20});
             b.Record(EMR_RESTOREDC, {uint32_t(-1)});
         },
         Join({{off, restored, identity}, RectStep(a, CLIP_PATH_AND), {restored}})},
        {"saved after the move: back moved",
         [](EmfBuilder &b) {
             // The save holds the step with its move already applied. The exclusion made after it
             // is dropped by the restore, and the one remaining step comes back moved.
             b.Record(EMR_OFFSETCLIPRGN, {100, 20});
             b.Record(EMR_SAVEDC);
             b.Record(EMR_EXCLUDECLIPRECT, {1, 2, 3, 4});
             b.Record(EMR_RESTOREDC, {uint32_t(-1)});
         },
         Join({{off, restored, Transform({Moved(100, 20), kIdentityBlock})},
               RectStep(a, CLIP_PATH_AND),
               {restored}})},
        {"a full log moves in place",
         [](EmfBuilder &b) {
             // With the rectangle written before each case this makes five steps. Five fit, as all
             // of them come back, but a moved copy beside them would make ten, and nine are
             // already too many in ClippedTextLeavesTheClipAsItWas. The steps share one transform,
             // so it is sent only once in front of them.
             for (int i = 0; i < 4; ++i)
                 b.Record(EMR_INTERSECTCLIPRECT, {10, 20, 110, 220});
             b.Record(EMR_OFFSETCLIPRGN, {100, 20});
             ClippedText(b, {1, 2, 3, 4});
         },
         Join({RectStep(text, CLIP_PATH_AND),
               {off, Transform({Moved(100, 20), kIdentityBlock})},
               RectStep(a, CLIP_PATH_AND),
               RectStep(a, CLIP_PATH_AND),
               RectStep(a, CLIP_PATH_AND),
               RectStep(a, CLIP_PATH_AND),
               RectStep(a, CLIP_PATH_AND),
               {identity}})},
    };
    for (const auto &k : cases) {
        // Everything but the last record is the setup.
        EmfBuilder whole;
        // Each case starts from this clip, so `records` holds only what follows it.
        whole.Record(EMR_INTERSECTCLIPRECT, {10, 20, 110, 220});
        k.records(whole);
        auto r = RunRecords(whole.Finish());
        ASSERT_EQ(r.run.result.status, Status::Ok) << k.what;
        // Only the end of the list is compared, as many calls as the case expects. Calls of the
        // earlier records are not checked here, so an expected list must cover the last record in
        // full to be worth anything.
        const std::vector<Call> all = ClipCalls(r.drawn);
        ASSERT_GE(all.size(), k.expected.size()) << k.what;
        EXPECT_EQ(std::vector<Call>(all.end() - std::ptrdiff_t(k.expected.size()), all.end()),
                  k.expected)
            << k.what;
    }
}

TEST(FloodFill, BorderAndSurfaceGiveTheSameCommand) {
    for (uint32_t mode : {0u, 1u}) {
        EmfBuilder b;
        // The command has the point and the colour but no field for the mode, so both modes must
        // give equal calls.
        b.Record(EMR_EXTFLOODFILL, {5, 6, 0x00000000, mode});
        // The point has a negative x, which must keep its sign, and the colour has 0x02 in its
        // high byte, which must go through unchanged.
        b.Record(EMR_EXTFLOODFILL, {uint32_t(-7), 8, 0x020000FF, mode});
        auto r = RunRecords(b.Finish());
        ASSERT_EQ(r.run.result.status, Status::Ok);
        EXPECT_EQ(r.drawn, (std::vector<Call>{
                               Payload(SO_EMIT_GRAPHIC, GOP_FLOOD_FILL, FloodFillPayload{5, 6, 0}),
                               Payload(SO_EMIT_GRAPHIC, GOP_FLOOD_FILL,
                                       FloodFillPayload{-7, 8, 0x020000FF})}));
        EXPECT_EQ(emftest::Count(r.run.ReadCalls(), SO_SIGNAL_BREAK), 1u) << "no record break";
    }
}

// ---- fill, paint, invert --------------------------------------------------------

TEST(RegionFill, FillSelectsItsBrushAndRestoresThePen) {
    const std::vector<EmfRect> three = {{0, 0, 10, 10}, {0, 10, 20, 20}, {5, 20, 6, 30}};
    EmfBuilder b;
    // Colours have red in the low byte, so 0x0000FF is pure red. Creating the brush sends nothing;
    // the first call expected below is the brush of the fill record.
    CreateBrush(b, 1, 0, 0x0000FF);
    RegionRecord(b, EMR_FILLRGN, {3, three, 1});
    RegionRecord(b, EMR_PAINTRGN, {1, {{1, 2, 3, 4}}}); // the red brush is still current
    auto r = RunRecords(b.Finish());
    ASSERT_EQ(r.run.result.status, Status::Ok);
    const BrushAttr red = {0, 0x0000FF, 0};
    // While a region is filled, its rectangles are drawn with a pen one unit wide in the brush
    // colour, so the black section pen leaves no outline around each of them.
    const PenAttr redEdge = {0, 1, 1, 0x0000FF};
    EXPECT_EQ(r.drawn,
              (std::vector<Call>{Brush(red), Pen(redEdge), Rect(three[0]), Rect(three[1]),
                                 Rect(three[2]), Brush(red), Pen(kSectionPen),
                                 // paint: the pen in the brush colour, no brush first
                                 Pen(redEdge), Rect({1, 2, 3, 4}), Brush(red), Pen(kSectionPen)}));
}

TEST(RegionFill, InvertComplementsTheBrushColour) {
    EmfBuilder b;
    // Only the colour is turned over: 0xFFFFFF - 0x0080FF = 0xFF7F00. The style 2 and the hatch 3
    // stay as they are, and the original brush follows the rectangle.
    CreateBrush(b, 2, 2, 0x0080FF, 3);
    Select(b, 2);
    RegionRecord(b, EMR_INVERTRGN, {1, {{0, 0, 4, 4}}});
    auto r = RunRecords(b.Finish());
    ASSERT_EQ(r.run.result.status, Status::Ok);
    EXPECT_EQ(r.drawn,
              (std::vector<Call>{Brush({2, 0x0080FF, 3}), Brush({2, 0xFF7F00, 3}),
                                 Rect({0, 0, 4, 4}), Brush({2, 0x0080FF, 3}), Pen(kSectionPen)}));
}

TEST(RegionFill, CountUsesItsLowHalf) {
    // The record holds two rectangles in both cases. A count of 0 must draw none of them, and
    // 0x00010002 must be taken as 2 and not as 65538, which would run past the record.
    struct Case {
        uint32_t count;
        size_t rectangles;
    } cases[] = {{0, 0}, {0x00010002, 2}};
    for (const Case &c : cases) {
        EmfBuilder b;
        RegionRecord(b, EMR_PAINTRGN, {c.count, {{0, 0, 1, 1}, {1, 1, 2, 2}}});
        auto r = RunRecords(b.Finish());
        ASSERT_EQ(r.run.result.status, Status::Ok);
        EXPECT_EQ(emftest::Count(r.drawn, SO_EMIT_GRAPHIC, GOP_RECTANGLE), c.rectangles);
        // The attribute calls around the rectangles are made in any case.
        ASSERT_EQ(r.drawn.size(), c.rectangles + 3);
        // Three attribute calls surround the rectangles: the pen in the brush colour before them,
        // the brush and the section pen after them.
        EXPECT_EQ(r.drawn.front(), Pen({0, 1, 1, kSectionBrush.color}));
        EXPECT_EQ(r.drawn.back(), Pen(kSectionPen));
    }
}

TEST(RegionFill, AllMinusOneRectangleAborts) {
    EmfBuilder b;
    // The second rectangle has -1 in all four fields and is taken as bad data although the count
    // is right. The first one has already been drawn by then.
    RegionRecord(b, EMR_PAINTRGN, {2, {{0, 0, 1, 1}, {-1, -1, -1, -1}}});
    auto r = RunRecords(b.Finish());
    EXPECT_EQ(r.run.result.status, Status::Aborted);
    EXPECT_EQ(r.run.result.abortCode, ABORT_BAD_DATA);
    EXPECT_EQ(emftest::Count(r.drawn, SO_EMIT_GRAPHIC, GOP_RECTANGLE), 1u);
}

// nCount promising more rectangles than the record holds: what it holds is
// drawn, the attributes are restored, and nothing is read from the next
// record, which would otherwise pass for rectangles.
TEST(RegionFill, CountBeyondTheRecordAbortsBalanced) {
    for (uint32_t type : {EMR_FILLRGN, EMR_INVERTRGN, EMR_PAINTRGN}) {
        EmfBuilder b;
        // The count promises three rectangles and the record holds one, so 32 bytes are missing.
        // The brush 0x80000004 is the stock black brush; only the fill record writes it.
        RegionRecord(b, type, {3, {{0, 0, 1, 1}}, 0x80000004});
        // Two flood fills of 24 bytes each put 48 bytes behind the record, more than the 32
        // missing ones. A module that read on would find enough data for two more rectangles, and
        // the count below would not be 1.
        b.Record(EMR_EXTFLOODFILL, {1, 2, 3, 4});
        b.Record(EMR_EXTFLOODFILL, {5, 6, 7, 8});
        auto r = RunRecords(b.Finish());
        EXPECT_EQ(r.run.result.status, Status::Aborted) << type;
        EXPECT_EQ(r.run.result.abortCode, ABORT_BAD_DATA);
        ASSERT_FALSE(r.drawn.empty());
        EXPECT_EQ(emftest::Count(r.drawn, SO_EMIT_GRAPHIC, GOP_RECTANGLE), 1u) << type;
        // The last two calls restore the brush and then the pen. For a fill that brush is the
        // record's own black one, which stays selected; the two other types leave the section's
        // white brush.
        EXPECT_EQ(r.drawn.back(), Pen(kSectionPen)) << type;
        EXPECT_EQ(r.drawn[r.drawn.size() - 2],
                  Brush(type == EMR_FILLRGN ? BrushAttr{0, 0, 0} : kSectionBrush));
        EXPECT_EQ(emftest::Count(r.drawn, SO_EMIT_GRAPHIC, GOP_FLOOD_FILL), 0u);
    }
}

TEST(RegionFill, RecordTooShortForItsHeaderAborts) {
    EmfBuilder b;
    // The record ends after the brush field and has no region header at all. The brush must not be
    // sent either, so nothing is drawn.
    b.Begin(EMR_FILLRGN).Rect(0, 0, 1, 1).U32(32).U32(0x80000004).End();
    b.Record(EMR_EXTFLOODFILL, {1, 2, 3, 4});
    auto r = RunRecords(b.Finish());
    EXPECT_EQ(r.run.result.status, Status::Aborted);
    EXPECT_EQ(r.run.result.abortCode, ABORT_BAD_DATA);
    EXPECT_TRUE(r.drawn.empty());
}

// ---- frame -----------------------------------------------------------------------

TEST(FrameRegion, OutlineOfStackedBands) {
    // Expected lines for whole outlines. One rectangle gives its top and its bottom line; with two
    // bands, lines between the bands are added to the top of the first and the bottom of the last.
    struct Case {
        Region region;
        std::vector<Call> lines;
        const char *what;
    } cases[] = {
        {{1, {{0, 0, 10, 10}}}, {Line(0, 0, 10, 0), Line(0, 10, 10, 10)}, "one rectangle"},
        {{2, {{0, 0, 10, 5}, {0, 5, 20, 10}}},
         {Line(0, 0, 10, 0), Line(0, 0, 0, 5), Line(10, 5, 20, 10), Line(0, 10, 20, 10)},
         "two bands"},
        {{0, {}, 0, {1, 1}, 16},
         {Line(0, 0, 0, 0), Line(0, 0, 0, 0)},
         "empty region: the 16 bytes behind the header are read as one rectangle"},
        {{0, {}}, {}, "empty region without those bytes: no outline"},
    };
    // The frame pen comes first, then the lines in a fixed order, then the section pen. Comparing
    // the whole list also shows that no brush call slips in.
    for (const Case &c : cases) {
        EmfBuilder b;
        RegionRecord(b, EMR_FRAMERGN, c.region);
        auto r = RunRecords(b.Finish());
        ASSERT_EQ(r.run.result.status, Status::Ok) << c.what;
        // The section's white brush is solid: the frame takes its colour.
        std::vector<Call> expected = {Pen({0, 1, 1, kSectionBrush.color})};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        expected.push_back(Pen(kSectionPen)); // the brush is not re-emitted
        EXPECT_EQ(r.drawn, expected) << c.what;
    }
}

TEST(FrameRegion, PenColourAndStroke) {
    struct Case {
        // Style 0 is solid and gives the pen the brush colour, 0x00FF00. Style 2 is hatched, and
        // the pen takes the text colour, 0x123456.
        uint32_t style;
        uint32_t expectedColor;
    } cases[] = {{0, 0x00FF00}, {2, 0x123456}};
    for (const Case &c : cases) {
        EmfBuilder b;
        b.Record(EMR_SETTEXTCOLOR, {0x123456});
        CreateBrush(b, 1, c.style, 0x00FF00, 1);
        // The stroke 3 by 2 must turn up as the two size fields of the pen. The brush is the
        // handle 1 created just above.
        Region region{1, {{0, 0, 1, 1}}, 1, {3, 2}};
        RegionRecord(b, EMR_FRAMERGN, region);
        b.Record(EMR_SETMAPMODE, {2}); // the stroke is not scaled by any mapping
        RegionRecord(b, EMR_FRAMERGN, region);
        auto r = RunRecords(b.Finish());
        ASSERT_EQ(r.run.result.status, Status::Ok);
        const auto pens = emftest::Of(r.drawn, SO_EMIT_GRAPHIC_ATTR, GAT_PEN);
        // Each of the two records sends two pens, the frame pen and the restored one, so the frame
        // pens are at index 0 and 2.
        ASSERT_EQ(pens.size(), 4u);
        EXPECT_EQ(pens[0], Pen({0, 3, 2, c.expectedColor})) << "brush style " << c.style;
        EXPECT_EQ(pens[2], Pen({0, 3, 2, c.expectedColor})) << "brush style " << c.style;
        // The frame's brush stays selected: it was emitted once per record.
        EXPECT_EQ(emftest::Count(r.drawn, SO_EMIT_GRAPHIC_ATTR, GAT_BRUSH), 2u);
    }
}

TEST(FrameRegion, CountBeyondTheRecordAbortsBalanced) {
    EmfBuilder b;
    // The one rectangle present is closed with its bottom line from 0, 5 to 10, 5 before the
    // abort. The flood fill behind it has the numbers of the second band from
    // OutlineOfStackedBands, so reading on could pass for a valid region.
    RegionRecord(b, EMR_FRAMERGN, {2, {{0, 0, 10, 5}}});
    b.Record(EMR_EXTFLOODFILL, {0, 5, 20, 10});
    auto r = RunRecords(b.Finish());
    EXPECT_EQ(r.run.result.status, Status::Aborted);
    EXPECT_EQ(r.drawn, (std::vector<Call>{Pen({0, 1, 1, kSectionBrush.color}), Line(0, 0, 10, 0),
                                          Line(0, 5, 10, 5), Pen(kSectionPen)}));
}

// ---- pattern brushes ---------------------------------------------------------------

// RGBQUAD as a u32: blue, green, red, reserved.
constexpr uint32_t Quad(uint32_t r, uint32_t g, uint32_t b) { return b | g << 8 | r << 16; }

// A pattern brush record with defaults for an 8 by 8 monochrome pattern in red and green. Tests
// change only the fields they are about; sizes and offsets follow from these in PatternRecord.
struct Pattern {
    uint32_t type = EMR_CREATEMONOBRUSH;
    uint32_t usage = 0;
    uint16_t bitCount = 1;
    int32_t width = 8, height = 8;
    std::vector<uint32_t> colors = {Quad(0xFF, 0, 0), Quad(0, 0xFF, 0)};
    std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 7, 8}; // each padded to four bytes
    uint32_t gap = 0;        // bytes between the fixed fields and the BITMAPINFO
    uint32_t bitsOffset = 0; // offBits as written when not 0
};

// Returns the offset of the record in the file, which tests need to work out where the bitmap
// lies.
uint32_t PatternRecord(EmfBuilder &b, uint32_t h, const Pattern &p) {
    // The offset counts from the start of the record: 8 bytes of header and six fields of 4 give
    // 32. The defaults give a BITMAPINFO of 40 + 8 = 48 bytes, so the rows start at 80 and take 32
    // bytes.
    const uint32_t offBmi = 32 + p.gap;
    const uint32_t cbBmi = 40 + 4 * uint32_t(p.colors.size());
    const uint32_t cbBits = 4 * uint32_t(p.rows.size());
    auto w = b.Begin(p.type);
    w.U32(h).U32(p.usage).U32(offBmi).U32(cbBmi);
    // A bitsOffset other than 0 replaces the true offset of the rows while the rows stay where
    // they are, so the record then points somewhere else.
    w.U32(p.bitsOffset != 0 ? p.bitsOffset : offBmi + cbBmi).U32(cbBits).Pad(p.gap);
    // The bitmap header: size, width, height, one plane and the bit count make 16 bytes, and 24
    // zero bytes fill it up to 40.
    w.U32(40).I32(p.width).I32(p.height).U16(1).U16(p.bitCount).Pad(24);
    for (uint32_t c : p.colors)
        w.U32(c);
    // One pattern byte and three filler bytes for each row. The fillers differ from each other so
    // that a test can tell how many bytes of a row were kept. The number of rows follows p.rows,
    // not the height.
    for (uint8_t row : p.rows)
        w.U8(row).U8(0xEE).U8(0xDD).U8(0xCC);
    return w.End();
}

// Runs a file in a session that stays open, so a test can look at the state inside the module
// after the last record as well as at the calls. RunRecords gives only the calls and the result.
struct Instance {
    explicit Instance(const std::vector<uint8_t> &bytes)
        : file(emfhost::MemoryFile(bytes)),
          session(*emftest::TheModule(), *file, sink, emfhost::RunOptions{}) {
        EXPECT_TRUE(session.Up());
        EXPECT_EQ(session.Open(), EMF_OK);
        EXPECT_EQ(session.Section(), EMF_OK);
        // Drops the calls made while opening and starting the section, so index 0 in `drawn` is
        // the first call made by a record.
        sink.calls.clear();
        uint32_t r = 0;
        // One read must take the whole file. A file long enough to need a second read would fail
        // here.
        EXPECT_TRUE(session.Read(&r) && r == EMF_OK && session.AtEndOfFile());
        drawn = emftest::Without(sink.calls, SO_SIGNAL_BREAK);
    }
    // Refers to the state held by the running session, so it is valid only as long as this object
    // lives.
    const emf::PositionSnapshot &snap() const { return session.proc()->snap; }

    // The order of these members matters: the session is built from references to the sink and the
    // file, so both must be constructed before it and destroyed after it.
    emftest::RecordingSink sink;
    std::unique_ptr<emfhost::FileObject> file;
    emfhost::Session session;
    std::vector<Call> drawn;
};

TEST(PatternBrush, MonochromeWithAnRgbColourTable) {
    EmfBuilder b;
    PatternRecord(b, 1, Pattern{});
    Select(b, 1);
    Instance in(b.Finish());
    // Selecting the brush makes three calls: the bitmap, the background colour and the brush that
    // uses the bitmap. Creating it makes none.
    ASSERT_EQ(in.drawn.size(), 3u);
    const Call &bitmap = in.drawn[0];
    EXPECT_EQ(bitmap.routine, SO_CREATE_BITMAP);
    EXPECT_EQ(bitmap.code, PATTERN_BITMAP_KIND);
    ASSERT_EQ(bitmap.args.size(), 3u);
    EXPECT_EQ(bitmap.args[0], PATTERN_BITMAP_DESC_SIZE);
    EXPECT_EQ(bitmap.args[1], PATTERN_BITMAP_COUNT);
    const auto desc = bitmap.As<PatternBitmapDesc>();
    EXPECT_EQ(desc.one, 1u);
    EXPECT_EQ(desc.width, 8);
    EXPECT_EQ(desc.height, 8);
    EXPECT_EQ(desc.two, 2u);
    EXPECT_EQ(desc.one2, 1u);
    EXPECT_EQ(desc.one3, 1u);
    // Bottom-up rows become top-down; two bytes of each four are kept.
    const uint16_t rows[8] = {0xEE08, 0xEE07, 0xEE06, 0xEE05, 0xEE04, 0xEE03, 0xEE02, 0xEE01};
    // The last row in the file, 8, comes first. Its bytes 08 EE read as a little-endian word give
    // 0xEE08, and the fillers DD and CC are dropped.
    EXPECT_EQ(std::memcmp(desc.rows, rows, sizeof rows), 0);
    // The id of the bitmap, which the brush must carry so that the host can find the pattern.
    const uint32_t id = bitmap.args[2];
    // Red is the new text colour (not announced), green the background.
    EXPECT_EQ(in.drawn[1], Attr(GAT_BK_COLOR, 0x00FF00));
    EXPECT_EQ(in.drawn[2], Brush({BRUSH_MONO_PATTERN, 0x0000FF, id}));
    // The two colours are treated differently: the text colour from the table replaces the stored
    // one, while the green background goes to the host only and the stored one stays white.
    EXPECT_EQ(in.snap().textColor, 0x0000FFu);
    EXPECT_EQ(in.snap().bkColor, 0xFFFFFFu) << "the stored background is not changed";
}

TEST(PatternBrush, MonochromeWithPaletteColours) {
    EmfBuilder b;
    // Neither colour is in the pattern's table, so the calls below show where the module took them
    // from.
    b.Record(EMR_SETTEXTCOLOR, {0x00AA00});
    b.Record(EMR_SETBKCOLOR, {0x112233});
    Pattern p;
    p.usage = 1;                          // DIB_PAL_COLORS: the table is not read
    p.type = EMR_CREATEDIBPATTERNBRUSHPT; // the bit count decides the path
    PatternRecord(b, 1, p);
    Select(b, 1);
    Instance in(b.Finish());
    // The two colour records send one call each. What follows them comes from the selection.
    const std::vector<Call> drawn = After(in.drawn, 2);
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].routine, SO_CREATE_BITMAP);
    EXPECT_EQ(drawn[1], Attr(GAT_BK_COLOR, 0x112233));
    EXPECT_EQ(drawn[2], Brush({BRUSH_MONO_PATTERN, 0x00AA00, drawn[0].args[2]}));
    EXPECT_EQ(in.snap().textColor, 0x00AA00u);
}

TEST(PatternBrush, EverySelectionMakesANewHostObject) {
    // The same brush is selected twice in a row for both kinds, so a module that kept the host
    // object from the first selection would make too few calls.
    Pattern mono, color;
    color.bitCount = 4; // EMR_CREATEMONOBRUSH with 4 bits: the bitmap path
    color.colors.assign(16, 0);
    EmfBuilder b;
    b.Record(EMR_SETTEXTCOLOR, {0x000080});
    PatternRecord(b, 1, mono);
    PatternRecord(b, 2, color);
    Select(b, 1);
    Select(b, 1);
    Select(b, 2);
    Select(b, 2);
    Instance in(b.Finish());
    const auto bitmaps = emftest::Of(in.drawn, SO_CREATE_BITMAP);
    // Both selections of the monochrome brush make a bitmap and get different ids. The color brush
    // makes none; it goes through embedded objects.
    ASSERT_EQ(bitmaps.size(), 2u);
    EXPECT_NE(bitmaps[0].args[2], bitmaps[1].args[2]);
    const auto begins = emftest::Of(in.drawn, SO_BEGIN_EMBEDDED_OBJECT);
    ASSERT_EQ(begins.size(), 2u);
    const uint32_t n = begins[0].args[0];
    // Embedded objects are numbered by the module one after the other. After two of them the
    // stored number is n + 2, the one the next object will get.
    EXPECT_EQ(begins[1].args[0], n + 1);
    const auto brushes = emftest::Of(in.drawn, SO_EMIT_GRAPHIC_ATTR, GAT_BRUSH);
    // One brush per selection: the first two are monochrome, the last two are bitmap patterns
    // carrying the object numbers.
    ASSERT_EQ(brushes.size(), 4u);
    // The first selection took red from the colour table as the text colour.
    EXPECT_EQ(brushes[2], Brush({BRUSH_BITMAP_PATTERN, 0x0000FF, n}));
    EXPECT_EQ(brushes[3], Brush({BRUSH_BITMAP_PATTERN, 0x0000FF, n + 1}));
    EXPECT_EQ(in.snap().embeddedObjectNumber, n + 2);
    // Begin, source, end for each embedded object, in that order.
    const std::vector<Call> last = After(in.drawn, in.drawn.size() - 4);
    EXPECT_EQ(emftest::Routines(last),
              (std::vector<int>{SO_BEGIN_EMBEDDED_OBJECT, SO_SET_EMBEDDED_SOURCE,
                                SO_END_EMBEDDED_OBJECT, SO_EMIT_GRAPHIC_ATTR}));
    EXPECT_EQ(last[0].code, SOOBJ_PATTERN);
    EXPECT_EQ(last[2].code, SOOBJ_PATTERN);
    EXPECT_EQ(last[2].args[0], n + 1);
}

TEST(PatternBrush, EmbeddedSourceDescriptor) {
    EmfBuilder b;
    // The comment record fills the file up to offset 1000: the file header, 8 bytes of its own
    // header and the padding. A round offset makes the expected numbers easy to follow.
    b.Begin(EMR_GDICOMMENT).Pad(1000 - emftest::kHeaderSize - 8); // the pattern at 1000
    Pattern p;
    p.bitCount = 8;
    p.width = 3;
    // The negative height marks a bitmap stored from the top down. The sign has to survive into
    // the descriptor.
    p.height = -2;
    p.colors = {};                            // cbBmi 40
    p.gap = 20;                               // offBmi 52
    ASSERT_EQ(PatternRecord(b, 1, p), 1000u); // cbBits 32
    Select(b, 1);
    Instance in(b.Finish());
    const auto sources = emftest::Of(in.drawn, SO_SET_EMBEDDED_SOURCE);
    ASSERT_EQ(sources.size(), 1u);
    // Starts from zeros, so the comparison also requires the bytes not set below to be zero.
    std::vector<uint8_t> expected(EMBEDDED_SOURCE_DESC_SIZE, 0);
    // Writes four bytes at a byte offset in the descriptor. The offset must leave room for them,
    // as nothing checks it.
    auto put = [&](size_t off, uint32_t v) { std::memcpy(&expected[off], &v, 4); };
    put(0, 1208);
    put(8, 1);
    put(12, EMBEDDED_FORMAT_DIB);
    put(16, uint32_t(-2));
    put(20, 3);
    put(48, uint32_t(-2));
    put(52, 3);
    put(156, 4);
    // The bitmap's place in the file: 1000 for the record, 32 for the fixed fields and 20 for the
    // gap give 1052. Its length is 40 bytes of header and 32 of rows, 72 in all.
    put(672, 1052);
    put(676, 72);
    EXPECT_EQ(sources[0].payload, expected);
}

TEST(PatternBrush, TextColourRecoloursOnlyAMonochromePattern) {
    Pattern color;
    color.bitCount = 24;
    color.colors = {};
    EmfBuilder b;
    PatternRecord(b, 1, Pattern{});
    PatternRecord(b, 2, color);
    Select(b, 1);
    // The calls of the first selection. The indices below count from here, so they depend on that
    // selection making exactly three.
    const size_t before = 3; // bitmap, background, brush
    b.Record(EMR_SETTEXTCOLOR, {0x00C0FF});
    Select(b, 2);
    b.Record(EMR_SETTEXTCOLOR, {0x0000C0});
    Instance in(b.Finish());
    ASSERT_GE(in.drawn.size(), before + 2);
    const uint32_t id = in.drawn[0].args[2];
    EXPECT_EQ(in.drawn[before], Attr(GAT_TEXT_COLOR, 0x00C0FF));
    // The same bitmap id with the new colour: recolouring sends the brush again but makes no new
    // bitmap.
    EXPECT_EQ(in.drawn[before + 1], Brush({BRUSH_MONO_PATTERN, 0x00C0FF, id}));
    // The last call is the text colour itself, so no brush follows it once the bitmap pattern is
    // selected.
    EXPECT_EQ(in.drawn.back(), Attr(GAT_TEXT_COLOR, 0x0000C0))
        << "a bitmap pattern keeps its colour";
}

// An abort while the host has the monochrome descriptor: the descriptor is
// the instance's, and the close after the abort frees it (the leak checker
// of the sanitizer build watches this).
TEST(PatternBrush, AbortWhileTheDescriptorLivesLeaksNothing) {
    EmfBuilder b;
    Pattern p;
    // The offset replaces the true one, so the module has already begun on the pattern when
    // reading its rows fails.
    p.bitsOffset = 0x7FFFFF00; // rows far past the end of the input
    PatternRecord(b, 1, p);
    Select(b, 1);
    auto r = emftest::RunBytes(b.Finish());
    EXPECT_EQ(r.result.status, Status::Aborted);
    EXPECT_EQ(r.result.abortCode, ABORT_BAD_DATA);
}

// The reference host keeps the pattern objects for drawing pattern fills.
TEST(PatternBrush, HostStoreKeepsBitmapsAndSources) {
    Pattern color;
    color.bitCount = 8;
    color.colors = {};
    EmfBuilder b;
    PatternRecord(b, 1, Pattern{});
    const uint32_t at = PatternRecord(b, 2, color);
    Select(b, 1);
    Select(b, 2);
    const std::vector<uint8_t> bytes = b.Finish();
    emftest::RecordingSink recording;
    emfhost::ObjectStore store;
    // A start value unlike any default, so that finding 40 in the brush proves where the id came
    // from.
    store.nextBitmapId = 40;
    // Both sinks see each call: the recording lets the test look at the brushes, and the store
    // answers the request for a bitmap id and keeps the data.
    emfhost::TeeSink tee{&recording, &store};
    auto file = emfhost::MemoryFile(bytes);
    const emfhost::RunResult r = emfhost::RunFile(*emftest::TheModule(), *file, tee, {});
    ASSERT_EQ(r.status, Status::Ok) << r.Describe();

    const auto brushes = emftest::Of(recording.calls, SO_EMIT_GRAPHIC_ATTR, GAT_BRUSH);
    ASSERT_GE(brushes.size(), 2u);
    // The monochrome brush was selected first and the bitmap pattern last, so they are the last
    // two brush calls. Counting from the end ignores brushes sent when the section starts.
    const BrushAttr mono = brushes[brushes.size() - 2].As<BrushAttr>();
    const BrushAttr bitmap = brushes.back().As<BrushAttr>();
    ASSERT_EQ(mono.style, BRUSH_MONO_PATTERN);
    EXPECT_EQ(mono.hatchOrId, 40u) << "the store's answer reached the module";
    const emfhost::ObjectStore::Bitmap *kept = store.FindBitmap(mono.hatchOrId);
    ASSERT_NE(kept, nullptr);
    // The same first row as in MonochromeWithAnRgbColourTable: the store has the rows after they
    // were turned over.
    EXPECT_EQ(kept->desc.rows[0], 0xEE08);
    ASSERT_EQ(bitmap.style, BRUSH_BITMAP_PATTERN);
    const emfhost::ObjectStore::Source *source = store.FindSource(bitmap.hatchOrId);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->kind, SOOBJ_PATTERN);
    // Without a gap the bitmap begins right behind the 32 bytes of fixed fields. The store keeps
    // where the source lies in the file.
    EXPECT_EQ(source->desc.sourceOffset, at + 32);
    // Only one object was embedded, so the next number must find nothing.
    EXPECT_EQ(store.FindSource(bitmap.hatchOrId + 1), nullptr);
}

} // namespace
