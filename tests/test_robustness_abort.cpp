// Aborts without leaks.  Every fixture is cut at every byte offset (so the
// input ends inside every field reader the file reaches) and, separately,
// has every 16-bit position overwritten with boundary values (so the record
// loop's and the handlers' checks fire wherever they exist).  Each run ends
// with SOAbort left by longjmp, or normally; either way, after the closing
// calls no module block is left, VwStreamClose alone leaves only the
// instance and its stream, and no allocation exceeds what the file can
// justify.  In the sanitizer build LeakSanitizer watches the same runs.
#include "test_robustness_heap.h"

#include "../fuzz/fuzz_driver.h"
#include "test_robustness_fixtures.h"

using namespace emftest;
using namespace emftest::heap;

namespace {

void ExpectClean(const Outcome &o, size_t size) {
    EXPECT_EQ(o.liveAfterClose, 0u) << "module blocks left after the closing calls";
    if (o.end != End::NoInstance && o.end != End::NoStream) {
        EXPECT_EQ(o.liveAfterStreamClose, 3u) << "VwStreamClose left per-stream blocks";
    }
    EXPECT_LE(o.largest, emffuzz::AllocationBound(size));
}

// Offset of the first EMR_EOF record (by its headers), or -1.
int64_t EofOffset(const std::vector<uint8_t> &bytes) {
    auto file = emfhost::MemoryFile(bytes.data(), bytes.size(), true);
    const emfhost::RecordWalk w = emfhost::WalkRecords(*file, 0, nullptr, nullptr);
    return w.end == emfhost::WalkEnd::EndOfFileRecord ? int64_t(w.stop.offset) : -1;
}

void TruncationSweep(const Fixture &f, const RunPlan &plan) {
    const Outcome full = CountedRun(f.bytes, 0, plan);
    ExpectClean(full, f.bytes.size());
    const int64_t eof = full.end == End::EndOfFile ? EofOffset(f.bytes) : -1;
    for (size_t cut = 0; cut < f.bytes.size(); ++cut) {
        const std::vector<uint8_t> part(f.bytes.begin(), f.bytes.begin() + std::ptrdiff_t(cut));
        const Outcome o = CountedRun(part, 0, plan);
        SCOPED_TRACE(f.name + " cut at " + std::to_string(cut) + ": " + o.Describe());
        ExpectClean(o, cut);
        if (full.end == End::NotEmf && o.end == End::NotEmf) {
            // Refused by its header, as in full.
        } else if (eof >= 0 && int64_t(cut) >= eof + 8) {
            // The end-of-file record's header is still there: the stop comes
            // before its body would be read.
            EXPECT_EQ(o.end, End::EndOfFile);
        } else {
            EXPECT_EQ(o.end, End::Aborted);
            EXPECT_EQ(o.abortCode, ABORT_BAD_DATA);
        }
        if (testing::Test::HasFailure()) return; // one offset tells the story
    }
}

class Aborts : public testing::TestWithParam<size_t> {};

TEST_P(Aborts, CutAtEveryByte) {
    const Fixture f = RobustnessFixtures()[GetParam()];
    TruncationSweep(f, {});
    RunPlan every;
    every.options.policy = emfhost::StopPolicy::EveryBreak;
    every.options.bufferKb = 1; // fields straddle refills
    TruncationSweep(f, every);
}

TEST_P(Aborts, BoundaryValuesAtEveryField) {
    const Fixture f = RobustnessFixtures()[GetParam()];
    static const uint32_t kValues[] = {0, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    for (size_t at = 0; at + 2 <= f.bytes.size(); at += 2) {
        for (uint32_t v : kValues) {
            std::vector<uint8_t> bytes = f.bytes;
            for (size_t k = 0; k < 4 && at + k < bytes.size(); ++k)
                bytes[at + k] = uint8_t(v >> (8 * k));
            const Outcome o = CountedRun(bytes, 0, {});
            SCOPED_TRACE(f.name + ": " + std::to_string(v) + " at " + std::to_string(at) + ": " +
                         o.Describe());
            ExpectClean(o, bytes.size());
            EXPECT_TRUE(o.end == End::EndOfFile || o.end == End::NotEmf ||
                        (o.end == End::Aborted && o.abortCode == ABORT_BAD_DATA))
                << "a damaged file ends at its end, is refused, or aborts with 9";
            if (testing::Test::HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Aborts, testing::Range(size_t(0), RobustnessFixtures().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return RobustnessFixtures()[info.param].name;
                         });

// The damaged files of the corpus, and a few small real ones cut everywhere.
TEST(Aborts, CorpusFilesCutAtEveryByte) {
    std::vector<std::string> files = Corpus();
    if (files.empty()) GTEST_SKIP() << "no corpus at " << EMF_CORPUS_DIR;
    int taken = 0;
    for (const std::string &path : files) {
        std::vector<uint8_t> bytes = ReadFileBytes(path);
        if (bytes.size() > 4096 || taken == 6) continue;
        ++taken;
        TruncationSweep({path, bytes}, {});
    }
}

} // namespace
