// Threads: instances share nothing.  The corpus (and the robustness
// fixtures) runs on eight threads at once, one instance per document, each
// thread in its own order so that different documents overlap; every call
// trace must be identical to the single-threaded one.  scripts/tsan-check.sh runs
// this test under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "emfhost/host.h"
#include "recording.h"
#include "test_robustness_fixtures.h"

using namespace emftest;

namespace {

struct Digest {
    uint64_t hash = 0;
    size_t length = 0;
    bool operator==(const Digest &) const = default;
};

struct Fnv1a {
    uint64_t h = 0xCBF29CE484222325ull;
    size_t n = 0;
    void Add(const void *data, size_t size) {
        for (size_t i = 0; i < size; ++i)
            h = (h ^ static_cast<const uint8_t *>(data)[i]) * 0x100000001B3ull;
        n += size;
    }
    template <typename T> void Add(const T &v) { Add(&v, sizeof v); }
};

// The digest of every host call of one document (routine, code, arguments,
// payload bytes, text) and of how the run ended.  The calls themselves, not
// a printed trace: the trace printer's character-set conversion is host
// code that has no place in a test of the module's threads.
Digest Trace(const emfhost::Module &m, const std::vector<uint8_t> &bytes) {
    auto file = emfhost::MemoryFile(bytes.data(), bytes.size(), true);
    RecordingSink sink;
    const emfhost::RunResult r = emfhost::RunFile(m, *file, sink, {});
    Fnv1a f;
    for (const Call &c : sink.calls) {
        f.Add(c.routine);
        f.Add(c.code);
        f.Add(c.args.data(), c.args.size() * sizeof(uint32_t));
        f.Add(c.payload.data(), c.payload.size());
        f.Add(c.text.data(), c.text.size());
    }
    const std::string end = r.Describe();
    f.Add(end.data(), end.size());
    return {f.h, f.n};
}

TEST(Threads, EightInstancesAtOnceTraceAsOneDoes) {
    const emfhost::Module *m = TheModule();
    ASSERT_NE(m, nullptr);
    std::vector<std::vector<uint8_t>> files;
    std::vector<std::string> names;
    for (const Fixture &f : RobustnessFixtures()) {
        files.push_back(f.bytes);
        names.push_back(f.name);
    }
    for (const std::string &path : Corpus()) {
        files.push_back(ReadFileBytes(path));
        names.push_back(path);
    }
    std::vector<Digest> single(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        single[i] = Trace(*m, files[i]);

    constexpr int kThreads = 8;
    std::vector<std::vector<Digest>> seen(kThreads, std::vector<Digest>(files.size()));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready++;
            while (ready.load() < kThreads)
                std::this_thread::yield(); // start together
            const size_t n = files.size(), start = n * size_t(t) / kThreads;
            for (size_t k = 0; k < n; ++k) {
                const size_t i = (start + k) % n;
                seen[size_t(t)][i] = Trace(*m, files[i]);
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(seen[size_t(t)][i], single[i]) << names[i] << " on thread " << t;
}

} // namespace
