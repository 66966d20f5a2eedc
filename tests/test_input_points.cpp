// The block point readers: whatever the buffer size and wherever the points
// fall against its end, ReadPoints16 and ReadPoints32 read exactly what the
// field readers read one coordinate at a time, and stop at the end of input
// exactly where they would.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>
#include <optional>
#include <vector>

#include <emfhost/host.h>

// The stream and the readers, compiled into this test.
#include "input/input_stream.cpp"
#include "input/readers.cpp"

namespace {
std::jmp_buf *gAbortJump;
uint32_t gAbortCode;
} // namespace

namespace emf {
void Abort(FilterProc *, uint32_t code) {
    gAbortCode = code;
    std::longjmp(*gAbortJump, 1);
}
} // namespace emf

namespace {

// Runs f (which must own nothing with a destructor); the abort code it
// ended with, or nothing.
template <class F> std::optional<uint32_t> AbortOf(F &&f) {
    std::jmp_buf jump;
    gAbortJump = &jump;
    if (setjmp(jump) != 0) return gAbortCode;
    f();
    return std::nullopt;
}

struct Stream {
    std::unique_ptr<emfhost::FileObject> file;
    FilterProc *p;
    Stream(const std::vector<uint8_t> &bytes, uint32_t bufferSize)
        : file(emfhost::MemoryFile(bytes)),
          p(static_cast<FilterProc *>(std::calloc(1, sizeof(FilterProc)))) {
        p->st.stream = emf::CreateInputStream(file->file(), bufferSize);
    }
    ~Stream() {
        emf::DestroyInputStream(p->st.stream);
        std::free(p);
    }
};

struct Outcome {
    std::vector<EmfPoint> points; // what the destination holds afterwards
    std::optional<uint32_t> abort;
    uint32_t offset = 0; // CurrentOffset afterwards (when not aborted)
    bool operator==(const Outcome &o) const {
        if (points.size() != o.points.size() || abort != o.abort || offset != o.offset)
            return false;
        for (size_t i = 0; i < points.size(); ++i)
            if (points[i].x != o.points[i].x || points[i].y != o.points[i].y) return false;
        return true;
    }
};

// Skips `lead` bytes, then reads n points in calls of at most `chunk`.
Outcome Read(const std::vector<uint8_t> &bytes, uint32_t bufferSize, uint32_t lead, uint32_t n,
             uint32_t chunk, bool is16, bool block) {
    Stream st(bytes, bufferSize);
    Outcome o;
    o.points.assign(n, EmfPoint{-7, -7});
    EmfPoint *dst = o.points.data();
    FilterProc *p = st.p;
    o.abort = AbortOf([&] {
        emf::SeekTo(p->st.stream, lead);
        for (uint32_t done = 0; done < n;) {
            const uint32_t k = n - done < chunk ? n - done : chunk;
            if (block) {
                is16 ? emf::ReadPoints16(p, dst + done, k) : emf::ReadPoints32(p, dst + done, k);
            } else {
                for (uint32_t i = 0; i < k; ++i) {
                    EmfPoint &pt = dst[done + i];
                    pt.x = is16 ? int16_t(emf::ReadU16(p)) : emf::ReadI32(p);
                    pt.y = is16 ? int16_t(emf::ReadU16(p)) : emf::ReadI32(p);
                }
            }
            done += k;
        }
    });
    if (!o.abort) o.offset = emf::CurrentOffset(p->st.stream);
    return o;
}

std::vector<uint8_t> Noise(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 12345;
    for (uint8_t &b : v) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return v;
}

TEST(ReadPoints, MatchTheFieldReadersAcrossEveryBufferBoundary) {
    const std::vector<uint8_t> bytes = Noise(1000);
    for (bool is16 : {true, false})
        for (uint32_t size : {1u, 2u, 3u, 5u, 7u, 8u, 13u, 64u, 2048u})
            for (uint32_t lead : {0u, 1u, 3u})
                for (uint32_t chunk : {1u, 5u, 128u}) {
                    SCOPED_TRACE(testing::Message() << "is16=" << is16 << " buffer=" << size
                                                    << " lead=" << lead << " chunk=" << chunk);
                    const uint32_t n = (is16 ? 240 : 120) - lead;
                    const Outcome fields = Read(bytes, size, lead, n, chunk, is16, false);
                    const Outcome block = Read(bytes, size, lead, n, chunk, is16, true);
                    ASSERT_FALSE(fields.abort);
                    ASSERT_TRUE(block == fields);
                }
}

TEST(ReadPoints, StopAtTheEndOfInputWhereTheFieldReadersStop) {
    // 10 points of 16 bits need 40 bytes, of 32 bits 80: the file ends in
    // the middle of a coordinate.
    for (bool is16 : {true, false})
        for (uint32_t have : {0u, 1u, 6u, 23u, 39u, 41u, 79u})
            for (uint32_t size : {3u, 16u, 2048u}) {
                SCOPED_TRACE(testing::Message()
                             << "is16=" << is16 << " bytes=" << have << " buffer=" << size);
                const std::vector<uint8_t> bytes = Noise(have);
                const Outcome fields = Read(bytes, size, 0, 10, 10, is16, false);
                const Outcome block = Read(bytes, size, 0, 10, 10, is16, true);
                if (have < (is16 ? 40u : 80u)) {
                    ASSERT_EQ(fields.abort, std::optional<uint32_t>(ABORT_BAD_DATA));
                }
                ASSERT_TRUE(block == fields);
            }
}

} // namespace
