// Bounds: no allocation a file drives is larger than what the file can
// justify.  Over the shared corpus and every robustness fixture, the largest
// single module allocation must fit in the file's own size plus the object
// table its header's handle count asks for plus the instance itself; the
// largest seen is reported.  (The fuzz targets hold every input they make to
// the looser emffuzz::AllocationBound, which also admits tables that grow
// with many small records.)
#include "test_robustness_heap.h"

#include <algorithm>
#include <cstdio>

#include "objects/objects_types.h"
#include "state/state_types.h"
#include "test_robustness_fixtures.h"

using namespace emftest;
using namespace emftest::heap;

namespace {

// The object table the header's nHandles (offset 56; 0 stands for 128)
// asks for at open.
size_t TableBytes(const std::vector<uint8_t> &bytes) {
    uint32_t n = bytes.size() >= 58 ? uint32_t(bytes[56] | bytes[57] << 8) : 0;
    if (n == 0) n = 128;
    return sizeof(emf::ObjectEntry) * size_t(n);
}

constexpr size_t kFixedPart = 4096; // the instance, the default input buffer

TEST(Bounds, LargestAllocationFitsTheFileItsTableAndTheInstance) {
    struct Largest {
        size_t bytes = 0, fileSize = 0;
        std::string name;
    } corpus, fixtures;
    auto measure = [](const Fixture &f, Largest &l) {
        const Outcome o = CountedRun(f.bytes, 0, {});
        SCOPED_TRACE(f.name + ": " + o.Describe());
        EXPECT_LE(o.largest, f.bytes.size() + TableBytes(f.bytes) + kFixedPart);
        EXPECT_EQ(o.liveAfterClose, 0u);
        if (o.largest > l.bytes) l = {o.largest, f.bytes.size(), f.name};
    };
    size_t count = 0;
    for (const Fixture &f : RobustnessFixtures())
        measure(f, fixtures), ++count;
    for (const std::string &path : Corpus())
        measure({path, ReadFileBytes(path)}, corpus), ++count;
    std::printf("largest module allocation over %zu files: corpus %zu bytes (%s, %zu bytes), "
                "fixtures %zu bytes (%s, %zu bytes)\n",
                count, corpus.bytes, corpus.name.c_str(), corpus.fileSize, fixtures.bytes,
                fixtures.name.c_str(), fixtures.fileSize);
    RecordProperty("largest_allocation_corpus", std::to_string(corpus.bytes));
    RecordProperty("largest_allocation_fixtures", std::to_string(fixtures.bytes));
}

// The hostile files never make the module run out of memory: what they ask
// for is refused (abort 9) or bounded, never attempted.
TEST(Bounds, HostileFilesEndWithoutAnyMemoryShortage) {
    for (const Fixture &f : RobustnessFixtures()) {
        if (!f.hostile) continue;
        const Outcome o = CountedRun(f.bytes, 0, {});
        SCOPED_TRACE(f.name + ": " + o.Describe());
        EXPECT_TRUE(o.end == End::EndOfFile ||
                    (o.end == End::Aborted && o.abortCode == ABORT_BAD_DATA));
        EXPECT_EQ(o.substreamsRefused, 0);
        EXPECT_LE(o.largest, f.bytes.size() + TableBytes(f.bytes) + kFixedPart);
    }
}

// Tables with 16-bit counts meet files that fill them past 65535: the save
// stack, the palette list and one palette's change records.  The counts
// must neither wrap into a short block (the sanitizer build would see the
// overflow) nor let a table grow past its limit.
TEST(Bounds, SixteenBitCountsStopAtTheirLimit) {
    constexpr uint32_t kMany = 65540;
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        size_t most; // the largest single block the table may take
    };
    std::vector<Case> cases;
    {
        EmfBuilder b;
        for (uint32_t i = 0; i < kMany; ++i)
            b.Record(EMR_SAVEDC);
        b.Record(EMR_RESTOREDC, {1});
        b.Record(EMR_RESTOREDC, {uint32_t(-70000)});
        cases.push_back({"saves", b.Finish(), 65535 * sizeof(emf::SavedDc)});
    }
    {
        EmfBuilder b;
        for (uint32_t i = 0; i < kMany; ++i)
            b.Record(EMR_CREATEPALETTE, {1 + (i & 0xFF), 0x00010300, 0});
        b.Record(EMR_SELECTPALETTE, {5});
        cases.push_back({"palettes", b.Finish(), 65535 * sizeof(emf::PaletteRecord)});
    }
    {
        EmfBuilder b;
        b.Record(EMR_CREATEPALETTE, {1, 0x00010300, 0});
        for (uint32_t i = 0; i < kMany; ++i)
            b.Record(EMR_SETPALETTEENTRIES, {1, i & 0xFF, 1, i});
        b.Record(EMR_SELECTPALETTE, {1});
        cases.push_back({"palette_changes", b.Finish(), 65535 * sizeof(uint32_t)});
    }
    for (const Case &c : cases) {
        RunPlan plan;
        plan.substreams = false;
        const Outcome o = CountedRun(c.bytes, 0, plan);
        SCOPED_TRACE(std::string(c.name) + ": " + o.Describe());
        std::printf("%s: %zu bytes of file, largest module allocation %zu bytes\n", c.name,
                    c.bytes.size(), o.largest);
        EXPECT_EQ(o.end, End::EndOfFile);
        EXPECT_EQ(o.liveAfterClose, 0u);
        EXPECT_LE(o.largest, std::max(c.most, TableBytes(c.bytes) + kFixedPart));
    }
}

} // namespace
