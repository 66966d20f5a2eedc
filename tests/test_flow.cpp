// Document flow: stream open (header checks, frame conversion, initial
// state), section start, and the record loop with its validation, stop
// protocol, resumption and snapshots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include <emffilter/emffilter.h>

#include "emf_builder.h"
#include "filter/instance.h"
#include "input/input_stream.h"
#include "recording.h"

// The frame arithmetic, compiled in to be checked on its own.
#include "flow/frame.cpp"

using namespace emftest;
using Status = emfhost::RunResult::Status;

namespace {

// Returns a reference, so there is nothing to hand back when the module is absent: the whole test
// program is aborted, not just the calling test.
const emfhost::Module &M() {
    const emfhost::Module *m = TheModule();
    if (m == nullptr) std::abort();
    return *m;
}

// Copies instead of casting, because a plain byte buffer promises neither the alignment nor the
// type of a PositionSnapshot. The buffer must hold at least sizeof(PositionSnapshot) bytes.
emf::PositionSnapshot AsSnapshot(const uint8_t *bytes) {
    emf::PositionSnapshot s;
    std::memcpy(&s, bytes, sizeof s);
    return s;
}

// ---- a scripted host of plain C routines -----------------------------------------
//
// Answers the break questions from a list (1 once it runs out), keeps every
// break and abort, and leaves SOAbort with longjmp (or returns from it, when
// told to, to see the module unwind by itself).

struct Scripted {
    // Owns the input the stream reads from. Members are destroyed after the destructor body has
    // run, so the file outlives the stream's close there.
    std::unique_ptr<emfhost::FileObject> file;
    FilterProc *proc = nullptr;
    HostInputStream *stream = nullptr;
    std::vector<uint32_t> answers;
    size_t nextAnswer = 0;
    std::vector<std::pair<uint32_t, uint32_t>> breaks; // kind, answer
    std::vector<uint32_t> aborts;
    bool returnFromAbort = false;
    // Filled by GuardedRead and valid only while that call is active. Open() and Section() do not
    // set it, so a test whose open or section aborts cannot use this host with the default
    // returnFromAbort.
    std::jmp_buf jump;
    // Preset to 0xAA by the constructor, so that bytes the module leaves alone can be told from
    // bytes it writes.
    uint8_t fileInfo[64];

    // The proc comes first because bringing up the stream and registering the routines both take
    // it. `this` is registered as the user pointer through which Break and Abort find their
    // object, so a Scripted has to stay at one address for its whole life.
    explicit Scripted(std::vector<uint8_t> bytes) : file(emfhost::MemoryFile(std::move(bytes))) {
        proc = M().allocProc();
        M().localUp(file->file(), &stream, proc, nullptr);
        M().setSoRtn(SO_SIGNAL_BREAK, reinterpret_cast<VwRoutine>(&Break), proc);
        M().setSoRtn(SO_ABORT, reinterpret_cast<VwRoutine>(&Abort), proc);
        M().setUser(this, nullptr, proc);
        std::memset(fileInfo, 0xAA, sizeof fileInfo);
    }
    // Takes things down in the reverse order: the stream is closed while the proc still exists,
    // then the stream goes, and the proc is freed last.
    ~Scripted() {
        M().streamClose(stream, proc);
        HostFile *back;
        M().localDown(stream, &back);
        M().freeProc(proc);
    }
    // Static, since the module calls it through a plain function pointer; the object arrives as
    // the first user pointer. An answer of 0 reads on and 1 stops the read, so an empty list stops
    // at the first break.
    static uint32_t Break(uint32_t kind, uint32_t, void *u1, void *) {
        auto *s = static_cast<Scripted *>(u1);
        const uint32_t a = s->nextAnswer < s->answers.size() ? s->answers[s->nextAnswer++] : 1;
        s->breaks.push_back({kind, a});
        return a;
    }
    // The code is recorded before the jump, because longjmp does not come back here. The jump
    // lands in GuardedRead, which then returns false.
    static void Abort(uint32_t code, void *u1, void *) {
        auto *s = static_cast<Scripted *>(u1);
        s->aborts.push_back(code);
        if (!s->returnFromAbort) std::longjmp(s->jump, 1);
    }
    uint32_t Open() { return M().streamOpen(stream, 0, nullptr, fileInfo, proc); }
    uint32_t Section() { return M().streamSection(stream, proc); }
    // Where the next read continues: the offset just after the record at which the last read
    // stopped, or 0 after a section start.
    uint32_t resume() const { return proc->snap.resumePosition; }
};

// One VwStreamRead under the scripted host's jump point; false after an
// abort.  A plain function: nothing with a destructor lives across setjmp.
bool GuardedRead(Scripted *s, uint32_t *result) {
    // setjmp gives 0 on the direct call, and the read runs. After Abort's longjmp it gives 1, so
    // the function returns false and *result keeps the value the caller put there.
    if (setjmp(s->jump) != 0) return false;
    *result = M().streamRead(s->stream, s->proc);
    return true;
}

// ---- stream open ------------------------------------------------------------------

void ExpectFileInfo(const uint8_t *info) {
    uint32_t kind, version;
    std::memcpy(&kind, info, 4);
    std::memcpy(&version, info + 4, 4);
    EXPECT_EQ(kind, 6u);
    EXPECT_EQ(version, 0x00030100u);
    // Bytes 8 to 23 must still hold the fill from Scripted's constructor.
    for (int i = 8; i < 24; ++i)
        EXPECT_EQ(info[i], 0xAA) << "byte " << i << " is not the module's";
    // The name has 25 characters; comparing 26 bytes includes the terminating zero, so the field
    // ends at byte 49 and the untouched rest starts at 50.
    EXPECT_EQ(std::memcmp(info + 24, "Enhanced Windows Metafile", 26), 0);
    for (int i = 50; i < 64; ++i)
        EXPECT_EQ(info[i], 0xAA) << "byte " << i << " is not the module's";
}

struct RefusalCase {
    const char *name;
    // Written over the first four bytes of the finished file, where the header's record type
    // stands.
    uint32_t firstU32;
    uint32_t signature;
};

class OpenRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Runs the same bytes twice: under the scripted host, which gives access to the file info and the
// proc's state, and then through a complete recorded run, which shows that the host was never
// called.
TEST_P(OpenRefusal, GivesResult9AfterFillingFileInfo) {
    const RefusalCase c = GetParam();
    HeaderOptions h;
    h.signature = c.signature;
    h.rclFrame = {1, 2, 3, 4};
    EmfBuilder b(h);
    std::vector<uint8_t> bytes = b.Finish();
    // Patched after Finish(), so only the record type is wrong and the rest of the header stays
    // regular.
    std::memcpy(bytes.data(), &c.firstU32, 4);

    Scripted s(bytes);
    EXPECT_EQ(s.Open(), ERR_BAD_DATA);
    ExpectFileInfo(s.fileInfo);
    EXPECT_TRUE(s.aborts.empty());
    // When the type itself is wrong, nothing is claimed about the frame; only the signature cases
    // check that it was already stored.
    if (c.firstU32 == EMR_HEADER) {
        // The frame was read before the signature refused the file.
        const EmfRect f = s.proc->st.graphicHeader.pictureFrame;
        EXPECT_EQ(f.left, 1);
        EXPECT_EQ(f.bottom, 4);
    }

    Recording run = RunBytes(bytes);
    EXPECT_EQ(run.result.status, Status::OpenFailed);
    EXPECT_EQ(run.result.openResult, ERR_BAD_DATA);
    EXPECT_TRUE(run.calls.empty()) << "a refused file makes no host call";
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenRefusal,
                         ::testing::Values(RefusalCase{"type0", 0, EMF_SIGNATURE},
                                           RefusalCase{"type2", 2, EMF_SIGNATURE},
                                           RefusalCase{"typeHigh", 0x101, EMF_SIGNATURE},
                                           RefusalCase{"signature0", EMR_HEADER, 0},
                                           RefusalCase{"signatureSwapped", EMR_HEADER, 0x20454D46},
                                           RefusalCase{"signatureOffByOne", EMR_HEADER,
                                                       EMF_SIGNATURE + 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Open, AcceptsAHeaderAndLeavesTheStreamAtTheStart) {
    Scripted s(MinimalEmf());
    ASSERT_EQ(s.Open(), EMF_OK);
    ExpectFileInfo(s.fileInfo);
    EXPECT_EQ(emf::CurrentOffset(s.stream), 0u);
    // nSize, nBytes, nRecords and nVersion are not looked at.
    HeaderOptions h;
    h.version = 0xDEADBEEF;
    std::vector<uint8_t> bytes = EmfBuilder(h).Finish();
    // Offsets 48 and 52 are nBytes and nRecords; the version was already spoiled through the
    // header options. Only the open result is checked below, not how the run ends.
    for (uint32_t at : {48u, 52u})
        std::memset(bytes.data() + at, 0xEE, 4);
    Recording run = RunBytes(bytes);
    EXPECT_EQ(run.result.openResult, EMF_OK);
}

TEST(Open, EndOfInputInsideTheHeaderAborts) {
    // The cuts below leave an empty file, part of the type, the type alone, everything before the
    // signature, half of nHandles at 56, and one byte less than the open needs.
    const std::vector<uint8_t> whole = MinimalEmf();
    // The header is read up to szlMillimeters.cy, which ends at byte 88.
    for (size_t size : {0u, 3u, 4u, 40u, 57u, 87u}) {
        SCOPED_TRACE(size);
        Recording run =
            RunBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
        EXPECT_EQ(run.result.status, Status::Aborted);
        EXPECT_EQ(run.result.abortCode, ABORT_BAD_DATA);
        // The full call list is compared, so a file info or section call made before the header is
        // complete would fail here.
        EXPECT_EQ(Routines(run.calls), std::vector<int>{SO_ABORT}) << "nothing before the abort";
    }
}

TEST(Open, ObjectTableSizeFromNHandles) {
    // A handle count of 0 gives a table of 128 entries; other counts are taken as they stand, up
    // to the largest 16-bit value.
    for (auto [handles, size] :
         std::vector<std::pair<uint16_t, uint32_t>>{{0, 128}, {1, 1}, {16, 16}, {0xFFFF, 0xFFFF}}) {
        HeaderOptions h;
        h.nHandles = handles;
        Scripted s(MinimalEmf(h));
        ASSERT_EQ(s.Open(), EMF_OK);
        EXPECT_EQ(s.proc->st.objects.objectTableSize, size) << handles;
        // Every entry can be written (ASan checks the table is that large),
        // and the section start frees them all.
        for (uint32_t i = 0; i < size; ++i)
            s.proc->st.objects.objectTable[i] = {7, 0};
        // The entries were written directly, so the count is set by hand to match them. Section()
        // must bring it back to 0.
        s.proc->st.objects.objectTableFilled = size;
        ASSERT_EQ(s.Section(), EMF_OK);
        EXPECT_EQ(s.proc->st.objects.objectTableFilled, 0u);
    }
}

TEST(Open, ReopeningStartsFromNothing) {
    Scripted s(MinimalEmf());
    ASSERT_EQ(s.Open(), EMF_OK);
    // A value other than the initial 0, so the check after the second open shows a real reset. A
    // section start alone would keep this colour.
    s.proc->snap.textColor = 0x123456;
    // The stream is back at 0 after an open, so a second open reads the same
    // header; the first table is released (LeakSanitizer watches).
    ASSERT_EQ(s.Open(), EMF_OK);
    EXPECT_EQ(s.proc->snap.textColor, 0u);
    EXPECT_EQ(s.proc->st.objects.objectTableSize, 16u);
}

// ---- frame conversion --------------------------------------------------------------

struct FrameCase {
    const char *name;
    // In units of 0.01 mm, as the file stores it.
    EmfRect frame;
    // The reference device's size in pixels and in millimetres; their ratio scales the frame.
    EmfPoint device, mm;
    // The frame after conversion to pixels, or the unchanged input when one of the four sizes is
    // zero.
    EmfRect want;
    uint32_t xRes, yRes;
};

class FrameConversion : public ::testing::TestWithParam<FrameCase> {};

// Checks the conversion from the outside: the header the host receives at section start, then the
// window and viewport extents in the snapshot, which must be the converted frame's width and
// height.
TEST_P(FrameConversion, HeaderAndExtents) {
    const FrameCase c = GetParam();
    HeaderOptions h;
    h.rclFrame = c.frame;
    h.szlDevice = c.device;
    h.szlMillimeters = c.mm;
    auto file = emfhost::MemoryFile(MinimalEmf(h));
    RecordingSink sink;
    emfhost::Session session(M(), *file, sink, {});
    ASSERT_TRUE(session.Up());
    ASSERT_EQ(session.Open(), EMF_OK);
    ASSERT_EQ(session.Section(), EMF_OK);

    const std::vector<Call> headers = sink.Of(SO_SET_GRAPHIC_HEADER);
    ASSERT_EQ(headers.size(), 1u);
    const GraphicHeader g = headers[0].As<GraphicHeader>();
    EXPECT_EQ(g.size, 48u);
    EXPECT_EQ(g.pictureFrame.left, c.want.left);
    EXPECT_EQ(g.pictureFrame.top, c.want.top);
    EXPECT_EQ(g.pictureFrame.right, c.want.right);
    EXPECT_EQ(g.pictureFrame.bottom, c.want.bottom);
    EXPECT_EQ(g.xResolution, c.xRes);
    EXPECT_EQ(g.yResolution, c.yRes);
    EXPECT_EQ(g.kind, 1u);
    EXPECT_EQ(g.color, 0x00FFFFFFu);
    // An OR of several values is 0 only when each of them is 0, so one check covers all three.
    EXPECT_EQ(g.reserved[0] | g.reserved[1] | g.reserved[2], 0u);

    uint8_t bytes[EMF_SNAPSHOT_SIZE];
    session.TakeSnapshot(bytes);
    const emf::PositionSnapshot s = AsSnapshot(bytes);
    // Subtracts as unsigned, because a signed difference that does not fit would be undefined. The
    // cast back gives negative extents where the frame is reversed: 0xFFFFFF9D becomes -99 in the
    // negativeMm case.
    const EmfPoint ext{int32_t(uint32_t(c.want.right) - uint32_t(c.want.left)),
                       int32_t(uint32_t(c.want.bottom) - uint32_t(c.want.top))};
    EXPECT_EQ(s.windowExt.x, ext.x);
    EXPECT_EQ(s.windowExt.y, ext.y);
    EXPECT_EQ(s.viewportExt.x, ext.x);
    EXPECT_EQ(s.viewportExt.y, ext.y);
    EXPECT_EQ(s.windowOrg.x | s.windowOrg.y | s.viewportOrg.x | s.viewportOrg.y, 0);
}

constexpr int32_t kMax = INT32_MAX, kMin = INT32_MIN;

// A coordinate becomes frame * device / (mm * 100), and the expected values fit adding one half
// before truncating. For a4, 21000 * 1920 / 50800 is 793.7, plus 0.5 is 794.2, so 794. In the
// rounding case -0.7 + 0.5 is -0.2, so 0, and -1.5 + 0.5 is -1. The resolution is device * 25.4 /
// mm, truncated without the half: 1080 * 25.4 / 286 is 95.9, so 95.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameConversion,
    ::testing::Values(
        FrameCase{"a4", {0, 0, 21000, 29700}, {1920, 1080}, {508, 286}, {0, 0, 794, 1122}, 96, 95},
        // Quotients truncate toward zero: -70 becomes 0, not -1.
        FrameCase{
            "rounding", {-70, -150, 1000, 2049}, {100, 100}, {100, 100}, {0, -1, 10, 20}, 25, 25},
        // Any zero size: no resolution, the frame stays in 0.01 mm.
        FrameCase{"mmY0", {0, 0, 21000, 29700}, {1920, 1080}, {508, 0}, {0, 0, 21000, 29700}, 0, 0},
        FrameCase{
            "mmX0", {-5, 0, 21000, 29700}, {1920, 1080}, {0, 286}, {-5, 0, 21000, 29700}, 0, 0},
        FrameCase{"devX0", {0, 0, 21000, 29700}, {0, 1080}, {508, 286}, {0, 0, 21000, 29700}, 0, 0},
        FrameCase{"devY0", {0, 0, 21000, 29700}, {1920, 0}, {508, 286}, {0, 0, 21000, 29700}, 0, 0},
        // Products beyond 32 bits: computed wide; a frame that does not fit
        // saturates, a resolution that does not fit is 0.
        FrameCase{
            "hugeDevice", {0, 0, 21000, -29700}, {kMax, kMax}, {1, 1}, {0, 0, kMax, kMin}, 0, 0},
        // mm * 100 wraps to 4 in 32 bits; the wide divisor gives the true value.
        FrameCase{"wrappingDivisor",
                  {0, 0, 2000000000, -2000000000},
                  {100000, 100000},
                  {42949673, 42949673},
                  {0, 0, 46566, -46565},
                  0,
                  0},
        // Negative sizes follow the formula.
        FrameCase{"negativeMm",
                  {0, 0, 1000, 1000},
                  {10, 10},
                  {-1, -1},
                  {0, 0, -99, -99},
                  0xFFFFFF02u,
                  0xFFFFFF02u},
        FrameCase{"extremes",
                  {kMin, kMin, kMax, kMax},
                  {kMin, kMin},
                  {kMin, kMin},
                  {-21474835, -21474835, 21474836, 21474836},
                  25,
                  25}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(FrameArithmetic, CoordinateAndResolutionStayDefinedEverywhere) {
    struct C {
        // The three arguments in call order, then the expected result.
        int32_t v, d, m, want;
    };
    // With all three at kMin the quotient is kMin / 100, or -21474836.48; adding one half and
    // truncating gives -21474835. With kMax, kMin and 1 the product is negative and far out of
    // range, so the result saturates at kMin. A negative last argument turns the sign: 1000 * 10 /
    // -100 is -100, which becomes -99.
    for (const C &c : std::vector<C>{{21000, 1920, 508, 794},
                                     {29700, 1080, 286, 1122},
                                     {-70, 7, 7, 0},
                                     {-150, 100, 100, -1},
                                     {kMax, kMax, 1, kMax},
                                     {kMin, kMax, 1, kMin},
                                     {kMin, kMin, kMin, -21474835},
                                     {kMax, kMin, 1, kMin},
                                     {5, 1, kMin, 0},
                                     {1000, 10, -1, -99}})
        EXPECT_EQ(emf::ConvertFrameCoordinate(c.v, c.d, c.m), c.want)
            << c.v << " " << c.d << " " << c.m;

    struct R {
        int32_t d, m;
        uint32_t want;
    };
    // A result of 0 has two causes here: kMax over 1 is too large for 32 bits, while 1 over kMax
    // is below one and truncates. 10 over -1 gives -254, which is 0xFFFFFF02 as an unsigned value.
    for (const R &r : std::vector<R>{{1920, 508, 96},
                                     {1080, 286, 95},
                                     {kMax, 1, 0},
                                     {kMin, 1, 0},
                                     {1, kMax, 0},
                                     {kMax, kMax, 25},
                                     {kMin, kMin, 25},
                                     {10, -1, 0xFFFFFF02u}})
        EXPECT_EQ(emf::ComputeResolution(r.d, r.m), r.want) << r.d << " " << r.m;

    // Every zero leaves the frame alone.
    for (int which = 0; which < 4; ++which) {
        // The resolutions start at 9, so finding 0 afterwards proves that ConvertFrame wrote them
        // and did not simply return early.
        GraphicHeader h{};
        h.pictureFrame = {1, 2, 3, 4};
        h.xResolution = h.yResolution = 9;
        // Usable sizes to begin with; the conditional expression below names one of the four as
        // its target, so each pass clears exactly one of them.
        EmfPoint dev{1920, 1080}, mm{508, 286};
        (which == 0 ? dev.x : which == 1 ? dev.y : which == 2 ? mm.x : mm.y) = 0;
        emf::ConvertFrame(h, dev, mm);
        EXPECT_EQ(h.pictureFrame.left, 1);
        EXPECT_EQ(h.pictureFrame.bottom, 4);
        EXPECT_EQ(h.xResolution, 0u);
        EXPECT_EQ(h.yResolution, 0u);
    }
}

// ---- section start --------------------------------------------------------------

Call MakeCall(int routine, uint32_t code, std::vector<uint32_t> args = {},
              std::vector<uint8_t> payload = {}) {
    Call c;
    c.routine = routine;
    c.code = code;
    c.args = std::move(args);
    c.payload = std::move(payload);
    return c;
}

// Copies the object's bytes as they lie in memory, so T must be trivially copyable, and any
// padding takes part in later comparisons.
template <class T> std::vector<uint8_t> BytesOf(const T &v) {
    std::vector<uint8_t> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

Call Attr(uint32_t code, std::vector<uint8_t> payload) {
    // Taken before the payload is moved. Written inside the call, it could be evaluated after the
    // move and give 0, as the order of arguments is not fixed.
    const uint32_t size = uint32_t(payload.size());
    return MakeCall(SO_EMIT_GRAPHIC_ATTR, code, {size}, std::move(payload));
}

TEST(Section, ExactCallSequence) {
    Recording run = RunBytes(MinimalEmf());
    ASSERT_EQ(run.result.status, Status::Ok) << run.result.Describe();

    // Value-initialised, so the reserved fields are zero as the comparison of raw bytes requires.
    // The numbers are those of the a4 frame case, which the builder's default header also yields.
    GraphicHeader h{};
    h.size = 48;
    h.pictureFrame = {0, 0, 794, 1122};
    h.xResolution = 96;
    h.yResolution = 95;
    h.kind = 1;
    h.color = 0x00FFFFFF;
    std::vector<Call> want = {MakeCall(SO_SET_SECTION_KIND, SECTION_KIND_VECTOR, {0, 0}),
                              MakeCall(SO_SET_GRAPHIC_HEADER, 0, {}, BytesOf(h)),
                              MakeCall(SO_PALETTE_BEGIN, 0)};
    // The palette is sent as 256 separate calls between begin and end, each carrying its own index
    // in the code and in both arguments.
    for (uint32_t i = 0; i < 256; ++i)
        want.push_back(MakeCall(SO_PALETTE_ENTRY, i, {i, i}));
    want.push_back(MakeCall(SO_PALETTE_END, 0));
    want.push_back(Attr(GAT_BK_COLOR, BytesOf(uint32_t(0x00FFFFFF))));
    want.push_back(Attr(GAT_TEXT_COLOR, BytesOf(uint32_t(0))));
    want.push_back(Attr(GAT_CURRENT_POSITION, BytesOf(EmfPoint{0, 0})));
    want.push_back(Attr(GAT_SECTION_START, BytesOf(uint32_t(0))));
    // The drawing model's defaults, WHITE_BRUSH and BLACK_PEN.
    want.push_back(Attr(GAT_BRUSH, BytesOf(BrushAttr{BRUSH_SOLID, 0x00FFFFFF, 0})));
    want.push_back(Attr(GAT_PEN, BytesOf(PenAttr{0, 0, 0, 0})));

    // firstReadCall marks where the first read begins, so this slice holds only what the open and
    // the section start sent.
    const std::vector<Call> got(run.calls.begin(),
                                run.calls.begin() + std::ptrdiff_t(run.firstReadCall));
    // Stops the test on a different length, because the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(got[i], want[i]) << "call " << i;
}

TEST(Section, ResetsItsFieldsAndKeepsTheRest) {
    auto file = emfhost::MemoryFile(MinimalEmf());
    RecordingSink sink;
    emfhost::Session session(M(), *file, sink, {});
    ASSERT_TRUE(session.Up());
    ASSERT_EQ(session.Open(), EMF_OK);

    uint8_t bytes[EMF_SNAPSHOT_SIZE];
    // Taken between open and section start, so it shows what the open alone has set up.
    session.TakeSnapshot(bytes);
    emf::PositionSnapshot s = AsSnapshot(bytes);
    // Right after open: the initial drawing state.
    EXPECT_EQ(s.worldTransform.flags, TRANSFORM_IDENTITY);
    EXPECT_EQ(s.pageTransform.scaleX, PACKED_RATIO_ONE);
    EXPECT_EQ(s.pageTransform.scaleY, PACKED_RATIO_ONE);
    EXPECT_EQ(s.worldTransform.crossX, PACKED_RATIO_ZERO);
    EXPECT_EQ(s.worldTransform.crossY, PACKED_RATIO_ZERO);
    EXPECT_EQ(s.rop2, 13);
    EXPECT_EQ(s.mapMode, 1);
    EXPECT_EQ(s.saveLevel, 1);
    EXPECT_EQ(s.textAlign, 0);

    // Every value from here on differs from both the initial state and what a section start
    // writes, so afterwards each field shows clearly whether it was reset or kept.
    s.resumePosition = 500;
    s.textColor = 0x123456;
    s.bkColor = 0x111111;
    s.currentPosition = {5, 6};
    s.arcDirection = 2;
    s.mapMode = 7;
    s.rop2 = 4;
    s.windowExt = {3, 4};
    s.path.pathOpen = s.path.pathAborted = s.path.pathInterrupted = 1;
    std::memcpy(bytes, &s, sizeof s);
    // Puts the edited state back into the module, which is how the test sets fields that no record
    // in this file would change.
    session.RestoreSnapshot(bytes);
    ASSERT_EQ(session.Section(), EMF_OK);

    // The text colour is the one emitted attribute here that comes from the kept state; the
    // background colour and the current position are sent with their reset values.
    EXPECT_EQ(sink.Of(SO_EMIT_GRAPHIC_ATTR, GAT_TEXT_COLOR).at(0).As<uint32_t>(), 0x123456u);
    EXPECT_EQ(sink.Of(SO_EMIT_GRAPHIC_ATTR, GAT_BK_COLOR).at(0).As<uint32_t>(), 0x00FFFFFFu);
    const EmfPoint cp = sink.Of(SO_EMIT_GRAPHIC_ATTR, GAT_CURRENT_POSITION).at(0).As<EmfPoint>();
    EXPECT_EQ(cp.x | cp.y, 0);

    session.TakeSnapshot(bytes);
    s = AsSnapshot(bytes);
    EXPECT_EQ(s.resumePosition, 0u);
    EXPECT_EQ(s.bkColor, 0x00FFFFFFu);
    EXPECT_EQ(s.currentPosition.x | s.currentPosition.y, 0);
    EXPECT_EQ(s.arcDirection, 1);
    EXPECT_EQ(s.path.pathOpen | s.path.pathAborted | s.path.pathInterrupted, 0u);
    EXPECT_EQ(s.textColor, 0x123456u);
    EXPECT_EQ(s.mapMode, 7);
    EXPECT_EQ(s.rop2, 4);
    EXPECT_EQ(s.windowExt.x, 3);
    EXPECT_EQ(s.windowExt.y, 4);
}

// ---- the record loop -------------------------------------------------------------

TEST(RecordLoop, MinimalFileStopsAtTheEofRecord) {
    auto file = emfhost::MemoryFile(MinimalEmf());
    RecordingSink sink;
    emfhost::Session session(M(), *file, sink, {});
    ASSERT_TRUE(session.Up());
    ASSERT_EQ(session.Open(), EMF_OK);
    ASSERT_EQ(session.Section(), EMF_OK);
    const size_t before = sink.calls.size();
    // Preset to a value the read is not expected to give, so a read that never writes its result
    // would show.
    uint32_t result = 7;
    ASSERT_TRUE(session.Read(&result));
    EXPECT_EQ(result, EMF_OK);
    EXPECT_TRUE(session.AtEndOfFile());
    // The position lies past the EOF record and not at its start, because the record counts as
    // consumed when its break question is asked.
    EXPECT_EQ(session.resumePosition(), kHeaderSize + kEofSize);
    ASSERT_EQ(sink.calls.size(), before + 1);
    // The only call of the whole read. The argument is the answer the host gave: 1, stop.
    EXPECT_EQ(sink.calls.back(), MakeCall(SO_SIGNAL_BREAK, BREAK_END_OF_FILE, {1}));
}

// Types no handler takes, in and outside the dispatch table.
const uint32_t kSkippedTypes[] = {1,   16,  21,  23,  26,  28,  40,  52,  58,  65,  66,
                                  69,  70,  98,  99,  100, 101, 102, 103, 104, 105, 106,
                                  107, 109, 110, 111, 112, 113, 115, 116, 117, 119, 120};

TEST(RecordLoop, RecordsWithoutHandlerAreSkippedWithoutAnyCall) {
    EmfBuilder b;
    // Each payload is filler, with all ones as its first word. The loop has to step over such a
    // record by its nSize alone, without looking at the contents.
    for (uint32_t type : kSkippedTypes)
        b.Begin(type).U32(0xFFFFFFFF).U32(type).Pad(4, 0xEE).End();
    b.Begin(EMR_GDICOMMENT).U32(100).Pad(100, 0x55).End();
    const std::vector<uint8_t> bytes = b.Finish();
    for (emfhost::StopPolicy policy :
         {emfhost::StopPolicy::AtEndOfFile, emfhost::StopPolicy::EveryBreak}) {
        Recording run = RunBytes(bytes, {.policy = policy});
        ASSERT_EQ(run.result.status, Status::Ok) << run.result.Describe();
        // One read is enough even when the host stops at every break, because a skipped record
        // asks no break question.
        EXPECT_EQ(run.result.readCalls, 1u);
        EXPECT_EQ(run.ReadCalls(),
                  std::vector<Call>{MakeCall(SO_SIGNAL_BREAK, BREAK_END_OF_FILE, {1})});
    }
}

struct BadRecord {
    const char *name;
    // Both are written into the record as given, whether or not they agree with the 16 payload
    // bytes that follow; 24 is the size that does agree.
    uint32_t type, nSize;
};

class RecordValidation : public ::testing::TestWithParam<BadRecord> {};

TEST_P(RecordValidation, AbortsWith9AtTheRecord) {
    const BadRecord c = GetParam();
    EmfBuilder b;
    // A valid record first, so the refusal happens inside the running loop and its offset differs
    // from that of the first record after the header.
    b.Record(EMR_GDICOMMENT, {4, 0});
    const uint32_t at = b.RawRecord(c.type, c.nSize, std::vector<uint8_t>(16));
    Recording run = RunBytes(b.Finish());
    EXPECT_EQ(run.result.status, Status::Aborted) << run.result.Describe();
    EXPECT_EQ(run.result.abortCode, ABORT_BAD_DATA);
    EXPECT_EQ(run.result.recordOffset, at);
    EXPECT_EQ(run.ReadCalls(), std::vector<Call>{MakeCall(SO_ABORT, ABORT_BAD_DATA)});
}

// Type 120 is still accepted and skipped, so 121 is the first value out of range. 0x80000001 would
// pass as a small number if it were scaled before the check: times 4 it is 4 in 32 bits. A size of
// 0 would keep the loop on the same record for ever, and it is refused for EOF as well, so the
// size is checked before EOF is acted on.
INSTANTIATE_TEST_SUITE_P(Cases, RecordValidation,
                         ::testing::Values(BadRecord{"type0", 0, 24}, BadRecord{"type121", 121, 24},
                                           BadRecord{"type122", 122, 24},
                                           BadRecord{"typeMax", 0xFFFFFFFF, 24},
                                           BadRecord{"typeWrapsToSmall", 0x80000001u, 24},
                                           BadRecord{"size0", EMR_GDICOMMENT, 0},
                                           BadRecord{"size0Eof", EMR_EOF, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(RecordLoop, SkipPastTheEndOrAFailingSeekAborts) {
    // nSize beyond the file: the next header read finds no input.
    EmfBuilder b;
    // The size claims 65536 bytes where 16 were written, so the skip also passes over the EOF
    // record that Finish() adds.
    b.RawRecord(EMR_GDICOMMENT, 0x10000, std::vector<uint8_t>(8));
    Recording run = RunBytes(b.Finish());
    EXPECT_EQ(run.result.status, Status::Aborted);
    EXPECT_EQ(run.result.abortCode, ABORT_BAD_DATA);

    // A skip beyond the buffer whose host seek fails.
    EmfBuilder big;
    big.Begin(EMR_GDICOMMENT).U32(5000).Pad(5000).End();
    const std::vector<uint8_t> bytes = big.Finish();
    // The control run: the same bytes read well when seeks work, so the abort below comes from the
    // failing seek alone.
    EXPECT_EQ(RunBytes(bytes).result.status, Status::Ok);
    run = RunBytes(bytes, {}, {.failSeeks = true});
    EXPECT_EQ(run.result.status, Status::Aborted);
    EXPECT_EQ(run.result.abortCode, ABORT_BAD_DATA);
    EXPECT_EQ(run.ReadCalls(), std::vector<Call>{MakeCall(SO_ABORT, ABORT_BAD_DATA)});
}

struct WrapCase {
    const char *name;
    uint32_t nSize; // of the record at 116, after an 8-byte record; 0: 2^32 - 116
};

class EndWraps : public ::testing::TestWithParam<WrapCase> {};

// An end that wraps past 2^32 lies before the record itself; walking back
// there would read the same records forever.  The run must end, with 9.
TEST_P(EndWraps, AbortsInsteadOfMovingBackwards) {
    const WrapCase c = GetParam();
    EmfBuilder b;
    b.Record(EMR_GDICOMMENT); // 8 bytes, at 108
    // For the case marked 0 the size is 2^32 - 116; added to the record's offset of 116 it wraps
    // to exactly 0, the start of the file.
    const uint32_t at = b.RawRecord(EMR_GDICOMMENT, c.nSize == 0 ? 0u - 116u : c.nSize);
    b.Append(std::vector<uint8_t>(8));
    const std::vector<uint8_t> bytes = b.Finish();

    // In a child first, under a time limit, so a loop fails instead of hanging.
    ASSERT_EXIT(
        {
            alarm(10);
            Recording r = RunBytes(bytes);
            _exit(r.result.status == Status::Aborted && r.result.abortCode == ABORT_BAD_DATA ? 0
                                                                                             : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // Reached only when the child exited with 0, so this run, which has no time limit, will end
    // too. A child stopped by the alarm dies from a signal, which does not count as an exit.
    Recording run = RunBytes(bytes);
    EXPECT_EQ(run.result.abortCode, ABORT_BAD_DATA);
    EXPECT_EQ(run.result.recordOffset, at);
    EXPECT_EQ(run.ReadCalls(), std::vector<Call>{MakeCall(SO_ABORT, ABORT_BAD_DATA)});
}

// Added to 116, the sizes act as small steps back: 0xFFFFFFF8 is -8 and leads to 108, 0xFFFFFFFC
// is -4 and leads to 112, and 0xFFFFFFFF leads to 115.
INSTANTIATE_TEST_SUITE_P(Cases, EndWraps,
                         ::testing::Values(WrapCase{"backToThePreviousRecord", 0xFFFFFFF8u},
                                           WrapCase{"intoThePreviousRecord", 0xFFFFFFFCu},
                                           WrapCase{"backToTheFileStart", 0},
                                           WrapCase{"oneByteBeforeItsStart", 0xFFFFFFFFu}),
                         [](const auto &info) { return std::string(info.param.name); });

// header | VIEWPORTORG | GDICOMMENT | BKMODE | VIEWPORTORG | BKMODE (padded) | BKMODE | EOF
struct BreakFile {
    std::vector<uint8_t> bytes;
    // One entry per record that asks a break question, in file order, the last for the EOF record.
    std::vector<uint32_t> stops; // resumePosition after each stop
};

BreakFile MakeBreakFile() {
    BreakFile f;
    EmfBuilder b;
    b.Record(EMR_SETVIEWPORTORGEX, {1, 2}); // no break question
    b.Record(EMR_GDICOMMENT, {0});
    b.Record(EMR_SETBKMODE, {1}); // always a break question
    f.stops.push_back(b.Offset());
    b.Record(EMR_SETVIEWPORTORGEX, {3, 4});
    // Trailing bytes the handler does not read: the loop moves past them.
    b.Begin(EMR_SETBKMODE).U32(2).U32(EMR_SETBKMODE).U32(12).End();
    // The bytes left over in the record just written look like the header of a 12-byte SETBKMODE
    // record. A loop that resumed where the handler stopped reading would take them for a record
    // and ask one question too many, so the expected stop is the end of the full 20 bytes.
    f.stops.push_back(b.Offset());
    b.Record(EMR_SETBKMODE, {1});
    f.stops.push_back(b.Offset());
    f.bytes = b.Finish();
    // Finish() ends the file with the EOF record, so the last stop is the file's size.
    f.stops.push_back(uint32_t(f.bytes.size()));
    return f;
}

TEST(RecordLoop, StopsAfterEveryBreakAndResumesAtTheNextRecord) {
    const BreakFile f = MakeBreakFile();
    auto file = emfhost::MemoryFile(f.bytes);
    RecordingSink sink;
    emfhost::Session session(M(), *file, sink, {.policy = emfhost::StopPolicy::EveryBreak});
    ASSERT_TRUE(session.Up());
    ASSERT_EQ(session.Open(), EMF_OK);
    ASSERT_EQ(session.Section(), EMF_OK);
    // Leaves out the section start's calls, so that the stepped calls can be compared with
    // ReadCalls() of the other run.
    const size_t first = sink.calls.size();
    for (size_t i = 0; i < f.stops.size(); ++i) {
        const size_t before = sink.calls.size();
        uint32_t result = 7;
        ASSERT_TRUE(session.Read(&result)) << "call " << i;
        EXPECT_EQ(result, EMF_OK);
        EXPECT_EQ(session.resumePosition(), f.stops[i]) << "call " << i;
        // Exactly one break question per call, and it is the call's last.
        const std::vector<Call> made(sink.calls.begin() + std::ptrdiff_t(before), sink.calls.end());
        ASSERT_FALSE(made.empty());
        EXPECT_EQ(Count(made, SO_SIGNAL_BREAK), 1u) << "call " << i;
        EXPECT_EQ(made.back().routine, SO_SIGNAL_BREAK);
        // Only the last stop comes from the EOF record; the earlier ones are record breaks.
        EXPECT_EQ(made.back().code, i + 1 < f.stops.size() ? BREAK_RECORD : BREAK_END_OF_FILE);
    }
    EXPECT_TRUE(session.AtEndOfFile());

    // Read in one go, the host sees the same calls; only the answers differ.
    Recording whole = RunBytes(f.bytes);
    ASSERT_EQ(whole.result.status, Status::Ok);
    EXPECT_EQ(whole.result.readCalls, 1u);
    std::vector<Call> stepped(sink.calls.begin() + std::ptrdiff_t(first), sink.calls.end());
    std::vector<Call> oneGo = whole.ReadCalls();
    // A break call's arguments hold the host's answer, which has to differ between the two
    // policies. They are cleared in both lists, so everything else must match exactly, order
    // included.
    for (auto *v : {&stepped, &oneGo})
        for (Call &c : *v)
            if (c.routine == SO_SIGNAL_BREAK) c.args.clear();
    EXPECT_EQ(stepped, oneGo);
}

TEST(RecordLoop, EofAnsweredZeroReadsOnUntilTheInputEnds) {
    {
        // EOF, more records, EOF: a 0 at the first reads on to the second.
        EmfBuilder b;
        // An EOF record written by hand in the middle of the file; Finish() adds the real last one
        // after the comment record.
        b.Record(EMR_EOF, {0, 16, kEofSize});
        b.Record(EMR_GDICOMMENT, {0});
        Scripted s(b.Finish());
        // One 0 for the first EOF; the second question finds the list used up and gets 1.
        s.answers = {0};
        ASSERT_EQ(s.Open(), EMF_OK);
        ASSERT_EQ(s.Section(), EMF_OK);
        uint32_t result = 7;
        ASSERT_TRUE(GuardedRead(&s, &result));
        EXPECT_EQ(result, EMF_OK);
        const std::vector<std::pair<uint32_t, uint32_t>> want = {{BREAK_END_OF_FILE, 0},
                                                                 {BREAK_END_OF_FILE, 1}};
        // Both questions fall within a single read call, since the answer 0 does not make the read
        // return.
        EXPECT_EQ(s.breaks, want);
        EXPECT_EQ(s.resume(), uint32_t(s.file->Size()));
    }
    {
        // Nothing after the EOF record: the next header read aborts with 9.
        Scripted s(MinimalEmf());
        s.answers = {0};
        ASSERT_EQ(s.Open(), EMF_OK);
        ASSERT_EQ(s.Section(), EMF_OK);
        uint32_t result = 7;
        // False means the read was left through the abort.
        EXPECT_FALSE(GuardedRead(&s, &result));
        EXPECT_EQ(s.aborts, std::vector<uint32_t>{ABORT_BAD_DATA});
        // The section start had set the position to 0, and no stop has moved it since: an EOF
        // answered with 0 is not a stop.
        EXPECT_EQ(s.resume(), 0u) << "an abort leaves the position of the last stop";
    }
}

TEST(RecordLoop, AfterAnAbortAnEarlierSnapshotReadsAgain) {
    EmfBuilder b;
    b.Record(EMR_SETBKMODE, {1});
    const uint32_t second = b.Record(EMR_SETBKMODE, {2});
    b.RawRecord(0, 8); // refused
    Scripted s(b.Finish());
    ASSERT_EQ(s.Open(), EMF_OK);
    ASSERT_EQ(s.Section(), EMF_OK);
    uint32_t result = 7;
    ASSERT_TRUE(GuardedRead(&s, &result)); // stops after the first record
    EXPECT_EQ(s.resume(), second);
    uint8_t snap[EMF_SNAPSHOT_SIZE];
    // Saves the state at the first stop, with the position at the second record.
    M().getData(snap, s.proc);
    // This read takes the second record and stops there; the next one meets the refused record and
    // aborts.
    ASSERT_TRUE(GuardedRead(&s, &result));
    EXPECT_FALSE(GuardedRead(&s, &result));
    EXPECT_EQ(s.aborts, std::vector<uint32_t>{ABORT_BAD_DATA});

    // Restoring the snapshot is enough to read on: neither the stream nor the section is opened
    // again after the longjmp.
    M().setData(snap, s.proc);
    s.breaks.clear();
    ASSERT_TRUE(GuardedRead(&s, &result));
    EXPECT_EQ(result, EMF_OK);
    EXPECT_EQ(s.breaks, (std::vector<std::pair<uint32_t, uint32_t>>{{BREAK_RECORD, 1}}));
    // A SETBKMODE record takes 12 bytes: 8 for type and size, 4 for the mode.
    EXPECT_EQ(s.resume(), second + 12);
}

TEST(RecordLoop, AHostWhoseAbortReturnsGetsResult9) {
    EmfBuilder b;
    b.RawRecord(0, 8);
    Scripted s(b.Finish());
    s.returnFromAbort = true;
    ASSERT_EQ(s.Open(), EMF_OK);
    ASSERT_EQ(s.Section(), EMF_OK);
    uint32_t result = 7;
    // True, because Abort returned normally and the module came back from the read by itself, this
    // time with an error as its result.
    ASSERT_TRUE(GuardedRead(&s, &result));
    EXPECT_EQ(result, ERR_BAD_DATA);
    // Exactly one entry: the way out of the read does not report the abort a second time.
    EXPECT_EQ(s.aborts, std::vector<uint32_t>{ABORT_BAD_DATA});
}

// ---- snapshots ----------------------------------------------------------------

TEST(Snapshot, RestoringReplaysTheSameCalls) {
    // State changes lie on both sides of the breaks. When stopping at every break, the text colour
    // is set before the snapshot, so the replay can only get it from there.
    EmfBuilder b;
    b.Record(EMR_SETTEXTCOLOR, {0x00112233});
    b.Record(EMR_SETBKMODE, {1});
    b.Record(EMR_SETWINDOWORGEX, {10, 20});
    b.Record(EMR_SETBKCOLOR, {0x00445566});
    b.Record(EMR_SETBKMODE, {2});
    b.Record(EMR_GDICOMMENT, {0});
    const std::vector<uint8_t> bytes = b.Finish();

    for (emfhost::StopPolicy policy :
         {emfhost::StopPolicy::AtEndOfFile, emfhost::StopPolicy::EveryBreak}) {
        SCOPED_TRACE(policy == emfhost::StopPolicy::EveryBreak ? "every break" : "one go");
        auto file = emfhost::MemoryFile(bytes);
        RecordingSink sink;
        emfhost::Session session(M(), *file, sink, {.policy = policy});
        ASSERT_TRUE(session.Up());
        ASSERT_EQ(session.Open(), EMF_OK);
        ASSERT_EQ(session.Section(), EMF_OK);
        // Stop once (at the first break, or at the end in one go), then take
        // the snapshot from there.
        uint32_t result;
        uint8_t start[EMF_SNAPSHOT_SIZE];
        // In one go this snapshot, taken before the first record, is the one replayed. When
        // stopping at every break it is replaced below by one taken after the first stop.
        session.TakeSnapshot(start);
        if (policy == emfhost::StopPolicy::EveryBreak) {
            ASSERT_TRUE(session.Read(&result));
            session.TakeSnapshot(start);
        }
        // Returns only the calls made since it was entered. The limit of 100 reads turns a session
        // that never reaches its end into a failed check instead of a hang.
        auto readToEnd = [&] {
            const size_t from = sink.calls.size();
            for (int guard = 0; guard < 100 && !session.AtEndOfFile(); ++guard)
                if (!session.Read(&result)) break;
            return std::vector<Call>(sink.calls.begin() + std::ptrdiff_t(from), sink.calls.end());
        };
        const std::vector<Call> first = readToEnd();
        ASSERT_TRUE(session.AtEndOfFile());
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first.back().code, BREAK_END_OF_FILE);
        uint8_t end[EMF_SNAPSHOT_SIZE];
        session.TakeSnapshot(end);

        // The restore must also take the session out of its end-of-file state; otherwise the
        // second pass would read nothing and its empty list would differ from the first.
        session.RestoreSnapshot(start);
        const std::vector<Call> again = readToEnd();
        EXPECT_EQ(again, first);
        uint8_t end2[EMF_SNAPSHOT_SIZE];
        session.TakeSnapshot(end2);
        // Compares every byte of the two snapshots, not just chosen fields.
        EXPECT_EQ(std::memcmp(end, end2, EMF_SNAPSHOT_SIZE), 0) << "the same state at the end";
    }
}

// ---- the shared corpus -----------------------------------------------------------

std::vector<Call> WithoutAnswers(std::vector<Call> calls) {
    // Works on its own copy, as the parameter is taken by value, so the recorded run keeps its
    // answers.
    for (Call &c : calls)
        if (c.routine == SO_SIGNAL_BREAK) c.args.clear();
    return calls;
}

TEST(Corpus, EveryFileEndsCleanlyWhateverTheBufferAndStopPolicy) {
    const std::vector<std::string> files = Corpus();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << EMF_CORPUS_DIR;
    for (const std::string &path : files) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> bytes = ReadFileBytes(path);
        // The reference run, with a 2 KiB buffer. The runs below use a smaller and a much larger
        // one, so records fall across the buffer's edges at different places.
        Recording base = RunBytes(bytes, {.bufferKb = 2});
        const Status st = base.result.status;
        // Corpus files may be damaged, so refusals and aborts are allowed endings. What matters is
        // that the run ends in one of these ways and that the other runs end in the same way.
        EXPECT_TRUE(st == Status::Ok || st == Status::Aborted || st == Status::OpenFailed ||
                    st == Status::NoMemory)
            << base.result.Describe();
        if (st == Status::Aborted) {
            EXPECT_TRUE(base.result.abortCode == ABORT_BAD_DATA ||
                        base.result.abortCode == ABORT_NO_MEMORY ||
                        base.result.abortCode == ABORT_READ_NO_MEMORY)
                << base.result.Describe();
        }
        for (uint32_t kb : {1u, 64u}) {
            Recording other = RunBytes(bytes, {.bufferKb = kb});
            EXPECT_EQ(other.result.status, st) << kb << " KiB";
            // The buffer size must not show in any call, the answers included. A plain truth check
            // keeps a failure from printing two complete call lists.
            EXPECT_TRUE(other.calls == base.calls) << kb << " KiB: the calls differ";
        }
        // Here the host answers differently by design, so the answers are removed from both lists
        // before they are compared.
        Recording stepped = RunBytes(bytes, {.policy = emfhost::StopPolicy::EveryBreak});
        EXPECT_EQ(stepped.result.status, st);
        EXPECT_TRUE(WithoutAnswers(stepped.calls) == WithoutAnswers(base.calls))
            << "stopping at every break changes the calls";
    }
}

} // namespace
