// EMR_GRADIENTFILL: rectangle gradients as two-stop gradient definitions
// and a gradient-brush rectangle, triangles as solid polygons, the brush
// restored at the end.
#include <gtest/gtest.h>

#include "emfhost/trace_images.h"
#include "test_images_common.h"

using namespace emftest;
using namespace imgtest;
using Status = emfhost::RunResult::Status;

namespace {

// One vertex as AddGradient writes it: two signed 32-bit coordinates and four 16-bit channels, 16
// bytes in all. The colour sits in the high byte of a channel, so full red is 0xFF00.
struct Vertex {
    int32_t x, y;
    uint16_t red, green, blue, alpha;
};

// entries: 2 indices per rectangle, 3 per triangle.  nTri is the number of
// entries unless given.
void AddGradient(EmfBuilder &b, uint32_t mode, const std::vector<Vertex> &vertices,
                 const std::vector<uint32_t> &indices, std::optional<uint32_t> nVer = {},
                 std::optional<uint32_t> nTri = {}) {
    // A mode other than the triangle one counts in pairs, and so does the unknown mode 3 of
    // SilentCases. The division below drops a remainder: six indices are 2 triangles or 3
    // rectangles.
    const uint32_t per = mode == GRADIENT_FILL_TRIANGLE ? 3 : 2;
    RecordWriter w = b.Begin(EMR_GRADIENTFILL);
    // nVer and nTri change just the counts in the record's header, not the arrays written behind
    // them. That is how a test makes a record whose counts disagree with its size.
    w.Rect(0, 0, 100, 100)
        .U32(nVer.value_or(uint32_t(vertices.size())))
        .U32(nTri.value_or(uint32_t(indices.size() / per)))
        .U32(mode);
    for (const Vertex &v : vertices)
        w.I32(v.x).I32(v.y).U16(v.red).U16(v.green).U16(v.blue).U16(v.alpha);
    // Indices go out unchecked, so a test can name a vertex that does not exist.
    for (uint32_t i : indices)
        w.U32(i);
    w.End();
}

// Creates a solid brush as object 1 and selects it. As a setup it gives the run a GAT_BRUSH
// payload that LastAttr can find, which the tests compare with the brush sent at the end of a
// gradient.
void Brush(EmfBuilder &b) {
    b.Record(EMR_CREATEBRUSHINDIRECT, {1, BRUSH_SOLID, 0x00334455, 0});
    b.Record(EMR_SELECTOBJECT, {1});
}

// `calls` is cut down to the gradient record, while `sink` and `result` belong to the whole run,
// setup included. RunGradient fills it through a reference because a function that uses ASSERT
// must return void.
struct GradientRun {
    std::vector<Call> calls; // of the gradient record, without breaks
    CapturingSink sink;
    emfhost::RunResult result;
};

// Runs `setup` then `record`, and keeps the calls `record` added.
void RunGradient(GradientRun &run, const std::function<void(EmfBuilder &)> &setup,
                 const std::function<void(EmfBuilder &)> &record) {
    // Both files get the same setup and `full` gets the record as well, so the number of calls
    // from `base` tells where the record's own calls begin. Unlike CallsOfRecord, this compares
    // the number of earlier calls and not their content.
    EmfBuilder base, full;
    setup(base);
    setup(full);
    record(full);
    const size_t before = Without(RunBytes(base.Finish()).calls, SO_SIGNAL_BREAK).size();
    // The full file goes through RunFile directly, because the CapturingSink has to receive the
    // calls: it copies the two blocks that PutTaggedRecords gets as pointers.
    std::unique_ptr<emfhost::FileObject> file = emfhost::MemoryFile(full.Finish());
    run.result = emfhost::RunFile(*TheModule(), *file, run.sink, {});
    const std::vector<Call> all = Without(run.sink.calls, SO_SIGNAL_BREAK);
    // Keeps the iterator below from passing the end. A failure leaves this function but not the
    // calling test, which then goes on with empty calls.
    ASSERT_GE(all.size(), before);
    run.calls.assign(all.begin() + std::ptrdiff_t(before), all.end());
}

// The raw bytes of an object, for comparison with a payload. Padding would be compared too, so the
// objects passed in are fully initialised.
std::vector<uint8_t> Bytes(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    return {b, b + n};
}

struct RectCase {
    uint32_t mode;
    int32_t angle;
};

class RectangleGradient : public ::testing::TestWithParam<RectCase> {};

// One rectangle from red at (0, 0) to blue at (100, 50), with a brush selected before it. The
// seven calls are checked in order: definition, two stops, end, gradient brush, rectangle, earlier
// brush.
TEST_P(RectangleGradient, DefinitionThenGradientRectangleThenBrush) {
    const RectCase c = GetParam();
    GradientRun run;
    RunGradient(run, Brush, [&](EmfBuilder &b) {
        AddGradient(b, c.mode, {{0, 0, 0xFF00, 0, 0, 0}, {100, 50, 0, 0, 0xFF00, 0}}, {0, 1});
    });
    ASSERT_EQ(run.result.status, Status::Ok) << run.result.Describe();
    const std::vector<Call> &k = run.calls;
    const std::vector<int> routines = {
        SO_PUT_TAGGED_RECORDS, SO_PUT_TAGGED_VALUES, SO_PUT_TAGGED_VALUES, SO_PUT_TAGGED_VALUES,
        SO_EMIT_GRAPHIC_ATTR,  SO_EMIT_GRAPHIC,      SO_EMIT_GRAPHIC_ATTR};
    ASSERT_EQ(Routines(k), routines);

    EXPECT_EQ(k[0].code, SOTAG_GRADIENT_BEGIN);
    // The sink saw the whole run, so one entry also shows that the setup defined no gradient and
    // that index 0 belongs to this record.
    ASSERT_EQ(run.sink.taggedFirst.size(), 1u);
    // Zeroed first, then given its two non-zero fields, so the byte comparisons also demand 0
    // everywhere else. The first block must equal the one embedded in the second.
    GradientDescriptor d = {};
    d.marker = -1;
    d.block.angle = c.angle;
    EXPECT_EQ(run.sink.taggedFirst[0], Bytes(&d.block, sizeof d.block));
    EXPECT_EQ(run.sink.taggedSecond[0], Bytes(&d, sizeof d));
    std::string line;
    emfhost::trace::AppendGradientBegin(line, run.sink.taggedFirst[0].data(),
                                        run.sink.taggedSecond[0].data());
    emfhost::trace::GradientBrush(line, 16, k[4].payload.data());
    EXPECT_EQ(line, " angle=" + std::to_string(c.angle) + " style=6 color=0x000000");

    auto values = [](const Call &v) {
        return std::vector<uint32_t>{v.code, v.args[0], v.args[1], v.args[2]};
    };
    // Stops run from 0 to 100 and hold red in the lowest byte: a red channel of 0xFF00 becomes
    // 0x0000FF, a blue one 0xFF0000.
    EXPECT_EQ(values(k[1]), (std::vector<uint32_t>{SOTAG_GRADIENT_STOP, 0, 0x0000FF, 0}));
    EXPECT_EQ(values(k[2]), (std::vector<uint32_t>{SOTAG_GRADIENT_STOP, 100, 0xFF0000, 0}));
    EXPECT_EQ(values(k[3]), (std::vector<uint32_t>{SOTAG_GRADIENT_END, 0, 0, 0}));

    const GradientBrushAttr brush = {BRUSH_GRADIENT, 0, -1, 0};
    EXPECT_EQ(k[4].code, GAT_BRUSH);
    EXPECT_EQ(k[4].payload, Bytes(&brush, sizeof brush));
    const EmfRect rect = {0, 0, 100, 50};
    EXPECT_EQ(k[5].code, GOP_RECTANGLE);
    EXPECT_EQ(k[5].payload, Bytes(&rect, sizeof rect));
    EXPECT_EQ(k[6].code, GAT_BRUSH);
    EXPECT_EQ(k[6].payload, LastAttr(Brush, GAT_BRUSH)) << "the current brush again";
    // LastAttr returns an empty vector when it finds no brush, so the size check keeps two empty
    // payloads from passing as equal.
    EXPECT_EQ(k[6].payload.size(), sizeof(BrushAttr));
}

INSTANTIATE_TEST_SUITE_P(Images, RectangleGradient,
                         ::testing::Values(RectCase{GRADIENT_FILL_RECT_H, GRADIENT_ANGLE_RECT_H},
                                           RectCase{GRADIENT_FILL_RECT_V, GRADIENT_ANGLE_RECT_V}));

TEST(Gradient, ColourIsTheHighByteOfEachChannel) {
    GradientRun run;
    RunGradient(
        run, [](EmfBuilder &) {},
        [&](EmfBuilder &b) {
            AddGradient(b, GRADIENT_FILL_RECT_H,
                        {{0, 0, 0x12FF, 0x00FF, 0xAB00, 0xFFFF}, {1, 1, 0, 0, 0, 0}}, {0, 1});
        });
    const std::vector<Call> stops = Of(run.calls, SO_PUT_TAGGED_VALUES, SOTAG_GRADIENT_STOP);
    ASSERT_EQ(stops.size(), 2u);
    // Red 0x12FF gives 0x12, green 0x00FF gives 0 and blue 0xAB00 gives 0xAB. The low bytes of
    // 0xFF would expose rounding, and the alpha of 0xFFFF must leave no trace in the colour.
    EXPECT_EQ(stops[0].args[1], 0xAB0012u);
}

TEST(Gradient, TriangleIsASolidPolygonInItsFirstVertexColour) {
    GradientRun run;
    RunGradient(run, Brush, [&](EmfBuilder &b) {
        AddGradient(
            b, GRADIENT_FILL_TRIANGLE,
            {{0, 0, 0xFF00, 0, 0, 0}, {100, 0, 0, 0xFF00, 0, 0}, {50, -80, 0, 0, 0xFF00, 0}},
            {0, 1, 2});
    });
    ASSERT_EQ(run.result.status, Status::Ok) << run.result.Describe();
    const std::vector<Call> &k = run.calls;
    ASSERT_EQ(Routines(k), (std::vector<int>{SO_EMIT_GRAPHIC_ATTR, SO_EMIT_GRAPHIC, SO_EMIT_GRAPHIC,
                                             SO_EMIT_GRAPHIC, SO_EMIT_GRAPHIC_ATTR}));
    // The vertices are red, green and blue, so a mean or another vertex's colour would not match.
    // The solid fill is sent in the GradientBrushAttr form too, with -1 in its third field.
    const GradientBrushAttr red = {BRUSH_SOLID, 0x0000FF, -1, 0};
    EXPECT_EQ(k[0].code, GAT_BRUSH);
    EXPECT_EQ(k[0].payload, Bytes(&red, sizeof red));
    EXPECT_EQ(k[1].code, GOP_POLY_BEGIN);
    const PolyBeginPayload begin = k[1].As<PolyBeginPayload>();
    EXPECT_EQ(begin.kind, 2u);
    EXPECT_EQ(begin.count, 3u);
    EXPECT_EQ(k[2].code, GOP_POLY_POINTS);
    const std::vector<EmfPoint> pts = k[2].AsArray<EmfPoint>();
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ((std::vector<int32_t>{pts[0].x, pts[0].y, pts[1].x, pts[1].y, pts[2].x, pts[2].y}),
              (std::vector<int32_t>{0, 0, 100, 0, 50, -80}));
    EXPECT_EQ(k[3].code, GOP_POLY_END);
    EXPECT_TRUE(k[3].payload.empty());
    EXPECT_EQ(k[4].payload, LastAttr(Brush, GAT_BRUSH));
}

TEST(Gradient, EntriesNamingMissingVerticesAreSkipped) {
    const std::vector<Vertex> v = {{1, 2, 0, 0, 0, 0}, {30, 40, 0, 0, 0, 0}, {5, 6, 0, 0, 0, 0}};
    {
        GradientRun run;
        RunGradient(
            run, [](EmfBuilder &) {},
            [&](EmfBuilder &b) {
                // The first pair names vertex 5 of two and is dropped. The second, {1, 0}, runs
                // from (30, 40) back to (1, 2), and the rectangle must keep that order.
                AddGradient(b, GRADIENT_FILL_RECT_V, {v[0], v[1]}, {0, 5, 1, 0});
            });
        const std::vector<Call> rects = Of(run.calls, SO_EMIT_GRAPHIC, GOP_RECTANGLE);
        ASSERT_EQ(rects.size(), 1u);
        const EmfRect want = {30, 40, 1, 2}; // corners as stored
        EXPECT_EQ(rects[0].payload, Bytes(&want, sizeof want));
        // The dropped pair must not leave a gradient definition behind either.
        EXPECT_EQ(Count(run.calls, SO_PUT_TAGGED_RECORDS), 1u);
    }
    {
        GradientRun run;
        RunGradient(
            run, [](EmfBuilder &) {},
            [&](EmfBuilder &b) {
                // Index 3 is one past the last of three vertices, the nearest miss there is. The
                // triangle {2, 1, 0} behind it is still drawn, starting at vertex 2 with x = 5.
                AddGradient(b, GRADIENT_FILL_TRIANGLE, v, {0, 1, 3, 2, 1, 0});
            });
        const std::vector<Call> points = Of(run.calls, SO_EMIT_GRAPHIC, GOP_POLY_POINTS);
        ASSERT_EQ(points.size(), 1u);
        EXPECT_EQ(points[0].AsArray<EmfPoint>()[0].x, 5);
    }
}

// Records passed over without a call, and the one that only restores the brush.
TEST(Gradient, SilentCases) {
    const std::vector<Vertex> v = {{0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}};
    struct Case {
        const char *name;
        std::function<void(EmfBuilder &)> record;
        size_t calls;
    };
    const Case cases[] = {
        {"mode 3",
         [&](EmfBuilder &b) {
             AddGradient(b, 3, v, {0, 1});
         },
         0},
        {"no vertices",
         [&](EmfBuilder &b) {
             AddGradient(b, GRADIENT_FILL_RECT_H, {}, {0, 1});
         },
         0},
        {"vertex array size past 32 bits",
         [&](EmfBuilder &b) {
             // 0x10000000 vertices of 16 bytes are exactly 2^32 bytes, the first size that no
             // longer fits 32 bits. The run must still end Ok, unlike the count one lower in
             // CountsPastTheRecordAreBadData.
             AddGradient(b, GRADIENT_FILL_RECT_H, v, {0, 1}, 0x10000000u);
         },
         0},
        {"no entries", [&](EmfBuilder &b) { AddGradient(b, GRADIENT_FILL_TRIANGLE, v, {}); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GradientRun run;
        RunGradient(
            run, [](EmfBuilder &) {}, c.record);
        EXPECT_EQ(run.result.status, Status::Ok) << run.result.Describe();
        ASSERT_EQ(run.calls.size(), c.calls);
        // The record without entries draws nothing but still sends the brush at its end.
        if (c.calls == 1) {
            EXPECT_EQ(run.calls[0].code, GAT_BRUSH);
        }
    }
}

// Counts the record cannot hold are malformed data, found before anything
// is allocated or drawn.
TEST(Gradient, CountsPastTheRecordAreBadData) {
    const std::vector<Vertex> v = {{0, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}};
    // The record holds two vertices and one pair. The cases claim five vertices, then three pairs,
    // then 0x0FFFFFFF vertices, whose 0xFFFFFFF0 bytes just fit 32 bits and so reach the check
    // against the record's size.
    for (const auto &counts : {std::pair<uint32_t, uint32_t>{5, 1}, {2, 3}, {0x0FFFFFFF, 1}}) {
        // Plain names, not a structured binding: lambdas may capture those only from C++20
        // compilers that implement it (clang 16 on).
        const uint32_t nVer = counts.first, nTri = counts.second;
        SCOPED_TRACE(testing::Message() << "nVer " << nVer << " nTri " << nTri);
        GradientRun run;
        RunGradient(
            run, [](EmfBuilder &) {},
            [&](EmfBuilder &b) {
                AddGradient(b, GRADIENT_FILL_RECT_H, v, {0, 1}, nVer, nTri);
            });
        EXPECT_EQ(run.result.status, Status::Aborted);
        EXPECT_EQ(run.result.abortCode, ABORT_BAD_DATA);
        EXPECT_EQ(Count(run.calls, SO_PUT_TAGGED_RECORDS), 0u);
        // Not even the closing brush is sent, so the abort comes before the drawing starts.
        EXPECT_EQ(Count(run.calls, SO_EMIT_GRAPHIC_ATTR), 0u);
    }
}

} // namespace
