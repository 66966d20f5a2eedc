// The bitmap transfer records: image objects, their description and
// placement, and the pattern rectangles of blits without a bitmap.
#include <gtest/gtest.h>

#include "emfhost/trace_images.h"
#include "test_images_common.h"

using namespace emftest;
using namespace imgtest;
using Status = emfhost::RunResult::Status;

namespace {

// A solid brush, a pen and a raster operation other than the default.
void BrushPenRop(EmfBuilder &b) {
    // The brush and the pen get different colours, 0x123456 and 0x654321, so a test can tell which
    // of them a fill pen took its colour from.
    b.Record(EMR_CREATEBRUSHINDIRECT, {1, BRUSH_SOLID, 0x00123456, 0});
    b.Record(EMR_SELECTOBJECT, {1});
    b.Record(EMR_CREATEPEN, {2, 0, 3, 0, 0x00654321});
    b.Record(EMR_SELECTOBJECT, {2});
    // Neither R2_COPYPEN nor R2_XORPEN, the operations a pattern rectangle sets, so a restore that
    // fails to happen shows up.
    b.Record(EMR_SETROP2, {6});
}

// Reads a payload as a T. A wrong size is reported as a failure and gives a zeroed value, so a
// short payload is not read past its end. It uses EXPECT because ASSERT cannot be used in a
// function that returns a value.
template <class T> T Payload(const std::vector<uint8_t> &bytes) {
    T v{};
    EXPECT_EQ(bytes.size(), sizeof v);
    if (bytes.size() == sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

// A 24-bit bitmap with rows of 100 x 3 = 300 bytes. That is a multiple of 4 already, so the rows
// need no padding and the bits take 24000 bytes.
Dib Dib100x80() {
    Dib d;
    d.width = 100;
    d.height = 80;
    d.cbBits = 300 * 80;
    return d;
}

// ---- records without a bitmap ----------------------------------------------

enum class Draws { Nothing, PatCopy, PatInvert };

// One record type and raster operation without a bitmap, and the call sequence expected of it.
// `name` becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores.
struct NoBitmapCase {
    const char *name;
    uint32_t type;
    uint32_t rop;
    Draws draws;
};

class NoBitmap : public ::testing::TestWithParam<NoBitmapCase> {};

// Runs the record between BrushPenRop and a second SETROP2. The calls in between must be a pattern
// rectangle with its state put back, or nothing at all.
TEST_P(NoBitmap, DrawsThePatternRectangleOrNothing) {
    const NoBitmapCase &c = GetParam();
    Blt t;
    t.type = c.type;
    // AddBlt writes no raster operation for EMR_PLGBLT and EMR_SETDIBITSTODEVICE, so for those two
    // types the value never reaches the file.
    t.rop = c.rop;
    t.xDest = 10;
    t.yDest = 20;
    // A negative width counts by its size: the expected rectangle runs from x = 10 to 10 + 30 =
    // 40, not back to -20. Its y runs from 20 to 20 + 40 = 60.
    t.cxDest = -30;
    t.cyDest = 40;
    // Used by EMR_PLGBLT alone; points[0] stays (0, 0).
    t.points[1] = {30, 0};
    t.points[2] = {0, 40};
    Status status{};
    const std::vector<Call> calls = CallsOfRecord(
        BrushPenRop,
        [&](EmfBuilder &b) {
            const uint32_t at = AddBlt(b, t);
            // The blits without a bitmap end behind cbBitsSrc (BITBLT) or
            // cySrc: nothing of a bitmap header is there to read.
            if (c.type == EMR_BITBLT) {
                // Type and size take 8 bytes, bounds and destination 32, the raster operation 4,
                // the source origin 8, the transform 24, colour and usage 8, and the four bitmap
                // fields 16: 100 in all.
                EXPECT_EQ(b.Offset() - at, 100u);
            }
            b.Record(EMR_SETROP2, {9}); // the conversion goes on behind it
        },
        &status);
    EXPECT_EQ(status, Status::Ok);
    // back() and end() - 1 below need at least one call.
    ASSERT_FALSE(calls.empty());
    const Call last = calls.back(); // the SETROP2 behind
    EXPECT_EQ(last.code, GAT_ROP2);
    const std::vector<Call> own(calls.begin(), calls.end() - 1);

    const EmfRect rect = {10, 20, 40, 60};
    // The state the record has to leave behind, taken from a run of the setup alone.
    const auto rop2 = Payload<uint32_t>(LastAttr(BrushPenRop, GAT_ROP2));
    const auto brush = Payload<BrushAttr>(LastAttr(BrushPenRop, GAT_BRUSH));
    const std::vector<uint8_t> pen = LastAttr(BrushPenRop, GAT_PEN);
    switch (c.draws) {
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    case Draws::Nothing: EXPECT_TRUE(own.empty()) << own.front(); break;
    // An inverted pattern needs the raster operation alone: XOR is set, the rectangle drawn and
    // the earlier operation restored. No pen is sent, unlike for a pattern copy.
    case Draws::PatInvert:
        ASSERT_EQ(own.size(), 3u);
        EXPECT_EQ(own[0].code, GAT_ROP2);
        EXPECT_EQ(own[0].As<uint32_t>(), R2_XORPEN);
        EXPECT_EQ(own[1].routine, SO_EMIT_GRAPHIC);
        EXPECT_EQ(own[1].code, GOP_RECTANGLE);
        EXPECT_EQ(std::memcmp(own[1].payload.data(), &rect, 16), 0);
        EXPECT_EQ(own[2].code, GAT_ROP2);
        EXPECT_EQ(own[2].As<uint32_t>(), rop2);
        break;
    // A pattern copy changes two settings and restores them in reverse order: operation, pen,
    // rectangle, pen, operation.
    case Draws::PatCopy: {
        ASSERT_EQ(own.size(), 5u);
        EXPECT_EQ(own[0].code, GAT_ROP2);
        EXPECT_EQ(own[0].As<uint32_t>(), R2_COPYPEN);
        EXPECT_EQ(own[1].code, GAT_PEN);
        // The outline is drawn one unit wide in the brush's colour, so it does not stand out from
        // the filled area in the selected pen's colour.
        const PenAttr fill = own[1].As<PenAttr>();
        EXPECT_EQ(fill.style, 0u);
        EXPECT_EQ(fill.widthX, 1);
        EXPECT_EQ(fill.widthY, 1);
        EXPECT_EQ(fill.color, brush.color);
        // Fixes the actual value, since two zeroed colours would also have passed the comparison
        // above.
        EXPECT_EQ(brush.color, 0x123456u);
        EXPECT_EQ(own[2].code, GOP_RECTANGLE);
        EXPECT_EQ(std::memcmp(own[2].payload.data(), &rect, 16), 0);
        EXPECT_EQ(own[3].code, GAT_PEN);
        EXPECT_EQ(own[3].payload, pen) << "the current pen again";
        EXPECT_EQ(own[4].code, GAT_ROP2);
        EXPECT_EQ(own[4].As<uint32_t>(), rop2);
        break;
    }
    }
}

// A missing bitmap leads to a rectangle for BITBLT, STRETCHBLT and ALPHABLEND, and there only with
// a pattern operation: the SRCCOPY case draws nothing. The other four types stay silent even with
// ROP_PATCOPY.
INSTANTIATE_TEST_SUITE_P(
    Images, NoBitmap,
    ::testing::Values(
        NoBitmapCase{"BitBltPatCopy", EMR_BITBLT, ROP_PATCOPY, Draws::PatCopy},
        NoBitmapCase{"BitBltPatInvert", EMR_BITBLT, ROP_PATINVERT, Draws::PatInvert},
        NoBitmapCase{"BitBltSrcCopy", EMR_BITBLT, ROP_SRCCOPY, Draws::Nothing},
        NoBitmapCase{"StretchBltPatCopy", EMR_STRETCHBLT, ROP_PATCOPY, Draws::PatCopy},
        NoBitmapCase{"AlphaBlendPatInvert", EMR_ALPHABLEND, ROP_PATINVERT, Draws::PatInvert},
        NoBitmapCase{"MaskBltPatCopy", EMR_MASKBLT, ROP_PATCOPY, Draws::Nothing},
        NoBitmapCase{"PlgBlt", EMR_PLGBLT, ROP_PATCOPY, Draws::Nothing},
        NoBitmapCase{"SetDiBitsToDevice", EMR_SETDIBITSTODEVICE, ROP_PATCOPY, Draws::Nothing},
        NoBitmapCase{"StretchDiBitsPatCopy", EMR_STRETCHDIBITS, ROP_PATCOPY, Draws::Nothing}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- image objects -----------------------------------------------------------

TEST(ImageObject, CallOrderDescriptionAndPlacement) {
    // The eight geometry values all differ, so two fields swapped on the way to the host cannot
    // cancel out.
    Blt t;
    t.type = EMR_STRETCHBLT;
    t.xDest = 7;
    t.yDest = -8;
    t.cxDest = 200;
    t.cyDest = -160;
    t.xSrc = 10;
    t.ySrc = 5;
    t.cxSrc = 50;
    t.cySrc = 40;
    t.dib = Dib100x80();
    // Set when CallsOfRecord runs the second lambda, which it does once, and needed below because
    // the host is given file offsets.
    uint32_t at = 0;
    const std::vector<Call> calls =
        CallsOfRecord([](EmfBuilder &) {}, [&](EmfBuilder &b) { at = AddBlt(b, t); });
    const std::vector<int> expected = {SO_BEGIN_EMBEDDED_OBJECT, SO_INIT_IMAGE_EXTRA,
                                       SO_PUT_SPECIAL_REF,       SO_END_SPECIAL_REF,
                                       SO_SET_EMBEDDED_IMAGE,    SO_END_EMBEDDED_OBJECT,
                                       SO_PLACE_EMBEDDED_OBJECT};
    // Stops the test here if the sequence differs, as the checks below index the calls by
    // position.
    ASSERT_EQ(Routines(calls), expected);
    EXPECT_EQ(calls[0].code, SOOBJ_IMAGE);
    EXPECT_EQ(calls[0].args, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(calls[1].code, 1u) << "extra pointer given";
    EXPECT_EQ(calls[2].code, SOSPECIAL_DIB);
    // 84 is where a stretch record keeps offBmiSrc, the value OffBmiField gives for this type. The
    // second argument thus points at the bitmap fields inside the record, not at the bitmap
    // itself.
    EXPECT_EQ(calls[2].args, (std::vector<uint32_t>{at, at + 84}));
    EXPECT_EQ(calls[5].code, SOOBJ_IMAGE);
    // The begin, end and place calls must all carry the same object number, 0 for the first object
    // of a file.
    EXPECT_EQ(calls[5].args, std::vector<uint32_t>{0});
    EXPECT_EQ(calls[6].args, std::vector<uint32_t>{0});

    const ImageInfo info = calls[4].As<ImageInfo>();
    // Starts zeroed and receives the non-zero fields, so the comparison of the whole struct also
    // catches a value in a field that is not named here.
    ImageInfo want = {};
    want.size = 196;
    want.one = 1;
    want.format = EMBEDDED_FORMAT_DIB;
    want.height = 80;
    want.width = 100;
    // The crop is the amount cut off each side, not a rectangle. Left and top are the source
    // origin, 10 and 5; right is 100 - 10 - 50 = 40 and bottom 80 - 5 - 40 = 35.
    want.cropTop = 5;
    want.cropLeft = 10;
    want.cropBottom = 35;
    want.cropRight = 40;
    // A stretch keeps its destination's signs: the upward destination
    // mirrors the picture against the downward window.
    want.destHeight = -160;
    want.destWidth = 200;
    want.flags = IMAGE_FLIP_VERTICAL;
    want.one2 = want.one3 = want.one4 = want.one5 = 1;
    want.two = 2;
    want.extraEnd = -1;
    EXPECT_EQ(std::memcmp(&info, &want, sizeof want), 0) << "every other field is 0";

    const ImagePlacement place = calls[6].As<ImagePlacement>();
    ImagePlacement wantPlace = {};
    wantPlace.one = 1;
    wantPlace.two = 2;
    wantPlace.x = 7;
    wantPlace.y = -8;
    wantPlace.one2 = 1;
    // The placement repeats the signed size of the image information, so the two must change
    // together.
    wantPlace.w = 200;
    wantPlace.h = -160;
    wantPlace.one3 = 1;
    EXPECT_EQ(std::memcmp(&place, &wantPlace, sizeof wantPlace), 0);

    // The trace's reading of the two records: named fields, no stray bytes.
    std::string line;
    // Both helpers append to one string, so a single comparison covers the two records and the
    // order of their parts.
    emfhost::trace::AppendImageInfo(line, calls[4].payload.data());
    emfhost::trace::AppendImagePlacement(line, calls[6].payload.data());
    EXPECT_EQ(line, " bitmap=100x80 dest=200x-160 crop(top=5 left=10 bottom=35 right=40) flipV"
                    " at=(7,-8) size=200x-160");
}

// Destination, crop and bitmap size per type.
struct PlacementCase {
    const char *name;
    Blt blt;
    EmfRect dest; // x, y, w, h
    EmfRect crop; // top, left, bottom, right
    uint32_t width, height;
};

// Builds a record of the given type around the 100 x 80 bitmap. The bitmap is in place before `f`
// runs, so a case may alter it, and what a case leaves out stays 0, which is why several expect a
// destination of zeros.
Blt Make(uint32_t type, std::function<void(Blt &)> f) {
    Blt t;
    t.type = type;
    t.dib = Dib100x80();
    f(t);
    return t;
}

class Placement : public ::testing::TestWithParam<PlacementCase> {};

// Adds the record to an empty setup and compares its geometry alone; the order of the calls and
// the remaining fields are covered by CallOrderDescriptionAndPlacement.
TEST_P(Placement, DestinationCropAndSize) {
    const PlacementCase &c = GetParam();
    const std::vector<Call> calls =
        CallsOfRecord([](EmfBuilder &) {}, [&](EmfBuilder &b) { AddBlt(b, c.blt); });
    const std::vector<Call> infos = Of(calls, SO_SET_EMBEDDED_IMAGE);
    const std::vector<Call> places = Of(calls, SO_PLACE_EMBEDDED_OBJECT);
    ASSERT_EQ(infos.size(), 1u);
    ASSERT_EQ(places.size(), 1u);
    const ImageInfo info = infos[0].As<ImageInfo>();
    const ImagePlacement place = places[0].As<ImagePlacement>();
    // EmfRect serves as a plain group of four numbers here: right and bottom hold the width and
    // height, not coordinates.
    EXPECT_EQ((std::vector<int32_t>{place.x, place.y, place.w, place.h}),
              (std::vector<int32_t>{c.dest.left, c.dest.top, c.dest.right, c.dest.bottom}));
    // The destination size is sent twice, with the image and with its placement, and both must
    // agree.
    EXPECT_EQ(info.destWidth, c.dest.right);
    EXPECT_EQ(info.destHeight, c.dest.bottom);
    // For the crop the same four members stand for top, left, bottom and right, in that order.
    EXPECT_EQ((std::vector<int32_t>{info.cropTop, info.cropLeft, info.cropBottom, info.cropRight}),
              (std::vector<int32_t>{c.crop.left, c.crop.top, c.crop.right, c.crop.bottom}));
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Images, Placement,
    ::testing::Values(PlacementCase{"BitBltHasNoCrop",
                                    Make(EMR_BITBLT,
                                         [](Blt &t) {
                                             t.xDest = 1;
                                             t.yDest = 2;
                                             // The sign is dropped: a blit of -30 is placed 30
                                             // wide at the same x.
                                             t.cxDest = -30;
                                             t.cyDest = 40;
                                             // A BITBLT record has no source size, so an origin
                                             // alone must not lead to a crop.
                                             t.xSrc = 10;
                                             t.ySrc = 5;
                                         }),
                                    {1, 2, 30, 40},
                                    {0, 0, 0, 0},
                                    100,
                                    80},
                      PlacementCase{"StretchBltCrop",
                                    Make(EMR_STRETCHBLT,
                                         [](Blt &t) {
                                             t.cxDest = 60;
                                             t.cyDest = 50;
                                             t.xSrc = 10;
                                             t.ySrc = 5;
                                             t.cxSrc = 50;
                                             t.cySrc = 40;
                                         }),
                                    {0, 0, 60, 50},
                                    {5, 10, 35, 40},
                                    100,
                                    80},
                      PlacementCase{"StretchBltCropSizesAbsolute",
                                    Make(EMR_STRETCHBLT,
                                         [](Blt &t) {
                                             t.xSrc = 10;
                                             t.ySrc = 5;
                                             // Source sizes count by their absolute value. With
                                             // the sign kept, the right crop would be 100 - 10 +
                                             // 50 = 140 instead of 40.
                                             t.cxSrc = -50;
                                             t.cySrc = -40;
                                         }),
                                    {0, 0, 0, 0},
                                    {5, 10, 35, 40},
                                    100,
                                    80},
                      PlacementCase{"StretchBltEmptyCrop",
                                    Make(EMR_STRETCHBLT,
                                         [](Blt &t) {
                                             t.xSrc = 10;
                                             t.ySrc = 5;
                                             // An empty source width cancels the whole crop,
                                             // including the origin and the vertical part, which
                                             // would be valid by itself.
                                             t.cxSrc = 0;
                                             t.cySrc = 40;
                                         }),
                                    {0, 0, 0, 0},
                                    {0, 0, 0, 0},
                                    100,
                                    80},
                      PlacementCase{
                          "AlphaBlendLikeStretchBlt",
                          Make(EMR_ALPHABLEND,
                               [](Blt &t) {
                                   t.rop =
                                       0x01FF0000; // AC_SRC_OVER, constant alpha 255, AC_SRC_ALPHA
                                   // Placed 60 wide: an alpha blend loses the sign of its
                                   // destination. Its crop is worked out as for a stretch.
                                   t.cxDest = -60;
                                   t.cyDest = 50;
                                   t.xSrc = 10;
                                   t.ySrc = 5;
                                   t.cxSrc = 50;
                                   t.cySrc = 40;
                               }),
                          {0, 0, 60, 50},
                          {5, 10, 35, 40},
                          100,
                          80},
                      PlacementCase{"MaskBltHasNoCrop",
                                    Make(EMR_MASKBLT,
                                         [](Blt &t) {
                                             t.xDest = 3;
                                             t.yDest = 4;
                                             t.cxDest = 60;
                                             // The sign is dropped here as well, and the source
                                             // origin below has no effect, as with BITBLT.
                                             t.cyDest = -50;
                                             t.xSrc = 10;
                                             t.ySrc = 5;
                                         }),
                                    {3, 4, 60, 50},
                                    {0, 0, 0, 0},
                                    100,
                                    80},
                      PlacementCase{"PlgBltSpansItsPoints",
                                    Make(EMR_PLGBLT,
                                         [](Blt &t) {
                                             // The size is the span of the three points: x from 0
                                             // to 110 gives 110, y from 20 to 80 gives 60. The
                                             // origin is the first point, (10, 20), even though
                                             // another point lies further left. The implied fourth
                                             // corner (100, 90) does not count, or the height
                                             // would be 70.
                                             t.points[0] = {10, 20};
                                             t.points[1] = {110, 30};
                                             t.points[2] = {0, 80};
                                             t.xSrc = 1;
                                             t.ySrc = 2;
                                             // The crop follows the stretch rule: right is 100 - 1
                                             // - 50 = 49 and bottom 80 - 2 - 40 = 38.
                                             t.cxSrc = 50;
                                             t.cySrc = 40;
                                         }),
                                    {10, 20, 110, 60},
                                    {2, 1, 38, 49},
                                    100,
                                    80},
                      PlacementCase{"SetDiBitsToDeviceAtSourceSize",
                                    Make(EMR_SETDIBITSTODEVICE,
                                         [](Blt &t) {
                                             t.xDest = 5;
                                             t.yDest = 6;
                                             t.xSrc = 10;
                                             t.ySrc = 20;
                                             // The record has no destination size, so the source
                                             // size, 40 x 30, is used for the placement as well as
                                             // for the crop.
                                             t.cxSrc = 40;
                                             t.cySrc = 30;
                                             t.cScans = 80;
                                         }),
                                    {5, 6, 40, 30},
                                    {20, 10, 30, 50},
                                    100,
                                    80},
                      PlacementCase{"SetDiBitsToDeviceNegativeSource",
                                    Make(EMR_SETDIBITSTODEVICE,
                                         [](Blt &t) {
                                             t.cxSrc = 100;
                                             // The negative height is placed as 80 and covers all
                                             // 80 rows, so nothing is cropped.
                                             t.cySrc = -80;
                                         }),
                                    {0, 0, 100, 80},
                                    {0, 0, 0, 0},
                                    100,
                                    80},
                      PlacementCase{"StretchDiBitsSignedDestination",
                                    Make(EMR_STRETCHDIBITS,
                                         [](Blt &t) {
                                             t.xDest = -5;
                                             t.yDest = 9;
                                             // This type keeps the sign of its destination, as
                                             // STRETCHBLT does. The source is the full bitmap,
                                             // hence no crop.
                                             t.cxDest = -200;
                                             t.cyDest = 150;
                                             t.cxSrc = 100;
                                             t.cySrc = 80;
                                         }),
                                    {-5, 9, -200, 150},
                                    {0, 0, 0, 0},
                                    100,
                                    80},
                      PlacementCase{"TopDownBitmap",
                                    Make(EMR_STRETCHDIBITS,
                                         [](Blt &t) {
                                             // A negative height marks a bitmap stored from the
                                             // top row down. The host must get the positive sizes
                                             // 100 and 80, and the same holds for the negative
                                             // width.
                                             t.dib->height = -80;
                                             t.dib->width = -100;
                                             t.cxDest = 10;
                                             t.cyDest = 10;
                                         }),
                                    {0, 0, 10, 10},
                                    {0, 0, 0, 0},
                                    100,
                                    80}),
    [](const auto &info) { return std::string(info.param.name); });

// Flip flags: the destination's sign against the window extent's.
struct FlipCase {
    const char *name;
    EmfPoint windowExt; // {0, 0}: the extent the stream starts with
    int32_t cxDest, cyDest;
    uint32_t flags;
};

class Flip : public ::testing::TestWithParam<FlipCase> {};

// Sends one stretched bitmap per case and checks the flags as a whole, so an unexpected extra flag
// fails too.
TEST_P(Flip, AgainstWindowExtent) {
    const FlipCase &c = GetParam();
    auto setup = [&](EmfBuilder &b) {
        // An x extent of 0 stands for no setup at all, so a case cannot test a window that is 0
        // wide.
        if (c.windowExt.x == 0) return;
        // GDI ignores window extents in the fixed mapping modes, so the mode has to be set before
        // the extent.
        b.Record(EMR_SETMAPMODE, {MM_ANISOTROPIC});
        // Negative extents travel as their two's complement: -1000 is written as 0xFFFFFC18.
        b.Record(EMR_SETWINDOWEXTEX, {uint32_t(c.windowExt.x), uint32_t(c.windowExt.y)});
    };
    Blt t;
    t.type = EMR_STRETCHDIBITS;
    t.cxDest = c.cxDest;
    t.cyDest = c.cyDest;
    t.dib = Dib();
    const std::vector<Call> infos =
        Of(CallsOfRecord(setup, [&](EmfBuilder &b) { AddBlt(b, t); }), SO_SET_EMBEDDED_IMAGE);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].As<ImageInfo>().flags, c.flags);
}

// An axis is flipped when destination and window extent have opposite signs: -50 against 1000
// flips, -50 against -1000 does not. A height of 0 has no direction and sets no flag even against
// -1000. The last case shows that the starting extent counts as positive on both axes.
INSTANTIATE_TEST_SUITE_P(
    Images, Flip,
    ::testing::Values(
        FlipCase{"NegativeHeightPositiveWindow", {1000, 1000}, 100, -50, IMAGE_FLIP_VERTICAL},
        FlipCase{"BothNegative", {1000, -1000}, 100, -50, 0},
        FlipCase{"NegativeWindowWidth", {-1000, 1000}, 100, 50, IMAGE_FLIP_HORIZONTAL},
        FlipCase{"BothAxes", {-1000, -1000}, 100, 50, IMAGE_FLIP_HORIZONTAL | IMAGE_FLIP_VERTICAL},
        FlipCase{"ZeroHeightNoFlag", {1000, -1000}, 100, 0, 0},
        FlipCase{"StartingExtent", {0, 0}, -100, -50, IMAGE_FLIP_HORIZONTAL | IMAGE_FLIP_VERTICAL}),
    [](const auto &info) { return std::string(info.param.name); });

// Images and bitmap-pattern brushes number their objects from one counter.
TEST(ImageObject, NumbersSharedWithPatternBrushes) {
    Blt t;
    t.type = EMR_BITBLT;
    t.dib = Dib();
    EmfBuilder b;
    AddBlt(b, t);
    Dib pattern;
    // Rows of 8 pixels take 24 bytes, so the bits are 24 x 8 = 192 bytes.
    pattern.width = pattern.height = 8;
    pattern.cbBits = 24 * 8;
    // The record's 8 leading bytes and these six fields make 32, which is the offset of the
    // BITMAPINFO. Its 40 bytes put the bits at 72. The first field, 3, is the object number that
    // is selected below.
    b.Begin(EMR_CREATEDIBPATTERNBRUSHPT)
        .U32(3)
        .U32(0)
        .U32(32)
        .U32(40)
        .U32(72)
        .U32(pattern.cbBits)
        .Bytes(InfoBytes(pattern))
        .Bytes(BitsBytes(pattern))
        .End();
    // The brush is both created and selected between the two blits, so its object has to take the
    // number between theirs.
    b.Record(EMR_SELECTOBJECT, {3});
    AddBlt(b, t);
    const Recording run = RunBytes(b.Finish());
    ASSERT_EQ(run.result.status, Status::Ok) << run.result.Describe();
    std::vector<std::pair<uint32_t, uint32_t>> begun;
    for (const Call &c : Of(run.ReadCalls(), SO_BEGIN_EMBEDDED_OBJECT))
        begun.emplace_back(c.code, c.args.at(0));
    EXPECT_EQ(begun, (std::vector<std::pair<uint32_t, uint32_t>>{
                         {SOOBJ_IMAGE, 0}, {SOOBJ_PATTERN, 1}, {SOOBJ_IMAGE, 2}}));
    // The pattern is begun like an image but not placed, so number 1 is absent from this list.
    std::vector<uint32_t> placed;
    for (const Call &c : Of(run.ReadCalls(), SO_PLACE_EMBEDDED_OBJECT))
        placed.push_back(c.args[0]);
    EXPECT_EQ(placed, (std::vector<uint32_t>{0, 2}));
}

// A record that says it has a bitmap but ends before the bitmap's header
// is malformed: nothing of an image reaches the host.
TEST(ImageObject, BitmapHeaderOutsideTheRecordIsBadData) {
    EmfBuilder b;
    Blt t;
    const uint32_t at = AddBlt(b, t); // 100 bytes, no bitmap
    // offBmiSrc is at 84 in this type, so the size behind it is at 88. Just this field is changed:
    // the offset stays 0, and no header bytes follow the 100 bytes of fields.
    b.Patch32(at + 88, 40);           // cbBmiSrc
    const Recording run = RunBytes(b.Finish());
    EXPECT_EQ(run.result.status, Status::Aborted);
    EXPECT_EQ(run.result.abortCode, ABORT_BAD_DATA);
    // Counted over the whole run, as the blit is the one record added to the file.
    EXPECT_EQ(Count(run.calls, SO_BEGIN_EMBEDDED_OBJECT), 0u);
}

} // namespace
