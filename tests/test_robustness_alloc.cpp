// Allocation failure: every allocation the module makes over a document is
// refused in turn, one run per allocation, for every robustness fixture and
// a few small files of the shared corpus.  Each run must end the way the
// module promises for want of memory (VwAllocProc null, VwLocalUp a null
// stream, VwStreamOpen or VwStreamRead 13 with the per-stream memory already
// released, SOAbort 30 or 461, VwDoSpecial 13), or, where a record may be
// passed over silently, as the full run ends; it must produce nothing the
// full run did not produce first; and once VwStreamClose, VwLocalDown and
// VwFreeProc have run no module block may be left.
#include "test_robustness_heap.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "test_robustness_fixtures.h"

using namespace emftest;
using namespace emftest::heap;

namespace {

bool IsMemoryEnd(const Outcome &o) {
    switch (o.end) {
    case End::NoInstance:
    case End::NoStream:
    case End::OpenNoMemory:
    case End::ReadNoMemory: return true;
    case End::Aborted: return o.abortCode == ABORT_NO_MEMORY || o.abortCode == ABORT_READ_NO_MEMORY;
    default: return false;
    }
}

// How a handler ends when its memory is refused, by the record it handles.
struct MemoryRule {
    End end;
    uint32_t abortCode;
    bool released; // the per-stream memory is already released when it ends
};

bool RuleFor(uint32_t type, MemoryRule *rule) {
    switch (type) {
    case EMR_SAVEDC: // the save stack
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT:
    case EMR_EXTSELECTCLIPRGN: // the clip log
    case EMR_CREATEPALETTE:
    case EMR_SETPALETTEENTRIES: // the palette list, a palette's change records
    case EMR_RESIZEPALETTE:
    case EMR_SELECTPALETTE: *rule = {End::Aborted, ABORT_NO_MEMORY, true}; return true;
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16: // a figure list's counts
        *rule = {End::Aborted, ABORT_NO_MEMORY, false};
        return true;
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16:
    case EMR_EXTTEXTOUTA:
    case EMR_EXTTEXTOUTW:
    case EMR_POLYTEXTOUTA:
    case EMR_POLYTEXTOUTW:
    case EMR_SMALLTEXTOUT: // a record's work buffer
        *rule = {End::Aborted, ABORT_READ_NO_MEMORY, false};
        return true;
    case EMR_SELECTOBJECT:
    case EMR_CREATEPEN:
    case EMR_CREATEBRUSHINDIRECT:
    case EMR_EXTCREATEFONTINDIRECTW:
    case EMR_CREATEMONOBRUSH:
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_EXTCREATEPEN: // the object table, a pattern descriptor
    case EMR_FILLRGN:
    case EMR_FRAMERGN:
    case EMR_PAINTRGN: // the brush they select
        *rule = {End::ReadNoMemory, 0, true};
        return true;
    default: return false;
    }
}

// The calls of a run cut short by a refused allocation, without a final
// SOAbort, must be the calls the full run began with.
testing::AssertionResult StartsLike(const Outcome &part, const Outcome &whole) {
    size_t n = part.calls.size();
    if (n != 0 && part.calls[n - 1].routine == SO_ABORT) --n;
    if (n > whole.calls.size())
        return testing::AssertionFailure()
               << n << " calls, the full run made only " << whole.calls.size();
    for (size_t i = 0; i < n; ++i)
        if (!(part.calls[i] == whole.calls[i]))
            return testing::AssertionFailure() << "call " << i << " is " << part.calls[i]
                                               << ", the full run made " << whole.calls[i];
    return testing::AssertionSuccess();
}

// Refuses each module allocation of `bytes` in turn.
void Sweep(const std::string &name, const std::vector<uint8_t> &bytes, const RunPlan &plan) {
    SCOPED_TRACE(name);
    const Outcome full = CountedRun(bytes, 0, plan);
    ASSERT_FALSE(full.failed);
    ASSERT_GE(full.allocations, 3u) << "instance, stream, buffer";
    EXPECT_EQ(full.liveAfterStreamClose, 3u)
        << "only the instance and its stream outlive VwStreamClose";
    EXPECT_EQ(full.liveAfterClose, 0u);
    std::printf("  %s: %llu module allocations refused in turn\n", name.c_str(),
                (unsigned long long)full.allocations);
    for (uint64_t n = 1; n <= full.allocations; ++n) {
        const Outcome o = CountedRun(bytes, n, plan);
        SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(full.allocations) +
                     " refused: " + o.Describe());
        EXPECT_TRUE(o.failed); // the module is deterministic up to the refusal
        EXPECT_EQ(o.liveAfterClose, 0u) << "module blocks left after the closing calls";
        if (n == 1) {
            EXPECT_EQ(o.end, End::NoInstance);
            continue;
        }
        if (n <= 3) {
            EXPECT_EQ(o.end, End::NoStream);
            continue;
        }
        EXPECT_EQ(o.liveAfterStreamClose, 3u);
        if (n == 4) {
            EXPECT_EQ(o.end, End::OpenNoMemory) << "the object table comes fourth";
        }
        if (o.end == End::OpenNoMemory || o.end == End::ReadNoMemory) {
            EXPECT_EQ(o.liveAtEnd, 3u) << "13 comes after the per-stream memory is released";
        }
        if (IsMemoryEnd(o)) {
            EXPECT_TRUE(StartsLike(o, full));
            MemoryRule rule;
            if (n > 4 && RuleFor(o.recordType, &rule)) {
                EXPECT_EQ(o.end, rule.end) << "in record type " << o.recordType;
                EXPECT_EQ(o.abortCode, rule.abortCode) << "in record type " << o.recordType;
                if (rule.released) {
                    EXPECT_EQ(o.liveAtEnd, 3u)
                        << "per-stream memory kept in record type " << o.recordType;
                }
            } else if (n > 4) {
                ADD_FAILURE() << "out of memory in record type " << o.recordType
                              << ", which allocates nothing";
            }
        } else if (o.end != End::EndOfFile) {
            // A sub-stream refused, or a record passed over silently (a
            // gradient's vertices): the document ends as it does in full,
            // or reaches its end where the full run failed on that record.
            EXPECT_EQ(o.end, full.end);
            EXPECT_EQ(o.abortCode, full.abortCode);
        }
        if (!IsMemoryEnd(o)) {
            EXPECT_TRUE(o.substreamsRefused == 1 || o.calls != full.calls)
                << "an allocation refused without any effect";
        }
    }
}

class AllocationFailure : public testing::TestWithParam<size_t> {};

TEST_P(AllocationFailure, EveryAllocationOfAFixtureRefusedInTurn) {
    const Fixture f = RobustnessFixtures()[GetParam()];
    Sweep(f.name, f.bytes, {});
    // Stopping at every break and a 1 KB buffer take other paths through
    // the loop and the input.
    RunPlan every;
    every.options.policy = emfhost::StopPolicy::EveryBreak;
    every.options.bufferKb = 1;
    Sweep(f.name + " (every break, 1 KB buffer)", f.bytes, every);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AllocationFailure,
                         testing::Range(size_t(0), RobustnessFixtures().size()),
                         [](const testing::TestParamInfo<size_t> &info) {
                             return RobustnessFixtures()[info.param].name;
                         });

// The smallest files of each corpus folder: real drawings take paths the
// fixtures may not.
TEST(AllocationFailure, SmallCorpusFiles) {
    namespace fs = std::filesystem;
    std::vector<std::pair<uintmax_t, std::string>> files;
    for (const std::string &path : Corpus())
        files.emplace_back(fs::file_size(path), path);
    if (files.empty()) GTEST_SKIP() << "no corpus at " << EMF_CORPUS_DIR;
    std::sort(files.begin(), files.end());
    int taken = 0;
    for (const auto &[size, path] : files) {
        if (size > 16384 || taken == 12) break;
        Sweep(fs::path(path).filename().string(), ReadFileBytes(path), {});
        ++taken;
    }
}

// The exact answers of the entry points that allocate directly.
TEST(AllocationFailure, EntryPointsAnswerNullOr13AndKeepNothing) {
    const emfhost::Module &m = M();
    auto file = emfhost::MemoryFile(MinimalEmf());

    Arm(1);
    EXPECT_EQ(m.allocProc(), nullptr);
    EXPECT_EQ(gBooks.liveBlocks, 0u);
    Disarm();

    for (uint64_t refused : {1u, 2u}) { // the stream record, then its buffer
        Arm(0);
        FilterProc *proc = m.allocProc();
        ASSERT_NE(proc, nullptr);
        gBooks.failAt = gBooks.count + refused;
        HostInputStream *stream = reinterpret_cast<HostInputStream *>(uintptr_t(1));
        m.localUp(file->file(), &stream, proc, nullptr);
        EXPECT_EQ(stream, nullptr) << "refused allocation " << refused;
        EXPECT_EQ(gBooks.liveBlocks, 1u) << "a stream record without a buffer is freed again";
        m.freeProc(proc);
        EXPECT_EQ(gBooks.liveBlocks, 0u);
        Disarm();
    }

    // VwDoSpecial: 13, and the host's pointer left as it was.
    RecordingSink sink;
    emfhost::Session s(m, *file, sink, {});
    ASSERT_TRUE(s.Up());
    ASSERT_EQ(s.Open(), EMF_OK);
    Arm(1);
    void *object = &sink;
    EXPECT_EQ(m.doSpecial(s.stream(), 0, &object, 0, 0, 0, s.proc()), ERR_NO_MEMORY);
    EXPECT_EQ(object, &sink);
    Disarm();
}

} // namespace
