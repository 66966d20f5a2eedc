// The buffered input stream and the field readers: the stream code is
// compiled in and driven directly over the reference host's file objects,
// and the whole module is run over files that need its economy or its
// unsigned offsets.
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "emf_builder.h"
#include "recording.h"

// The stream and the readers, compiled into this test.
#include "input/input_stream.cpp"
#include "input/readers.cpp"

namespace {

// The readers report fatal errors through emf::Abort; here it leaves to the
// test's jump point.
std::jmp_buf *gAbortJump;
uint32_t gAbortCode;

} // namespace

namespace emf {
void Abort(FilterProc *, uint32_t code) {
    gAbortCode = code;
    std::longjmp(*gAbortJump, 1);
}
} // namespace emf

using namespace emftest;
using emf::CurrentOffset;
using emf::GetByte;
using emf::kEndOfInput;
using emf::SeekTo;

namespace {

// Runs f (which must own nothing with a destructor); returns the code of the
// fatal report it ended with, or nothing when it returned.
template <class F> std::optional<uint32_t> AbortOf(F &&f) {
    std::jmp_buf jump;
    gAbortJump = &jump;
    if (setjmp(jump) != 0) return gAbortCode;
    f();
    return std::nullopt;
}

std::vector<uint8_t> Ramp(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 13 + 7);
    return v;
}

// An input stream over a host file object, with an instance around it for
// the readers.
struct Stream {
    std::unique_ptr<emfhost::FileObject> owned;
    emfhost::FileObject *file;
    HostInputStream *s;
    FilterProc *p;

    Stream(std::vector<uint8_t> bytes, uint32_t bufferSize, emfhost::FileOptions options = {})
        : owned(emfhost::MemoryFile(std::move(bytes))), file(owned.get()) {
        Init(bufferSize, options);
    }
    Stream(emfhost::FileObject &f, uint32_t bufferSize, emfhost::FileOptions options = {})
        : file(&f) {
        Init(bufferSize, options);
    }
    void Init(uint32_t bufferSize, const emfhost::FileOptions &options) {
        file->options = options;
        s = emf::CreateInputStream(file->file(), bufferSize);
        p = static_cast<FilterProc *>(calloc(1, sizeof(FilterProc)));
        p->st.stream = s;
    }
    ~Stream() {
        EXPECT_EQ(emf::DestroyInputStream(s), file->file());
        free(p);
    }
    const emfhost::FileCallLog &log() const { return file->log; }
    uint32_t hostCalls() const {
        const emfhost::FileCallLog &l = log();
        return l.reads + l.seeks + l.tells + l.getInfos + l.seek64s + l.tell64s;
    }
};

// A file of a given size that is all zeros apart from a few placed byte runs;
// sizes beyond 4 GiB cost nothing.
class SparseFile final : public emfhost::FileObject {
  public:
    explicit SparseFile(uint64_t size) : size_(size) {}
    void Put(uint64_t offset, std::vector<uint8_t> bytes) { runs_[offset] = std::move(bytes); }
    uint64_t Size() const override { return size_; }
    int64_t ReadAt(uint64_t offset, void *buffer, size_t count) const override {
        if (offset >= size_) return 0;
        const size_t n = size_t(std::min<uint64_t>(count, size_ - offset));
        auto *out = static_cast<uint8_t *>(buffer);
        std::memset(out, 0, n);
        for (const auto &[at, run] : runs_)
            for (size_t i = 0; i < run.size(); ++i)
                if (at + i >= offset && at + i < offset + n) out[at + i - offset] = run[i];
        return int64_t(n);
    }

  private:
    uint64_t size_;
    std::map<uint64_t, std::vector<uint8_t>> runs_;
};

// ---- the stream ----------------------------------------------------------------

TEST(InputStream, FirstByteRefillsFromTheStartAndTheEndRepeats) {
    const std::vector<uint8_t> data = Ramp(100);
    Stream st(data, 2048);
    EXPECT_EQ(st.hostCalls(), 0u) << "creating the stream touches no file";
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(GetByte(st.s), data[i]) << i;
    EXPECT_EQ(st.log().reads, 1u);
    EXPECT_EQ(st.log().readSizes, std::vector<uint32_t>{2048});
    EXPECT_EQ(st.log().getInfos, 1u);
    EXPECT_EQ(st.log().tell64s, 1u);
    EXPECT_EQ(st.log().seek64s + st.log().seeks, 0u) << "the file was already at 0";

    // Past the end: the marker, again and again, one more read each time.
    EXPECT_EQ(GetByte(st.s), kEndOfInput);
    EXPECT_EQ(GetByte(st.s), kEndOfInput);
    EXPECT_EQ(st.log().reads, 3u);
    EXPECT_EQ(st.log().seek64s + st.log().seeks, 0u);
    EXPECT_EQ(CurrentOffset(st.s), 100u);
}

TEST(InputStream, SeekInsideTheBufferCallsNoHostAndPastItRereads) {
    const std::vector<uint8_t> data = Ramp(300);
    Stream st(data, 64);
    ASSERT_EQ(GetByte(st.s), data[0]);
    const uint32_t calls = st.hostCalls();
    for (uint32_t off : {10u, 63u, 0u, 40u, 1u}) {
        SeekTo(st.s, off);
        EXPECT_EQ(CurrentOffset(st.s), off);
        EXPECT_EQ(GetByte(st.s), data[off]) << off;
    }
    EXPECT_EQ(st.hostCalls(), calls);

    // Just past the buffer: one host seek, then a fresh read from there.
    SeekTo(st.s, 64);
    EXPECT_EQ(st.log().seeks, 1u);
    EXPECT_EQ(st.log().reads, 1u);
    EXPECT_EQ(CurrentOffset(st.s), 64u);
    EXPECT_EQ(GetByte(st.s), data[64]);
    EXPECT_EQ(st.log().reads, 2u);
    EXPECT_EQ(st.log().seek64s, 0u) << "the refill found the file already there";

    // Back before the buffer: the same again.
    SeekTo(st.s, 5);
    EXPECT_EQ(GetByte(st.s), data[5]);
    EXPECT_EQ(st.log().seeks, 2u);
    EXPECT_EQ(st.log().reads, 3u);
    EXPECT_EQ(st.log().seek64s, 0u);
}

struct SlotCase {
    const char *name;
    emfhost::FileOptions options;
    int nullSlot; // 7 (seek64) or 8 (tell64): that slot alone is null; 0 none
    bool wide;    // positioned with seek64 / tell64
};

class RefillSlots : public ::testing::TestWithParam<SlotCase> {};

TEST_P(RefillSlots, SeeksOnlyWhenTheFileIsElsewhereWithTheRightPair) {
    const SlotCase c = GetParam();
    const std::vector<uint8_t> data = Ramp(300);
    Stream st(data, 64, c.options);
    if (c.nullSlot == 7) st.s->file->seek64 = nullptr;
    if (c.nullSlot == 8) st.s->file->tell64 = nullptr;
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(GetByte(st.s), data[size_t(i)]);
    // Consecutive refill, file already in place: no seek.
    ASSERT_EQ(GetByte(st.s), data[64]);
    EXPECT_EQ(st.log().seeks + st.log().seek64s, 0u);

    // Someone moves the host file; the next refill puts it back.
    HostFile *f = st.s->file;
    ASSERT_EQ(f->seek(f, 0, 250), 0);
    const uint32_t seeksBefore = st.log().seeks;
    for (int i = 65; i < 128; ++i)
        ASSERT_EQ(GetByte(st.s), data[size_t(i)]);
    ASSERT_EQ(GetByte(st.s), data[128]);

    const emfhost::FileCallLog &l = st.log();
    EXPECT_EQ(l.reads, 3u);
    EXPECT_EQ(l.getInfos, 3u) << "every refill asks for the 64-bit slots";
    if (c.wide) {
        EXPECT_EQ(l.tell64s, 3u);
        EXPECT_EQ(l.seek64s, 1u);
        EXPECT_EQ(l.tells, 0u);
        EXPECT_EQ(l.seeks, seeksBefore);
    } else {
        EXPECT_EQ(l.tells, 3u);
        EXPECT_EQ(l.seeks, seeksBefore + 1);
        EXPECT_EQ(l.tell64s + l.seek64s, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Slots, RefillSlots,
                         ::testing::Values(SlotCase{"wide", {}, 0, true},
                                           SlotCase{"refuses64", {.refuse64 = true}, 0, false},
                                           SlotCase{"no64Slots", {.no64Slots = true}, 0, false},
                                           SlotCase{"noSeek64", {}, 7, false},
                                           SlotCase{"noTell64", {}, 8, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(InputStream, FailedSeekOrReadEndsTheInputQuietly) {
    const std::vector<uint8_t> data = Ramp(100);
    {
        Stream st(data, 16, {.failReadsFrom = 0});
        EXPECT_EQ(GetByte(st.s), kEndOfInput);
        EXPECT_EQ(st.log().reads, 1u);
    }
    {
        // Reads stop at offset 16: the first buffer is whole, the next fails.
        Stream st(data, 16, {.failReadsFrom = 16});
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(GetByte(st.s), data[size_t(i)]);
        EXPECT_EQ(GetByte(st.s), kEndOfInput);
    }
    {
        // The file is elsewhere and will not seek: no read is even tried.
        Stream st(data, 16, {.failSeeks = true});
        SeekTo(st.s, 50);
        EXPECT_EQ(GetByte(st.s), kEndOfInput);
        EXPECT_EQ(st.log().reads, 0u);
    }
}

TEST(InputStream, SeekWithOrigin) {
    const std::vector<uint8_t> data = Ramp(200);
    Stream st(data, 32);
    for (int i = 0; i < 10; ++i)
        GetByte(st.s);
    emf::SeekWithOrigin(st.s, 5, 1); // from the current position
    EXPECT_EQ(GetByte(st.s), data[15]);
    emf::SeekWithOrigin(st.s, -3, 1);
    EXPECT_EQ(GetByte(st.s), data[13]);
    emf::SeekWithOrigin(st.s, 150, 0);
    EXPECT_EQ(GetByte(st.s), data[150]);
    emf::SeekWithOrigin(st.s, 20, 9); // any other origin: from the start
    EXPECT_EQ(GetByte(st.s), data[20]);
    emf::SeekWithOrigin(st.s, -10, 2); // from the end, through the host
    EXPECT_EQ(CurrentOffset(st.s), 190u);
    EXPECT_EQ(GetByte(st.s), data[190]);

    // A host that cannot seek from the end leaves the stream where it was.
    st.file->options.failSeeks = true;
    SeekTo(st.s, 195); // inside the buffer: no host call
    emf::SeekWithOrigin(st.s, -100, 2);
    EXPECT_EQ(CurrentOffset(st.s), 195u);
    EXPECT_EQ(GetByte(st.s), data[195]);
}

TEST(InputStream, OffsetsPast2GiBAreUnsigned) {
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "64-bit slots" : "32-bit slots");
        SparseFile file(0x100000000ull);
        file.Put(0x80000000u, {0x11, 0x22, 0x33, 0x44});
        file.Put(0xFFFFFF00u, {0x55, 0x66});
        Stream st(file, 2048, {.refuse64 = !wide});
        SeekTo(st.s, 0x80000000u);
        EXPECT_EQ(st.s->bufferOffset, int64_t(0x80000000u));
        EXPECT_EQ(CurrentOffset(st.s), 0x80000000u);
        EXPECT_EQ(GetByte(st.s), 0x11u);
        EXPECT_EQ(GetByte(st.s), 0x22u);
        EXPECT_EQ(CurrentOffset(st.s), 0x80000002u);
        // One seek (the SeekTo); the refill saw the file at bufferOffset.
        EXPECT_EQ(st.log().seeks + st.log().seek64s, 1u);

        SeekTo(st.s, 0xFFFFFF00u);
        EXPECT_EQ(GetByte(st.s), 0x55u);
        EXPECT_EQ(CurrentOffset(st.s), 0xFFFFFF01u);
        EXPECT_EQ(st.log().seeks + st.log().seek64s, 2u);
        SeekTo(st.s, 0x80000003u);
        EXPECT_EQ(GetByte(st.s), 0x44u);
    }
}

// ---- readers ---------------------------------------------------------------------

TEST(Readers, LittleEndianAcrossEveryBufferBoundary) {
    const std::vector<uint8_t> data = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                       0x07, 0x08, 0xF6, 0xFF, 0xFF, 0xFF};
    for (uint32_t size : {1u, 2u, 3u, 5u, 2048u}) {
        SCOPED_TRACE(size);
        Stream st(data, size);
        uint16_t a = 0;
        uint32_t b = 0;
        int32_t c = 0, d = 0;
        EXPECT_EQ(AbortOf([&] {
                      a = emf::ReadU16(st.p);
                      b = emf::ReadU32(st.p);
                      c = emf::ReadI32(st.p); // bytes 6..9
                      SeekTo(st.s, 8);
                      d = emf::ReadAbs32(st.p);
                  }),
                  std::nullopt);
        EXPECT_EQ(a, 0x0201);
        EXPECT_EQ(b, 0x06050403u);
        EXPECT_EQ(c, int32_t(0xFFF60807u));
        EXPECT_EQ(d, 10);
    }
}

struct EndCase {
    std::vector<uint8_t> data;
    int width; // 16 or 32
    bool aborts;
};

class EndOfInput : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndOfInput, AFieldCutShortAbortsWith9) {
    const EndCase c = GetParam();
    for (uint32_t size : {1u, 2u, 2048u}) {
        SCOPED_TRACE(size);
        Stream st(c.data, size);
        uint32_t v = 0;
        auto code = AbortOf([&] { v = c.width == 16 ? emf::ReadU16(st.p) : emf::ReadU32(st.p); });
        if (c.aborts) {
            EXPECT_EQ(code, std::optional<uint32_t>(ABORT_BAD_DATA));
        } else {
            EXPECT_EQ(code, std::nullopt);
            EXPECT_EQ(v, c.width == 16 ? 0xBBAAu : 0xDDCCBBAAu);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndOfInput,
                         ::testing::Values(EndCase{{}, 16, true}, EndCase{{0xAA}, 16, true},
                                           EndCase{{0xAA, 0xBB}, 16, false},
                                           EndCase{{0xAA, 0xBB, 0xCC}, 32, true},
                                           EndCase{{0xAA, 0xBB, 0xCC, 0xDD}, 32, false}));

TEST(Readers, ReadAbs32) {
    const std::vector<std::pair<uint32_t, int32_t>> cases = {{0, 0},
                                                             {5, 5},
                                                             {0xFFFFFFF6u, 10},
                                                             {0xFFFFFFFFu, 1},
                                                             {0x7FFFFFFF, INT32_MAX},
                                                             {0x80000001u, INT32_MAX},
                                                             {0x80000000u, INT32_MIN}};
    for (const auto &[bits, want] : cases) {
        EmfBuilder b(EmfBuilder::NoHeader{});
        b.Append({uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)});
        Stream st(b.bytes(), 2048);
        int32_t got = 0;
        EXPECT_EQ(AbortOf([&] { got = emf::ReadAbs32(st.p); }), std::nullopt);
        EXPECT_EQ(got, want) << std::hex << bits;
    }
}

// ---- floats ----------------------------------------------------------------------

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(FloatBitsToInt, ListedValues) {
    const std::vector<std::pair<uint32_t, int32_t>> cases = {
        {0x3F800000u, 1}, // 1.0
        {Bits(2.75f), 2},
        {Bits(-2.75f), -2},
        {Bits(0.5f), 0},
        {Bits(100.0f), 100},
        {Bits(8388607.5f), 8388607},
        {0x80000000u, 0}, // -0.0
        {Bits(0.999f), 0},
        {0x00000001u, 0}, // denormal
        {0x807FFFFFu, 0},
        {0x00000000u, 0},
        // Exponent above 23: exact while it fits in 32 bits.
        {Bits(16777216.0f), 16777216},
        {0x4B800001u, 16777218},
        {Bits(1073741824.0f), 1073741824},
        {0x4EFFFFFFu, 2147483520},
        {0xCEFFFFFFu, -2147483520},
        {0xCF000000u, INT32_MIN}, // -2^31 fits
        // Beyond: saturation; infinities saturate; NaN gives 0.
        {0x4F000000u, INT32_MAX},
        {0xCF000001u, INT32_MIN},
        {Bits(3e38f), INT32_MAX},
        {Bits(-3e38f), INT32_MIN},
        {0x53000000u, INT32_MAX}, // exponent 39
        {0x53800000u, INT32_MAX}, // exponent 40
        {0x7F7FFFFFu, INT32_MAX},
        {0x7F800000u, INT32_MAX},
        {0xFF800000u, INT32_MIN},
        {0x7FC00000u, 0},
        {0xFFC00000u, 0},
        {0x7F800001u, 0},
        {0xFFFFFFFFu, 0},
    };
    for (const auto &[bits, want] : cases)
        EXPECT_EQ(emf::FloatBitsToInt(bits), want) << std::hex << bits;
}

// Host floating point as the reference: truncation toward zero, saturated,
// NaN 0.
int32_t Reference(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    if (std::isnan(f)) return 0;
    const double t = std::trunc(double(f));
    if (t >= 2147483647.0) return INT32_MAX;
    if (t <= -2147483648.0) return INT32_MIN;
    return int32_t(t);
}

TEST(FloatBitsToInt, AgreesWithTruncationEverywhere) {
    // Every exponent with edge and pseudo-random significands and signs.
    uint32_t x = 12345;
    for (uint32_t e = 0; e < 256; ++e)
        for (uint32_t m : {0u, 1u, 0x400000u, 0x7FFFFFu, 0x555555u}) {
            for (uint32_t s : {0u, 1u}) {
                const uint32_t bits = (s << 31) | (e << 23) | m;
                ASSERT_EQ(emf::FloatBitsToInt(bits), Reference(bits)) << std::hex << bits;
            }
        }
    for (int i = 0; i < 1000000; ++i) {
        x = x * 1664525u + 1013904223u;
        ASSERT_EQ(emf::FloatBitsToInt(x), Reference(x)) << std::hex << x;
    }
}

TEST(Readers, ReadFloatAsIntMakesNoEndOfInputTest) {
    struct Case {
        std::vector<uint8_t> data;
        int32_t want;
    };
    const std::vector<Case> cases = {
        {{0x00, 0x00, 0x80, 0x3F}, 1},
        {{0x00, 0x00, 0x30, 0xC0}, -2},  // -2.75
        {{0x00, 0x00, 0x80}, INT32_MIN}, // the missing byte counts as 0xFF: -infinity
        {{}, 0},                         // 0xFFFFFFFF: a NaN
    };
    for (const Case &c : cases) {
        Stream st(c.data, 2048);
        int32_t got = 7;
        EXPECT_EQ(AbortOf([&] { got = emf::ReadFloatAsInt(st.p); }), std::nullopt);
        EXPECT_EQ(got, c.want);
    }
}

// ---- through the module ------------------------------------------------------------

TEST(ModuleInput, HeaderFieldCutAfterItsFirstByteAborts) {
    // The file ends after the first byte of the 16-bit nHandles (offset 56).
    std::vector<uint8_t> bytes = MinimalEmf();
    bytes.resize(57);
    Recording run = RunBytes(bytes);
    EXPECT_EQ(run.result.status, emfhost::RunResult::Status::Aborted) << run.result.Describe();
    EXPECT_EQ(run.result.abortCode, ABORT_BAD_DATA);
    EXPECT_EQ(Count(run.calls, SO_ABORT, ABORT_BAD_DATA), 1u);

    bytes.resize(58); // nHandles whole, the next skip runs off the end
    run = RunBytes(bytes);
    EXPECT_EQ(run.result.abortCode, ABORT_BAD_DATA);
}

TEST(ModuleInput, RecordsInsideTheBufferCostNoHostCall) {
    EmfBuilder b;
    for (int i = 0; i < 40; ++i)
        b.Begin(EMR_GDICOMMENT).U32(8).Pad(8).End();
    std::vector<uint8_t> bytes = b.Finish();
    // Trailing bytes, so that even the EOF record ends inside the buffer
    // (a position exactly at the buffer's end is outside it).
    bytes.resize(bytes.size() + 4);
    ASSERT_LT(bytes.size(), 2048u);
    for (const emfhost::FileOptions &o :
         {emfhost::FileOptions{}, emfhost::FileOptions{.refuse64 = true}}) {
        Recording run = RunBytes(bytes, {}, o);
        ASSERT_EQ(run.result.status, emfhost::RunResult::Status::Ok) << run.result.Describe();
        // One refill for the whole run: getInfo, tell, read; never a seek.
        EXPECT_EQ(run.fileLog.reads, 1u);
        EXPECT_EQ(run.fileLog.getInfos, 1u);
        EXPECT_EQ(run.fileLog.tells + run.fileLog.tell64s, 1u);
        EXPECT_EQ(run.fileLog.seeks + run.fileLog.seek64s, 0u);
    }
}

TEST(ModuleInput, RecordsPast2GiBAreReadWithEitherSlotPair) {
    // header | GDICOMMENT up to 2^31 | GDICOMMENT up to 0xFFFFFFE0 | EOF
    const uint32_t second = 0x80000000u, eof = 0xFFFFFFE0u;
    EmfBuilder head;
    head.RawRecord(EMR_GDICOMMENT, second - kHeaderSize);
    EmfBuilder mid(EmfBuilder::NoHeader{});
    mid.RawRecord(EMR_GDICOMMENT, eof - second);
    EmfBuilder tail(EmfBuilder::NoHeader{});
    tail.Record(EMR_EOF, {0, 16, kEofSize});
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "64-bit slots" : "32-bit slots");
        SparseFile file(0x100000000ull);
        file.Put(0, head.bytes());
        file.Put(second, mid.bytes());
        file.Put(eof, tail.bytes());
        file.options.refuse64 = !wide;
        Recording run = RunFileObject(file);
        ASSERT_EQ(run.result.status, emfhost::RunResult::Status::Ok) << run.result.Describe();
        const std::vector<Call> reads = run.ReadCalls();
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].routine, SO_SIGNAL_BREAK);
        EXPECT_EQ(reads[0].code, BREAK_END_OF_FILE);
        EXPECT_EQ(run.fileLog.seeks, 2u) << "one seek per skipped giant record";
        EXPECT_EQ(run.fileLog.seek64s, 0u);
    }
}

} // namespace
