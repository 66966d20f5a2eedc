// The cached file object (host/cached_file.cpp): every read gives the file's
// bytes whichever blocks are cached, and the module reads through it as
// through memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "emfhost/host.h"
#include "emfhost/trace_sink.h"
#include "recording.h"
#include "sample.h"

namespace {

constexpr uint64_t kBlock = 64 * 1024;

// A file in /tmp that lives as long as the object. The constructor uses EXPECT because gtest's
// ASSERT macros return from the function and cannot be used in a constructor.
struct TempFile {
    std::string path;
    explicit TempFile(const std::vector<uint8_t> &bytes) {
        // mkstemp writes the chosen name over the X's, so this has to be a writable array.
        char name[] = "/tmp/emfhost-cached-XXXXXX";
        const int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        path = name;
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        close(fd);
    }
    ~TempFile() { unlink(path.c_str()); }
};

// A fixed seed gives the same bytes on every run, and the varied content makes bytes from a wrong
// block show up. The multiplication is meant to wrap at 32 bits; the top byte is taken because the
// low bits of such a generator repeat quickly.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> v(size);
    uint32_t x = 12345;
    for (uint8_t &b : v)
        b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    return v;
}

TEST(CachedFile, ReadsGiveTheFilesBytesWhateverIsCached) {
    const std::vector<uint8_t> bytes = Pattern(6 * kBlock + 1234); // more blocks than are kept
    TempFile t(bytes);
    std::string error;
    auto f = emfhost::OpenCachedFile(t.path, &error);
    ASSERT_NE(f, nullptr) << error;
    EXPECT_EQ(f->Size(), bytes.size());
    struct Read {
        uint64_t offset;
        size_t count;
    };
    // In one block, across a boundary, a block or more (read past the
    // cache), every block in turn and back (evictions), up to and past the end.
    std::vector<Read> reads = {{0, 100},
                               {kBlock - 10, 20},
                               {5, 2 * kBlock + 7},
                               {kBlock, kBlock},
                               {bytes.size() - 50, 200},
                               {bytes.size(), 10},
                               {bytes.size() + kBlock, 10},
                               {3 * kBlock - 1, 1}};
    // The file has seven blocks, 0 to 6. The last holds 1234 bytes, so 300 bytes from offset 17
    // still fit.
    for (uint64_t b = 0; b < 7; ++b)
        reads.push_back({b * kBlock + 17, 300});
    // Testing before the decrement visits 6 down to 0 without the unsigned counter wrapping inside
    // the loop.
    for (uint64_t b = 7; b-- > 0;)
        reads.push_back({b * kBlock + 3, 2});
    for (const Read &r : reads) {
        std::vector<uint8_t> got(r.count, 0xEE);
        const int64_t n = f->ReadAt(r.offset, got.data(), r.count);
        // The offset is compared first because the unsigned subtraction would wrap past the end.
        // Asking for 200 bytes 50 before the end expects 50.
        const size_t expected =
            r.offset >= bytes.size() ? 0 : std::min<size_t>(r.count, bytes.size() - r.offset);
        // This must stop the test on a mismatch, since n is used as an iterator distance below.
        ASSERT_EQ(n, int64_t(expected)) << "offset " << r.offset << " count " << r.count;
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + n, bytes.begin() + r.offset))
            << "offset " << r.offset << " count " << r.count;
    }
}

TEST(CachedFile, AFileThatShrinksGivesShortReads) {
    const std::vector<uint8_t> bytes = Pattern(3 * kBlock);
    TempFile t(bytes);
    std::string error;
    auto f = emfhost::OpenCachedFile(t.path, &error);
    ASSERT_NE(f, nullptr) << error;
    // The size was taken at open, when there were three blocks. Now block 1 has only 10 bytes left
    // and block 2 none; the reads must report 10 and 0, not an error.
    ASSERT_EQ(truncate(t.path.c_str(), kBlock + 10), 0);
    uint8_t got[100];
    EXPECT_EQ(f->ReadAt(kBlock, got, sizeof got), 10);
    EXPECT_EQ(f->ReadAt(2 * kBlock, got, sizeof got), 0);
}

TEST(CachedFile, TheModuleReadsItAsMemory) {
    const std::vector<uint8_t> sample = emftest::SampleEmf();
    TempFile t(sample);
    std::string error;
    auto cached = emfhost::OpenCachedFile(t.path, &error);
    ASSERT_NE(cached, nullptr) << error;
    auto memory = emfhost::MemoryFile(sample);
    emfhost::TraceSink fromFile, fromMemory;
    const emfhost::Module &m = *emftest::TheModule();
    emfhost::RunOptions o;
    o.bufferKb = 1; // many small refills
    EXPECT_EQ(emfhost::RunFile(m, *cached, fromFile, o).status, emfhost::RunResult::Status::Ok);
    emfhost::RunFile(m, *memory, fromMemory, o);
    // Equal traces mean that the module made the same host calls from either source.
    EXPECT_EQ(fromFile.text(), fromMemory.text());
}

TEST(CachedFile, RefusesWhatIsNoRegularFile) {
    std::string error;
    EXPECT_EQ(emfhost::OpenCachedFile("/nonexistent/x.emf", &error), nullptr);
    EXPECT_FALSE(error.empty());
    // Cleared so that the next check proves the second call wrote its own message.
    error.clear();
    EXPECT_EQ(emfhost::OpenCachedFile("/tmp", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

} // namespace
