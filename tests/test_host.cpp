// The reference host itself: file objects, the abort guard and the record it
// reports, per-session options, the trace sink's text, and the command-line
// tool's output and exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "emf_builder.h"
#include "emfhost/host.h"
#include "emfhost/trace_sink.h"
#include "recording.h"

using emfhost::RunOptions;
using emfhost::RunResult;
using emfhost::StopPolicy;
using emftest::EmfBuilder;
using emftest::MinimalEmf;

namespace {

// Plays the bytes through the shared module with a fresh file object and trace sink and returns
// the sink's text, so two calls on the same bytes can be compared as strings. The caller may ask
// for the RunResult as well.
std::string Trace(const std::vector<uint8_t> &bytes, RunOptions options = {},
                  RunResult *result = nullptr, emfhost::TraceOptions traceOptions = {}) {
    const emfhost::Module *m = emftest::TheModule();
    // Without a module the text is empty and *result stays as the caller left it, so tests that
    // pass one see its initial values.
    if (m == nullptr) return {};
    auto file = emfhost::MemoryFile(bytes);
    emfhost::TraceSink sink(nullptr, traceOptions);
    RunResult r = emfhost::RunFile(*m, *file, sink, options);
    if (result != nullptr) *result = r;
    sink.Flush();
    return sink.text();
}

// Header-walk stress: many records the loop skips, of sizes that straddle
// 1 KiB buffer boundaries, and a few that draw or ask for a break.
std::vector<uint8_t> ManyRecords() {
    EmfBuilder b;
    for (uint32_t i = 0; i < 300; ++i) {
        // The padding is 4 + (i * 37) % 1500 bytes: 4 for i = 0, 41 for i = 1, 1484 for i = 40,
        // then 21 for i = 41 as the modulus wraps. The record starts therefore drift against any
        // buffer boundary, and some records are larger than a 1 KiB buffer. The file as a whole is
        // larger than 64 KiB.
        b.Begin(EMR_GDICOMMENT).U32(0).Pad(4 + (i * 37) % 1500, uint8_t(i)).End();
        if (i % 50 == 0) b.Record(EMR_SETBKMODE, {1 + i % 2});
        if (i % 70 == 0) b.Record(EMR_SETWINDOWORGEX, {i, i});
    }
    return b.Finish();
}

} // namespace

// ---- the driver ------------------------------------------------------------

TEST(Host, TraceOfMinimalFile) {
    RunResult r;
    const std::string text = Trace(MinimalEmf(), {}, &r);
    EXPECT_EQ(r.status, RunResult::Status::Ok);
    // The whole file is consumed by a single Read, since the default policy lets the module run on
    // to the end-of-file break.
    EXPECT_EQ(r.readCalls, 1u);
    // The attribute lines come from the section's starting state, as the file has no drawing
    // records. The "-> 1" at the end is the host's answer to the break, which
    // TraceOptions::breakAnswers can leave out.
    EXPECT_EQ(text, "SOSetSectionKind 6 0 0\n"
                    "SOSetGraphicHeader frame=(0,0)-(794,1122) res=96x95\n"
                    "SOPalette 256 entries (grey ramp)\n"
                    "SOEmitGraphicAttr GAT_BK_COLOR color=0xFFFFFF\n"
                    "SOEmitGraphicAttr GAT_TEXT_COLOR color=0x000000\n"
                    "SOEmitGraphicAttr GAT_CURRENT_POSITION (0,0)\n"
                    "SOEmitGraphicAttr GAT_SECTION_START value=0\n"
                    "SOEmitGraphicAttr GAT_BRUSH style=0 color=0xFFFFFF hatch=0\n"
                    "SOEmitGraphicAttr GAT_PEN style=0 widthX=0 widthY=0 color=0x000000\n"
                    "SOSignalBreak BREAK_END_OF_FILE -> 1\n");
}

TEST(Host, TraceDoesNotDependOnBufferSizeOrStopPolicy) {
    const std::vector<uint8_t> file = ManyRecords();
    // The answer to a break is the host's choice and differs between the stop policies, so it has
    // to be left out before the texts can be equal.
    emfhost::TraceOptions noAnswers;
    noAnswers.breakAnswers = false;
    RunResult r;
    const std::string reference = Trace(file, {}, &r, noAnswers);
    // A reference from a failed run would make the comparisons below meaningless, so the test
    // stops here.
    ASSERT_EQ(r.status, RunResult::Status::Ok) << r.Describe();
    for (uint32_t kb : {1u, 2u, 64u}) {
        RunOptions o;
        o.bufferKb = kb;
        EXPECT_EQ(Trace(file, o, nullptr, noAnswers), reference) << kb << " KiB";
        // Under this policy the module returns to the host at each break and is called again. The
        // text must show no repeated or lost call at those joins.
        o.policy = StopPolicy::EveryBreak;
        EXPECT_EQ(Trace(file, o, &r, noAnswers), reference) << kb << " KiB, every break";
        EXPECT_EQ(r.status, RunResult::Status::Ok);
    }
}

// The abort leaves the module by longjmp; the result names the record from
// the file's bytes, under either stop policy.
TEST(Host, AbortReportsTheRecord) {
    struct Case {
        const char *name;
        uint32_t type, size; // the bad record's header
        bool eof;            // EMR_EOF after it
    };
    // The first two headers have a size that fits, 8 bytes of header and 8 of body, so the type
    // alone is at fault. The last three have a good type and a bad size. In "end wraps", adding
    // 0xFFFFFFF8 to the offset in 32 bits gives an end 8 bytes before the record itself, which a
    // plain "end <= file size" test would accept.
    const Case cases[] = {
        {"type 0", 0, 16, true},
        {"type 121", EMR_COLORMATCHTOTARGETW, 16, true},
        {"size 0", EMR_GDICOMMENT, 0, true},
        {"end beyond the file", EMR_GDICOMMENT, 0x10000, false},
        {"end wraps", EMR_GDICOMMENT, 0xFFFFFFF8u, true},
    };
    for (const Case &c : cases) {
        for (StopPolicy policy : {StopPolicy::AtEndOfFile, StopPolicy::EveryBreak}) {
            EmfBuilder b;
            b.Record(EMR_GDICOMMENT, {0, 1, 2});
            b.Record(EMR_SETBKMODE, {2});
            // RawRecord writes the header as given, whatever the real length of the body, and
            // returns the record's file offset, which is the offset the result must report.
            const uint32_t at = b.RawRecord(c.type, c.size, std::vector<uint8_t>(8));
            const std::vector<uint8_t> file = c.eof ? b.Finish() : b.FinishWithoutEof();
            RunOptions o;
            o.policy = policy;
            RunResult r;
            const std::string text = Trace(file, o, &r);
            SCOPED_TRACE(c.name);
            EXPECT_EQ(r.status, RunResult::Status::Aborted);
            EXPECT_EQ(r.abortCode, ABORT_BAD_DATA);
            // The open has already succeeded when the record loop meets the bad header, so
            // openResult keeps its success and status alone tells of the abort.
            EXPECT_EQ(r.openResult, EMF_OK);
            EXPECT_EQ(r.recordOffset, at);
            EXPECT_EQ(r.recordType, c.type);
            EXPECT_NE(text.find("SOAbort ABORT_BAD_DATA\n"), std::string::npos);
            char where[48];
            std::snprintf(where, sizeof where, "at record offset 0x%X", at);
            EXPECT_NE(r.Describe().find(where), std::string::npos) << r.Describe();
        }
    }
}

// With no EMR_EOF the loop goes on to look for a header at the very end of the file. There are no
// bytes there to take a type from, so the type is reported as 0 and described as unknown, while
// the offset equals the file size.
TEST(Host, InputEndingAfterARecordIsReportedAtTheEnd) {
    EmfBuilder b;
    b.Record(EMR_GDICOMMENT, {0});
    const std::vector<uint8_t> file = b.FinishWithoutEof();
    RunResult r;
    Trace(file, {}, &r);
    EXPECT_EQ(r.status, RunResult::Status::Aborted);
    EXPECT_EQ(r.recordOffset, file.size());
    EXPECT_EQ(r.recordType, 0u);
    EXPECT_NE(r.Describe().find("type unknown"), std::string::npos);
}

TEST(Host, NotAnEmf) {
    RunResult r;
    // 200 bytes are enough for a header to be read and judged, so the open returns an error in the
    // normal way and nothing aborts.
    Trace(std::vector<uint8_t>(200, 'x'), {}, &r);
    EXPECT_EQ(r.status, RunResult::Status::OpenFailed);
    EXPECT_EQ(r.openResult, ERR_BAD_DATA);

    // Too short for a header: the open itself aborts.
    Trace({1, 0, 0, 0, 8}, {}, &r);
    // openResult is the same as for the file above, so a caller has to look at status to tell a
    // refused file from an aborted open. The type is known here because the first four of the five
    // bytes are complete and read as 1, EMR_HEADER.
    EXPECT_EQ(r.status, RunResult::Status::Aborted);
    EXPECT_EQ(r.openResult, ERR_BAD_DATA);
    EXPECT_EQ(r.recordOffset, 0u);
    EXPECT_EQ(r.recordType, EMR_HEADER);
}

// Option 112 travels with the session, not through process-wide state.
TEST(Host, BufferSizeIsPerSession) {
    const emfhost::Module *m = emftest::TheModule();
    ASSERT_NE(m, nullptr);
    const std::vector<uint8_t> bytes = ManyRecords();
    // The order matters. 0 means the default size, and it comes last, after 1: a setting left
    // behind by the session before would show up as a first read of 1024 bytes.
    for (uint32_t kb : {64u, 1u, 0u}) {
        auto file = emfhost::MemoryFile(bytes);
        emfhost::Sink sink;
        RunOptions o;
        o.bufferKb = kb;
        EXPECT_EQ(emfhost::RunFile(*m, *file, sink, o).status, RunResult::Status::Ok);
        ASSERT_FALSE(file->log.readSizes.empty());
        // The first read asks for a full buffer, so its size shows the buffer the session really
        // got: 65536 bytes for 64 and 1024 for 1.
        EXPECT_EQ(file->log.readSizes[0], (kb != 0 ? kb : EMF_DEFAULT_BUFFER_KB) * 1024u);
    }
}

// A sink's direct routines replace the session's for their ids and get the
// sink as the second user value; every other call still reaches its
// virtual, and the session's own bookkeeping (breaks, the end) holds.
class DirectSink : public emfhost::Sink {
  public:
    // The four counters separate the two routes: direct is raised by the routine in the table,
    // virtualCalls by the virtual that the routine replaces. A graphic call that took the usual
    // way would be counted in virtualCalls.
    uint32_t direct = 0, virtualCalls = 0, breaks = 0, otherCalls = 0;
    void EmitGraphic(uint32_t, uint32_t, const void *) override { ++virtualCalls; }
    void EmitGraphicAttr(uint32_t, uint32_t, const void *) override { ++otherCalls; }
    void SignalBreak(uint32_t, uint32_t) override { ++breaks; }
    const DirectRoutine *DirectRoutines(size_t *count) const override {
        // The table is static because the caller uses the pointer after this method has returned.
        // The lambda captures nothing, so it converts to a plain function pointer. The inner cast
        // to SOEmitGraphicFn fixes its signature before VwRoutine erases it, and must match the id
        // beside it.
        static const DirectRoutine kOwn[] = {
            {SO_EMIT_GRAPHIC, reinterpret_cast<VwRoutine>(static_cast<SOEmitGraphicFn>(
                                  [](uint32_t, uint32_t, const void *, void *, void *user2) {
                                      // A plain function has no this, so the sink is reached
                                      // through user2, the second user value.
                                      ++static_cast<DirectSink *>(user2)->direct;
                                  }))}};
        *count = 1;
        return kOwn;
    }
};

TEST(Host, DirectRoutinesReachTheSinkWithoutTheSession) {
    const emfhost::Module *m = emftest::TheModule();
    ASSERT_NE(m, nullptr);
    EmfBuilder b;
    b.Record(EMR_SETTEXTCOLOR, {0xFF});
    b.Begin(EMR_RECTANGLE).Rect(0, 0, 10, 10).End();
    b.Begin(EMR_ELLIPSE).Rect(0, 0, 10, 10).End();
    const std::vector<uint8_t> bytes = b.Finish();
    auto file = emfhost::MemoryFile(bytes);
    DirectSink sink;
    EXPECT_EQ(emfhost::RunFile(*m, *file, sink, {}).status, RunResult::Status::Ok);
    // The rectangle and the ellipse give at least one graphic call each. A lower bound is used so
    // that further graphic calls do not break the test.
    EXPECT_GE(sink.direct, 2u);
    EXPECT_EQ(sink.virtualCalls, 0u);
    // The table names SO_EMIT_GRAPHIC alone, so attribute calls and breaks must still arrive at
    // the virtuals.
    EXPECT_GT(sink.otherCalls, 0u);
    EXPECT_GT(sink.breaks, 0u);
}

TEST(Host, SessionStepsAndSnapshots) {
    const emfhost::Module *m = emftest::TheModule();
    ASSERT_NE(m, nullptr);
    auto file = emfhost::MemoryFile(MinimalEmf());
    emftest::RecordingSink sink;
    RunOptions o;
    emfhost::Session s(*m, *file, sink, o);
    ASSERT_TRUE(s.Up());
    ASSERT_EQ(s.Open(), EMF_OK);
    ASSERT_EQ(s.Section(), EMF_OK);
    uint8_t start[EMF_SNAPSHOT_SIZE];
    // Taken after Section and before the first Read, so the snapshot stands for a section of which
    // nothing has been read. Restoring it below puts the resume position back to 0.
    s.TakeSnapshot(start);
    uint32_t result = 1;
    ASSERT_TRUE(s.Read(&result));
    EXPECT_EQ(result, EMF_OK);
    EXPECT_TRUE(s.AtEndOfFile());
    EXPECT_EQ(s.resumePosition(), MinimalEmf().size());
    // Back to the start: the same records again.
    s.RestoreSnapshot(start);
    EXPECT_EQ(s.resumePosition(), 0u);
    ASSERT_TRUE(s.Read(&result));
    EXPECT_TRUE(s.AtEndOfFile());
    // Past the end: the next read aborts, and the session says so.
    EXPECT_FALSE(s.Read(&result));
    EXPECT_TRUE(s.aborted());
    EXPECT_EQ(s.abortCode(), ABORT_BAD_DATA);
    EXPECT_FALSE(s.Read(&result)); // nothing more after an abort
    s.Close();
}

// ---- file objects --------------------------------------------------------

TEST(Host, FileSlots) {
    // Byte i holds the value i, so the first byte of a read tells where it started: four before
    // the end of 100 bytes is 96.
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    auto f = emfhost::MemoryFile(bytes);
    HostFile *h = f->file();
    uint8_t buf[16];
    uint32_t got = 0, pos = 0;

    EXPECT_EQ(h->seek(h, 2, -4), 0); // from the end
    // A read that runs past the end succeeds with what is there, 4 of 16 bytes. Callers must go by
    // the count and not by the return value.
    EXPECT_EQ(h->read(h, buf, 16, &got), 0);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(buf[0], 96);
    EXPECT_EQ(h->read(h, buf, 16, &got), 0); // at the end: success, no bytes
    EXPECT_EQ(got, 0u);
    // The reads above left the position at 100, so -50 leads to 50. From there -51 would give -1,
    // which is refused.
    EXPECT_EQ(h->seek(h, 1, -50), 0); // relative
    EXPECT_EQ(h->tell(h, &pos), 0);
    EXPECT_EQ(pos, 50u);
    EXPECT_NE(h->seek(h, 1, -51), 0); // before the start
    // Origin 0 takes the offset as unsigned, like the module's offsets.
    EXPECT_EQ(h->seek(h, 0, int32_t(0x80000000u)), 0);
    EXPECT_EQ(h->tell(h, &pos), 0);
    // A position far beyond the 100 bytes is accepted by seek and reported by tell. As a signed
    // offset the same bits would be negative and count as before the start.
    EXPECT_EQ(pos, 0x80000000u);
    int64_t pos64 = 0;
    EXPECT_EQ(h->seek64(h, 0, 10), 0);
    EXPECT_EQ(h->tell64(h, &pos64), 0);
    EXPECT_EQ(pos64, 10);
    EXPECT_NE(h->slot6, nullptr);

    EXPECT_EQ(h->getInfo(h, FILE_INFO_64BIT, nullptr), 0);
    f->options.refuse64 = true;
    EXPECT_NE(h->getInfo(h, FILE_INFO_64BIT, nullptr), 0);
    f->options.no64Slots = true;
    // The file is fetched again after the option is set, and its table now has null 64-bit slots.
    // With refuse64 the slots stay in place and getInfo says no instead.
    h = f->file();
    EXPECT_EQ(h->seek64, nullptr);
    EXPECT_EQ(h->tell64, nullptr);

    // Bytes from offset 12 on fail. A read of 16 at offset 8 delivers bytes 8 to 11 and succeeds,
    // and the next one starts at 12 and fails.
    f->options.failReadsFrom = 12;
    EXPECT_EQ(h->seek(h, 0, 8), 0);
    EXPECT_EQ(h->read(h, buf, 16, &got), 0); // stops short of the failing bytes
    EXPECT_EQ(got, 4u);
    EXPECT_NE(h->read(h, buf, 16, &got), 0);
    f->options.failSeeks = true;
    EXPECT_NE(h->seek(h, 0, 0), 0);

    // Failed calls are counted too: the four reads include the one refused at offset 12, and the
    // six seeks include the one before the start and the one under failSeeks.
    EXPECT_EQ(f->log.reads, 4u);
    EXPECT_EQ(f->log.seeks, 6u);
    EXPECT_EQ(f->log.tells, 2u);
    EXPECT_EQ(f->log.getInfos, 2u);
    EXPECT_EQ(f->log.seek64s, 1u);
    EXPECT_EQ(f->log.tell64s, 1u);
    // These are the sizes asked for, not the bytes delivered, so the short, empty and failed reads
    // appear as 16 as well.
    EXPECT_EQ(f->log.readSizes, (std::vector<uint32_t>{16, 16, 16, 16}));
}

TEST(Host, OpenPath) {
    char path[] = "/tmp/emfhost-test-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> bytes = MinimalEmf();
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    std::string error;
    auto f = emfhost::OpenPath(path, &error);
    ASSERT_NE(f, nullptr) << error;
    EXPECT_EQ(f->Size(), bytes.size());
    std::vector<uint8_t> back(bytes.size());
    // The request is 10 bytes longer than both the file and the buffer. The test relies on ReadAt
    // stopping at the end of the file, which is what keeps the write inside back.
    EXPECT_EQ(f->ReadAt(0, back.data(), back.size() + 10), int64_t(bytes.size()));
    EXPECT_EQ(back, bytes);
    unlink(path);

    EXPECT_EQ(emfhost::OpenPath("/nonexistent/file.emf", &error), nullptr);
    EXPECT_FALSE(error.empty());
    // On Linux a directory can be opened for reading like a file, so OpenPath has to refuse it by
    // some check beyond a successful open.
    EXPECT_EQ(emfhost::OpenPath("/tmp", &error), nullptr);
}

// ---- names and the trace sink's decoding ------------------------------------

TEST(Host, RecordTypeNames) {
    for (uint32_t t = 1; t <= 122; ++t) {
        const std::string name = emfhost::RecordTypeName(t);
        EXPECT_EQ(name.rfind("EMR_", 0), 0u) << t;
        const bool numeric = name == "EMR_" + std::to_string(t);
        // Three types in the range have no name of their own and get their number instead. Naming
        // one of them, or losing the name of another, fails here.
        EXPECT_EQ(numeric, t == 69 || t == 107 || t == 117) << name;
    }
    EXPECT_STREQ(emfhost::RecordTypeName(EMR_POLYLINE16), "EMR_POLYLINE16");
    EXPECT_STREQ(emfhost::RecordTypeName(0), "EMR_0");
    EXPECT_STREQ(emfhost::RecordTypeName(70000), "EMR_70000");
}

TEST(Host, TracePayloads) {
    TransformPayload t{};
    t.count = 1;
    // The ratios pack a numerator in the high 16 bits and a denominator in the low 16. (500 << 16)
    // | 1000 prints as 500/1000. The numerator is signed: -3 is stored as 0xFFFD and must print as
    // -3/7. The payload is 4 bytes of count and one block of 40, hence the size 44 below.
    t.blocks[0] = {TRANSFORM_SCALE_X | TRANSFORM_OFFSET_X,
                   1,
                   2,
                   3,
                   4,
                   (500u << 16) | 1000u,
                   PACKED_RATIO_ONE,
                   (uint32_t(uint16_t(-3)) << 16) | 7u,
                   PACKED_RATIO_ZERO,
                   0};
    const EmfPoint points[3] = {{0, 0}, {10, -10}, {20, 0}};
    const PolyBeginPayload begin{1, 3};
    const PenAttr pen{5, 1, 1, 0};
    const BrushAttr brush{BRUSH_SOLID, 0x02000080u, 0};
    const uint32_t u = 7;
    // Three bytes fit none of the layouts they are passed for, so each such case must fall back to
    // the size and a hex dump.
    const uint8_t odd[3] = {0xAB, 0x01, 0xFF};

    struct Case {
        bool attr;
        uint32_t code, size;
        const void *payload;
        // Null stands for a line too long to spell out: the 40-byte transform, 4 bytes short of
        // its one block. For it the test looks for the size and the start of the hex dump.
        const char *line;
    };
    const Case cases[] = {
        {false, GOP_POLY_BEGIN, 8, &begin, "SOEmitGraphic GOP_POLY_BEGIN kind=1 count=3"},
        {false, GOP_POLY_POINTS, 24, points,
         "SOEmitGraphic GOP_POLY_POINTS n=3 (0,0) (10,-10) (20,0)"},
        {false, GOP_POLY_END, 0, nullptr, "SOEmitGraphic GOP_POLY_END"},
        {false, GOP_TRANSFORM, 44, &t,
         "SOEmitGraphic GOP_TRANSFORM blocks=1 {flags=0x14 origin=(1,2) offset=(3,4) "
         "scaleX=500/1000 scaleY=1/1 crossX=-3/7 crossY=0/1}"},
        {false, GOP_STOCK_PEN, 16, &pen,
         "SOEmitGraphic GOP_STOCK_PEN style=5 widthX=1 widthY=1 color=0x000000"},
        {true, GAT_PEN, 16, &pen,
         "SOEmitGraphicAttr GAT_PEN style=5 widthX=1 widthY=1 color=0x000000"},
        {true, GAT_BRUSH, 12, &brush,
         "SOEmitGraphicAttr GAT_BRUSH style=0 color=0x02000080 hatch=0"},
        {true, GAT_ROP2, 4, &u, "SOEmitGraphicAttr GAT_ROP2 rop2=7"},
        // Sizes a decoder does not know, unknown codes, layouts not yet known:
        // size and bytes, never a read past the payload.
        {false, GOP_POLY_BEGIN, 3, odd, "SOEmitGraphic GOP_POLY_BEGIN size=3 hex=ab01ff"},
        {false, GOP_POLY_POINTS, 3, odd, "SOEmitGraphic GOP_POLY_POINTS size=3 hex=ab01ff"},
        {false, GOP_TRANSFORM, 40, &t, nullptr},
        {true, GAT_PEN, 3, odd, "SOEmitGraphicAttr GAT_PEN size=3 hex=ab01ff"},
        {false, 0x999, 3, odd, "SOEmitGraphic 0x999 size=3 hex=ab01ff"},
        {false, GOP_ELLIPSE, 3, odd, "SOEmitGraphic GOP_ELLIPSE size=3 hex=ab01ff"},
        {false, GOP_POLY_END, 3, nullptr, "SOEmitGraphic GOP_POLY_END size=3 payload=null"},
    };
    for (const Case &c : cases) {
        // A new sink for each case, so that the text is that one line and nothing held over from
        // the case before.
        emfhost::TraceSink sink;
        if (c.attr)
            sink.EmitGraphicAttr(c.code, c.size, c.payload);
        else
            sink.EmitGraphic(c.code, c.size, c.payload);
        if (c.line != nullptr)
            EXPECT_EQ(sink.text(), std::string(c.line) + "\n");
        else
            EXPECT_NE(sink.text().find(" size=40 hex="), std::string::npos) << sink.text();
    }
}

TEST(Host, TracePalette) {
    emfhost::TraceSink sink;
    sink.PaletteBegin();
    // A full palette of equal components is folded into one line, so the sink has to hold the
    // entries back until it knows how the palette ends. Anything else, such as the single entry
    // below, is printed call by call.
    for (uint32_t i = 0; i < 256; ++i)
        sink.PaletteEntry(i, i, i);
    sink.PaletteEnd();
    sink.PaletteBegin();
    sink.PaletteEntry(1, 2, 3);
    sink.PaletteEnd();
    sink.PaletteBegin(); // cut short by another call: printed as it came
    sink.PaletteEntry(9, 9, 9);
    sink.PutSpecialChar(SOCHAR_TAB);
    // A quote inside the face name comes out as \x22, so the quotes around the name stay the only
    // ones in the line.
    sink.SetFontFace(2, "Ari\"al");
    EXPECT_EQ(sink.text(), "SOPalette 256 entries (grey ramp)\n"
                           "SOPaletteBegin\nSOPaletteEntry 1 2 3\nSOPaletteEnd\n"
                           "SOPaletteBegin\nSOPaletteEntry 9 9 9\n"
                           "SOTextRun n=1 \"\\t\"\n" // a tab is a text run of its own
                           "SOSetFontFace class=2 face=\"Ari\\x22al\"\n");
}

// ---- the command-line tool ---------------------------------------------------

namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty string, the same as an empty file. Binary mode keeps
// the bytes as they are for exact comparison.
std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The tool sits next to the test executables.
std::string ToolPath() {
    char self[4096];
    // readlink does not end the string with a zero, so the path is built from the returned length.
    // The file name after the last slash is then replaced by the tool's.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "emfhost";
    std::string dir(self, size_t(n));
    return dir.substr(0, dir.rfind('/')) + "/emfhost";
}

ToolRun Tool(const std::string &args) {
    // The process id keeps test programs running at the same time out of each other's files.
    // Within one process the runs follow one another and each removes its files, so the names can
    // be used again.
    const std::string out = "/tmp/emfhost-test-out-" + std::to_string(getpid());
    const std::string err = out + ".err";
    // The shell splits and interprets args as they stand, so paths passed in must hold no spaces
    // or special characters.
    const std::string cmd = ToolPath() + " " + args + " >" + out + " 2>" + err;
    ToolRun r;
    const int raw = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code. Death by a signal is mapped as shells
    // do it, so signal 11 gives 139 and cannot be mistaken for one of the tool's own codes.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    r.out = Slurp(out);
    r.err = Slurp(err);
    unlink(out.c_str());
    unlink(err.c_str());
    return r;
}

struct TempEmf {
    std::string path;
    explicit TempEmf(const std::vector<uint8_t> &bytes) {
        char name[] = "/tmp/emfhost-test-XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            // After a short write the path is emptied, so that a test fails on a missing file and
            // does not run on a truncated one.
            if (write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) path.clear();
            close(fd);
        }
    }
    ~TempEmf() { unlink(path.c_str()); }
};

// Counts line ends, so a last line without one is not included. The checks for exactly one line of
// error text thus also require it to be finished.
size_t Lines(const std::string &s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

} // namespace

TEST(Tool, TraceAndExitStatus) {
    if (access(ToolPath().c_str(), X_OK) != 0) GTEST_SKIP() << "no emfhost next to the tests";
    TempEmf ok(ManyRecords());
    EmfBuilder b;
    b.Record(EMR_GDICOMMENT, {0});
    const uint32_t bad = b.RawRecord(EMR_GDICOMMENT, 0, {});
    TempEmf aborts(b.Finish());
    TempEmf notEmf(std::vector<uint8_t>(300, 0x41));

    ToolRun r = Tool("trace " + ok.path);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, Trace(ManyRecords()));
    EXPECT_EQ(r.err, "");

    // The same trace apart from the break answers.
    ToolRun every = Tool("trace --stop-every-record --buffer-kb 1 " + ok.path);
    EXPECT_EQ(every.status, 0);
    emfhost::TraceOptions noAnswers;
    noAnswers.breakAnswers = false;
    auto strip = [](std::string s) {
        // Cuts from the arrow up to the line end and keeps the newline: "BREAK_END_OF_FILE -> 1"
        // becomes "BREAK_END_OF_FILE". This gives the tool's output the form that Trace has with
        // breakAnswers off.
        for (size_t at; (at = s.find(" -> ")) != std::string::npos;)
            s.erase(at, s.find('\n', at) - at);
        return s;
    };
    EXPECT_EQ(strip(every.out), Trace(ManyRecords(), {}, nullptr, noAnswers));

    r = Tool("trace " + aborts.path);
    // Exit codes by cause: 0 for a complete trace, 1 for a bad command line, 2 for a file that
    // cannot be opened or created, 3 for input that is not an EMF, and 4 for an abort in the
    // module.
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    char where[40];
    std::snprintf(where, sizeof where, "record offset 0x%X (EMR_GDICOMMENT)", bad);
    EXPECT_NE(r.err.find(aborts.path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("abort 9"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(where), std::string::npos) << r.err;
    // The trace up to and including the abort still goes to standard output, and the error line
    // goes to standard error with the code as a number.
    EXPECT_NE(r.out.find("SOAbort ABORT_BAD_DATA"), std::string::npos);

    r = Tool("trace " + notEmf.path);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(notEmf.path), std::string::npos) << r.err;

    EXPECT_EQ(Tool("trace /nonexistent/x.emf").status, 2);
    EXPECT_EQ(Tool("").status, 1);
    EXPECT_EQ(Tool("frobnicate " + ok.path).status, 1);
    // RunOptions takes 0 as the default size, but on the command line it is a usage error.
    EXPECT_EQ(Tool("trace --buffer-kb 0 " + ok.path).status, 1);
    EXPECT_EQ(Tool("trace --bogus " + ok.path).status, 1);
    EXPECT_EQ(Tool("trace").status, 1);

    // -o writes the same text to the file.
    const std::string out = ok.path + ".trace";
    r = Tool("trace -o " + out + " " + ok.path);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Slurp(out), Trace(ManyRecords()));
    // TempEmf removes just its own path, so the trace written beside it is deleted here.
    unlink(out.c_str());
    EXPECT_EQ(Tool("trace -o /nonexistent/dir/out " + ok.path).status, 2);
}

TEST(Tool, Info) {
    if (access(ToolPath().c_str(), X_OK) != 0) GTEST_SKIP() << "no emfhost next to the tests";
    EmfBuilder b;
    b.Record(EMR_GDICOMMENT, {0});
    b.Record(EMR_GDICOMMENT, {0});
    b.Record(EMR_SETBKMODE, {1});
    TempEmf f(b.Finish());
    const ToolRun r = Tool("info " + f.path);
    EXPECT_EQ(r.status, 0) << r.err;
    // The five records are the header, two comments, the background mode and EMR_EOF. The newline
    // in each expected string pins the end of the line, so trailing text would fail the test.
    for (const char *line : {"frame: (0,0)-(794,1122) device units\n", "resolution: 96x95 dpi\n",
                             "object table: 16 handles\n", "records: 5 (header nRecords 5)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
    EXPECT_NE(r.out.find("EMR_GDICOMMENT               2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("EMR_EOF                      1\n"), std::string::npos) << r.out;
}
