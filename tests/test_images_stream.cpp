// The bitmap sub-stream: VwDoSpecial and the EmfSpecial* routines, read
// through the reference host's bitmap reader and directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "emfhost/bitmap_reader.h"
#include "test_images_common.h"

using namespace emftest;
using namespace imgtest;
using emfhost::SubStreamBitmap;

namespace {

// A document converted to its end and kept open, so that sub-streams can
// be opened on the bitmaps it announced.
class OpenDocument {
  public:
    // The two status checks record failures without stopping, so a broken document still builds
    // the object. Tests notice it through the recorded failure or through a null result from Open.
    explicit OpenDocument(std::vector<uint8_t> bytes)
        : file_(emfhost::MemoryFile(std::move(bytes))), session_(*TheModule(), *file_, sink_, {}) {
        EXPECT_TRUE(session_.Up());
        EXPECT_EQ(session_.Open(), EMF_OK);
        EXPECT_EQ(session_.Section(), EMF_OK);
        uint32_t result = 0;
        // Read's return value is tested first, so result is looked at only after a successful
        // step. The loop ends on failure, on a status other than EMF_OK or at the end of the file;
        // the check after it accepts only the last.
        while (session_.Read(&result) && result == EMF_OK && !session_.AtEndOfFile()) {
        }
        EXPECT_TRUE(session_.AtEndOfFile());
    }
    const emfhost::Module &M() const { return *TheModule(); }
    // The n-th announced bitmap, opened.
    HostFile *Open(size_t n = 0) {
        // Each recorded announcement holds the record's start in args[0] and the file offset of
        // its bitmap offset field in args[1]. Both go back to doSpecial unchanged, with the
        // object's address between them.
        const std::vector<Call> refs = sink_.Of(SO_PUT_SPECIAL_REF);
        // A missing announcement is a recorded failure plus a null return, not a crash, so each
        // caller must test the pointer before using it.
        if (n >= refs.size()) {
            ADD_FAILURE() << "no bitmap " << n;
            return nullptr;
        }
        void *object = nullptr;
        EXPECT_EQ(M().doSpecial(session_.stream(), refs[n].args[0], &object, refs[n].args[1], 0, 0,
                                session_.proc()),
                  EMF_OK);
        return static_cast<HostFile *>(object);
    }
    emfhost::FileObject &file() { return *file_; }

  private:
    // The order of these members matters. The session is constructed from *file_ and sink_, so
    // both must be declared before it; destruction then runs in reverse and the session goes
    // first.
    std::unique_ptr<emfhost::FileObject> file_;
    RecordingSink sink_;
    emfhost::Session session_;
};

// Builds a complete metafile whose one bitmap record has the given type and carries the given
// bitmap, so Open() with its default index finds it.
std::vector<uint8_t> OneBitmap(const Dib &d, uint32_t type = EMR_STRETCHDIBITS) {
    EmfBuilder b;
    Blt t;
    t.type = type;
    t.dib = d;
    AddBlt(b, t);
    return b.Finish();
}

// Finds the length by seeking to the end (origin 2, offset 0) and reading the position, then puts
// the old position back with an absolute seek. A caller can measure the stream and go on reading
// where it was.
uint32_t Length(HostFile *f) {
    uint32_t pos = 0, end = 0;
    f->tell(f, &pos);
    EXPECT_EQ(f->seek(f, 2, 0), 0);
    f->tell(f, &end);
    EXPECT_EQ(f->seek(f, 0, int32_t(pos)), 0);
    return end;
}

std::vector<uint8_t> ReadN(HostFile *f, uint32_t count) {
    std::vector<uint8_t> out(count);
    // Preset to an unlikely count: a read that returns 0 without storing a count would leave a
    // vector of 12345 bytes, which fails the comparisons below.
    uint32_t got = 12345;
    EXPECT_EQ(f->read(f, out.data(), count, &got), 0);
    out.resize(got);
    return out;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// ---- the BITMAPINFO part -------------------------------------------------------

struct LengthCase {
    const char *name;
    uint16_t bitCount;
    uint32_t compression, clrUsed, cbBmi;
    // Expected length of the info part: header plus palette or masks, but not more than the cbBmi
    // bytes the record gives it.
    uint32_t bmiLen;
};

class InfoLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P(InfoLength, StreamIsTheInfoThenTheBits) {
    const LengthCase &c = GetParam();
    Dib d;
    d.bitCount = c.bitCount;
    d.compression = c.compression;
    d.clrUsed = c.clrUsed;
    d.cbBmi = c.cbBmi;
    d.cbBits = 64;
    OpenDocument doc(OneBitmap(d));
    HostFile *f = doc.Open();
    ASSERT_NE(f, nullptr);
    // Length() leaves the position at 0, so the read below still starts with the info.
    ASSERT_EQ(Length(f), c.bmiLen + d.cbBits);
    const std::vector<uint8_t> info = InfoBytes(d);
    const std::vector<uint8_t> want =
        Concat(std::vector<uint8_t>(info.begin(), info.begin() + c.bmiLen), BitsBytes(d));
    // 4096 is more than the longest stream in the table (1064 + 64 = 1128), so this one read
    // checks the content and also that nothing follows the bits.
    EXPECT_EQ(ReadN(f, 4096), want);
    EXPECT_EQ(f->close(f), 0);
}

// The lengths come from a 40-byte header plus 4 bytes per colour: 8 bits with clrUsed 0 gives 40 +
// 256 * 4 = 1064, clrUsed 16 gives 40 + 64 = 104, and 1 bit gives 40 + 8 = 48. Compression 3 adds
// three 4-byte masks, 52 in all. The record's own size caps the result, hence 440 and the last 40.
INSTANTIATE_TEST_SUITE_P(
    Images, InfoLength,
    ::testing::Values(LengthCase{"FullPalette8Bit", 8, 0, 0, 1064, 1064},
                      LengthCase{"RecordLongerThanThePalette", 8, 0, 0, 2000, 1064},
                      LengthCase{"RecordShorterThanThePalette", 8, 0, 0, 440, 440},
                      LengthCase{"ClrUsed16", 8, 0, 16, 1064, 104},
                      LengthCase{"OneBit", 1, 0, 0, 48, 48},
                      LengthCase{"TrueColourHeaderOnly", 24, 0, 0, 1064, 40},
                      LengthCase{"BitfieldMasksKept", 32, 3, 0, 52, 52},
                      LengthCase{"BitfieldMasksNotPastTheRecord", 16, 3, 0, 40, 40}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- reading and seeking -------------------------------------------------------

Dib Straddle() {
    Dib d;
    d.bitCount = 8;
    d.clrUsed = 16; // 104 bytes of info, 960 more reserved in the record
    d.cbBmi = 1064;
    d.cbBits = 200;
    return d;
}

TEST(SubStream, ReadStraddlesTheInfoAndTheBits) {
    const Dib d = Straddle();
    OpenDocument doc(OneBitmap(d));
    HostFile *f = doc.Open();
    ASSERT_NE(f, nullptr);
    const uint32_t bmiLen = 104, total = bmiLen + d.cbBits;
    const std::vector<uint8_t> info = InfoBytes(d), bits = BitsBytes(d);

    // Position 94 is ten bytes before the end of the info, so a read of 100 takes 10 bytes of info
    // and 90 of bits. The reserved bytes of the record must not show up between them.
    ASSERT_EQ(f->seek(f, 0, int32_t(bmiLen - 10)), 0);
    std::vector<uint8_t> want(info.begin() + 94, info.begin() + 104);
    want.insert(want.end(), bits.begin(), bits.begin() + 90);
    EXPECT_EQ(ReadN(f, 100), want);
    uint32_t pos = 0;
    f->tell(f, &pos);
    EXPECT_EQ(pos, bmiLen + 90);

    // A count past the end, even one whose sum with pos passes 2^32: only
    // what is left is written.
    std::vector<uint8_t> rest(1000);
    uint32_t got = 0;
    // The position is 194 here, so a 32-bit sum with this count would wrap to 193 and look as if
    // it were in range. The right answer is the 110 bytes left, which fit the 1000-byte buffer.
    EXPECT_EQ(f->read(f, rest.data(), 0xFFFFFFFFu, &got), 0);
    ASSERT_EQ(got, d.cbBits - 90);
    rest.resize(got);
    EXPECT_EQ(rest, std::vector<uint8_t>(bits.begin() + 90, bits.end()));
    f->tell(f, &pos);
    // The position now equals the length. The read that follows must still return 0, with a count
    // of zero, because ReadN checks the status too.
    EXPECT_EQ(pos, total);
    EXPECT_TRUE(ReadN(f, 10).empty());

    // Inside the bits alone, after the input moved elsewhere.
    ASSERT_EQ(f->seek(f, 0, int32_t(bmiLen + 150)), 0);
    EXPECT_EQ(ReadN(f, 5), std::vector<uint8_t>(bits.begin() + 150, bits.begin() + 155));
    f->close(f);
}

TEST(SubStream, SeekOriginsAndRefusals) {
    OpenDocument doc(OneBitmap(Straddle()));
    HostFile *f = doc.Open();
    ASSERT_NE(f, nullptr);
    // 104 bytes of info plus 200 of bits, as Straddle() lays them out.
    const int32_t total = 304;
    struct Step {
        uint16_t origin;
        int32_t offset;
        int32_t result;
        uint32_t pos; // afterwards
    };
    // The steps depend on their order, as each starts from the position the previous one left.
    // Origins 0, 1 and 2 count from the start, the current position and the end. Position 304
    // itself is allowed, but anything outside 0 to 304 returns -8 and moves nothing: from 300, a
    // relative 5 is refused and a relative 4 accepted. The INT32 extremes check that the sum does
    // not wrap into range. The unknown origin 7 returns 0 and leaves the position alone.
    const Step steps[] = {
        {0, 100, 0, 100},        {0, -1, -8, 100},        {0, total, 0, 304},
        {0, total + 1, -8, 304}, {1, -4, 0, 300},         {1, 5, -8, 300},
        {1, 4, 0, 304},          {1, -305, -8, 304},      {1, INT32_MAX, -8, 304},
        {1, INT32_MIN, -8, 304}, {1, -total, 0, 0},       {2, 0, 0, 304},
        {2, 1, -8, 304},         {2, -total, 0, 0},       {2, -total - 1, -8, 0},
        {2, -4, 0, 300},         {0, INT32_MAX, -8, 300}, {7, 12, 0, 300},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << "origin " << s.origin << " offset " << s.offset);
        EXPECT_EQ(f->seek(f, s.origin, s.offset), s.result);
        uint32_t pos = 0;
        EXPECT_EQ(f->tell(f, &pos), 0);
        EXPECT_EQ(pos, s.pos);
    }
    f->close(f);
}

// The object is laid out like a host file object.
TEST(SubStream, RoutineSlotsTellAtOpenAndGetInfo) {
    OpenDocument doc(OneBitmap(Dib()));
    HostFile *f = doc.Open();
    ASSERT_NE(f, nullptr);
    const emfhost::Module &m = doc.M();
    // Views the start of the object as an array of routine pointers, so the checks below pin the
    // position of each slot and not just the members' names.
    const VwRoutine *slots = reinterpret_cast<const VwRoutine *>(f);
    EXPECT_EQ(slots[0], reinterpret_cast<VwRoutine>(m.specialClose));
    EXPECT_EQ(slots[1], reinterpret_cast<VwRoutine>(m.specialRead));
    EXPECT_EQ(slots[2], nullptr);
    EXPECT_EQ(slots[3], reinterpret_cast<VwRoutine>(m.specialSeek));
    EXPECT_EQ(slots[4], reinterpret_cast<VwRoutine>(m.specialTell));
    EXPECT_EQ(slots[5], reinterpret_cast<VwRoutine>(m.specialGetInfo));
    // This slot must hold the same value as slot6 of the host file the document was opened on.
    EXPECT_EQ(slots[6], doc.file().file()->slot6);
    for (int i = 7; i < 12; ++i)
        EXPECT_EQ(slots[i], nullptr) << "slot " << i;
    // Starts at a nonzero value so that a tell that stores nothing cannot pass for position 0.
    uint32_t pos = 99;
    EXPECT_EQ(f->tell(f, &pos), 0);
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(m.specialGetInfo(), -7);
    EXPECT_EQ(f->close(f), 0);
}

// ---- the reference host's reader ------------------------------------------------

// Reads every announced bitmap from inside SOPutSpecialRef.
struct ReadingSink : RecordingSink {
    // RunReading sets both pointers before the conversion starts, and PutSpecialRef dereferences
    // session. The sink does not own them, and session points at a local of RunReading, so it must
    // not be used after that returns.
    emfhost::Session *session = nullptr;
    const emfhost::FileObject *file = nullptr;
    std::vector<SubStreamBitmap> bitmaps;
    std::vector<ImageInfo> infos;
    bool rereadFirst = false; // also read the first bitmap again at each later one
    void PutSpecialRef(uint32_t kind, uint32_t recordStart, uint32_t offBmiField) override {
        // The base class records the call first, so the list fetched below already includes the
        // current announcement, and a size above 1 means there is an earlier one to read again.
        RecordingSink::PutSpecialRef(kind, recordStart, offBmiField);
        emfhost::BitmapReadOptions o;
        o.file = file;
        bitmaps.push_back(emfhost::ReadSubStreamBitmap(
            *TheModule(), session->proc(), session->stream(), recordStart, offBmiField, o));
        const std::vector<Call> refs = Of(SO_PUT_SPECIAL_REF);
        if (rereadFirst && refs.size() > 1) {
            // Leaves the module's input before the record being handled.
            const SubStreamBitmap first =
                emfhost::ReadSubStreamBitmap(*TheModule(), session->proc(), session->stream(),
                                             refs[0].args[0], refs[0].args[1], o);
            EXPECT_EQ(first.bits, bitmaps[0].bits);
        }
    }
    void SetEmbeddedImage(const void *info) override {
        RecordingSink::SetEmbeddedImage(info);
        ImageInfo i;
        // Copies the description out, so the later checks do not depend on how long the pointer
        // passed in stays valid.
        std::memcpy(&i, info, sizeof i);
        infos.push_back(i);
    }
};

// Runs a file with a ReadingSink; true when it reached its end.
bool RunReading(emfhost::FileObject &file, ReadingSink &sink) {
    emfhost::Session session(*TheModule(), file, sink, {});
    sink.session = &session;
    sink.file = &file;
    // The steps run in this order and stop at the first failure. A false result therefore covers a
    // failed start as well as a conversion that broke off midway, in which case the sink keeps
    // what it has collected.
    if (!session.Up() || session.Open() != EMF_OK || session.Section() != EMF_OK) return false;
    uint32_t result = 0;
    while (session.Read(&result) && result == EMF_OK && !session.AtEndOfFile()) {
    }
    return session.AtEndOfFile();
}

// Reading inside the host routine moves the module's input (here also back
// to an earlier record); the conversion must go on exactly as without it.
TEST(BitmapReader, ReadingInsideTheAnnouncementChangesNothing) {
    EmfBuilder b;
    Dib d = Straddle();
    Blt t;
    t.type = EMR_STRETCHBLT;
    t.dib = d;
    t.cxDest = 10;
    t.cyDest = 10;
    AddBlt(b, t);
    // A record between the two bitmaps: if the read inside the first announcement left the input
    // displaced, the conversion would go wrong here or at the second bitmap.
    b.Record(EMR_SETROP2, {7});
    t.type = EMR_BITBLT;
    AddBlt(b, t);
    const std::vector<uint8_t> bytes = b.Finish();

    // The same bytes converted without any reading give the call list that the reading run must
    // match exactly.
    const Recording plain = RunBytes(bytes);
    std::unique_ptr<emfhost::FileObject> file = emfhost::MemoryFile(bytes);
    ReadingSink sink;
    sink.rereadFirst = true;
    ASSERT_TRUE(RunReading(*file, sink));
    EXPECT_EQ(sink.calls, plain.calls);

    ASSERT_EQ(sink.bitmaps.size(), 2u);
    for (const SubStreamBitmap &bm : sink.bitmaps) {
        EXPECT_TRUE(bm.complete) << bm.error;
        EXPECT_EQ(bm.tellAtOpen, 0u);
        EXPECT_EQ(bm.header.bitCount, 8);
        const std::vector<uint8_t> info = InfoBytes(d);
        EXPECT_EQ(bm.info, std::vector<uint8_t>(info.begin(), info.begin() + 104));
        EXPECT_EQ(bm.bits, BitsBytes(d));
        std::string line;
        emfhost::AppendBitmapSummary(line, bm);
        EXPECT_EQ(line, " bmi.size=40 width=4 height=2 bitCount=8 compression=0 clrUsed=16"
                        " info=104 bits=200");
    }
}

// ---- the corpus ------------------------------------------------------------------

struct RecordBitmap {
    // Both are offsets from the start of the file, in the form the module announces them.
    uint32_t start, offBmiField;
    // Four consecutive 32-bit fields read from offBmiField onwards. The two offsets count from the
    // start of the record, not of the file.
    uint32_t offBmi, cbBmi, offBits, cbBits;
};

// The bitmap records of a file, found host-side.
std::vector<RecordBitmap> BitmapRecords(const std::vector<uint8_t> &d) {
    std::vector<RecordBitmap> out;
    // Gives 0 when the four bytes would pass the end of the data. The copy avoids an unaligned
    // access.
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= d.size()) std::memcpy(&v, &d[at], 4);
        return v;
    };
    for (size_t at = 0; at + 8 <= d.size();) {
        const uint32_t type = u32(at), size = u32(at + 4);
        // A record is at least its 8-byte type and size. Stopping on less also keeps a size of 0
        // from holding the walk at the same place for ever.
        if (size < 8 || type == EMR_EOF) break;
        const bool bitmapType =
            (type >= EMR_BITBLT && type <= EMR_STRETCHDIBITS) || type == EMR_ALPHABLEND;
        if (bitmapType) {
            const uint32_t f = uint32_t(at) + OffBmiField(type);
            RecordBitmap r = {uint32_t(at), f, u32(f), u32(f + 4), u32(f + 8), u32(f + 12)};
            // A record with both sizes zero has no bitmap. It has to be left out, because the
            // counts are later compared with the announcements.
            if (r.cbBmi + r.cbBits != 0) out.push_back(r);
        }
        at += size;
    }
    return out;
}

int32_t I32At(const std::vector<uint8_t> &d, size_t at) {
    int32_t v = 0;
    if (at + 4 <= d.size()) std::memcpy(&v, &d[at], 4);
    return v;
}

TEST(Corpus, EveryBitmapReadsBackThroughTheSubStream) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(EMF_CORPUS_DIR) / "real";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) GTEST_SKIP() << "no corpus at " << dir;
    std::vector<fs::path> files;
    for (const fs::directory_entry &e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".emf") files.push_back(e.path());
    // Directory order is unspecified; sorting makes runs repeatable.
    std::sort(files.begin(), files.end());

    size_t checked = 0;
    for (const fs::path &path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> d = ReadFileBytes(path.string());
        const std::vector<RecordBitmap> records = BitmapRecords(d);
        if (records.empty()) continue;
        std::unique_ptr<emfhost::FileObject> file = emfhost::MemoryFile(d);

        // Every bitmap record, opened on a freshly opened stream.
        {
            RecordingSink sink;
            emfhost::Session session(*TheModule(), *file, sink, {});
            ASSERT_TRUE(session.Up());
            // Neither Section nor Read is called in this block, so each bitmap must open from the
            // two offsets alone, without the conversion having reached its record.
            ASSERT_EQ(session.Open(), EMF_OK);
            emfhost::BitmapReadOptions o;
            o.file = file.get();
            for (const RecordBitmap &r : records) {
                SCOPED_TRACE(testing::Message() << "record at 0x" << std::hex << r.start);
                const SubStreamBitmap bm = emfhost::ReadSubStreamBitmap(
                    *TheModule(), session.proc(), session.stream(), r.start, r.offBmiField, o);
                ASSERT_TRUE(bm.complete) << bm.error;
                // Adds the record's start to its relative offsets to get places in the file.
                const size_t bmi = size_t(r.start) + r.offBmi, bits = size_t(r.start) + r.offBits;
                EXPECT_EQ(bm.header.size, uint32_t(I32At(d, bmi)));
                EXPECT_EQ(bm.header.width, I32At(d, bmi + 4));
                EXPECT_EQ(bm.header.height, I32At(d, bmi + 8));
                // The 32-bit word at offset 12 holds the planes in its low half and the bit count
                // in its high half: 0x00180001 gives 24.
                EXPECT_EQ(bm.header.bitCount, uint16_t(I32At(d, bmi + 12) >> 16));
                EXPECT_GE(bm.header.size, 40u);
                // The info may be shorter than the record's cbBmi, since bytes beyond the palette
                // are dropped, but it still has to cover the header.
                EXPECT_LE(bm.info.size(), r.cbBmi);
                EXPECT_GE(bm.info.size(), size_t(bm.header.size));
                ASSERT_EQ(bm.bits.size(), r.cbBits);
                // These two bounds are assertions because the comparisons below walk the file data
                // for the full length of each part.
                ASSERT_LE(bmi + bm.info.size(), d.size());
                ASSERT_LE(bits + bm.bits.size(), d.size());
                EXPECT_TRUE(std::equal(bm.info.begin(), bm.info.end(), d.begin() + ptrdiff_t(bmi)));
                EXPECT_TRUE(
                    std::equal(bm.bits.begin(), bm.bits.end(), d.begin() + ptrdiff_t(bits)));
                if (bm.header.compression == 0) { // uncompressed: whole rows of the stated size
                    // Rows are padded to 4 bytes: width 5 at 24 bits is 120 bits, and (120 + 31) /
                    // 32 * 4 = 16 bytes. The product is taken in 64 bits, and the sign is dropped
                    // because a negative height only marks the row order.
                    const uint64_t stride =
                        (uint64_t(std::abs(bm.header.width)) * bm.header.bitCount + 31) / 32 * 4;
                    EXPECT_GE(uint64_t(bm.bits.size()),
                              stride * uint64_t(std::abs(bm.header.height)));
                }
                ++checked;
            }
        }

        // The conversion announces them in file order, and each image's
        // description agrees with the header read back at its announcement.
        ReadingSink sink;
        const bool complete = RunReading(*file, sink);
        const std::vector<Call> refs = sink.Of(SO_PUT_SPECIAL_REF);
        // A file whose conversion stops early may announce fewer bitmaps, but those it did
        // announce must still match the first records in order.
        if (complete) {
            EXPECT_EQ(refs.size(), records.size());
        }
        // Keeps the indexing of records in the loop within bounds; the next check does the same
        // for infos, as bitmaps gains one entry per announcement.
        ASSERT_LE(refs.size(), records.size());
        ASSERT_EQ(sink.infos.size(), sink.bitmaps.size());
        for (size_t i = 0; i < refs.size(); ++i) {
            EXPECT_EQ(refs[i].args,
                      (std::vector<uint32_t>{records[i].start, records[i].offBmiField}));
            const SubStreamBitmap &bm = sink.bitmaps[i];
            EXPECT_TRUE(bm.complete) << bm.error;
            EXPECT_EQ(sink.infos[i].width, uint32_t(std::abs(bm.header.width)));
            EXPECT_EQ(sink.infos[i].height, uint32_t(std::abs(bm.header.height)));
        }
    }
    // Fails the test when the directory exists but yielded no bitmap, which would otherwise pass
    // without checking anything.
    EXPECT_GT(checked, 0u);
    std::cout << "bitmaps checked: " << checked << "\n";
}

} // namespace
