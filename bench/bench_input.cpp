// The bare input path: the module's byte and field readers over a memory
// host file, against the ceiling, a plain loop that takes the same bytes
// through the same host-file reads and sums them.
//
// The readers are compiled into this program from module/input, inlined as
// the record handlers see them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <emfhost/host.h>

#include "filter/instance.h"
#include "input/input_stream.h"
#include "input/readers.h"

// The readers' slow path reports the end of input through this; the
// benchmarks never read past the end.
[[noreturn]] void emf::Abort(FilterProc *, uint32_t) { std::abort(); }

namespace {

// The size of the generated files of bench_loop, so the two compare.
constexpr size_t kBytes = 8u << 20;

const std::vector<uint8_t> &Bytes() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(kBytes);
        uint32_t x = 2463534242u;
        for (uint8_t &v : b) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = uint8_t(x);
        }
        return b;
    }();
    return bytes;
}

uint32_t BufferSize(const benchmark::State &state) { return uint32_t(state.range(0)) * 1024; }

void Finish(benchmark::State &state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kBytes));
}

// The ceiling: host-file reads of the input buffer's size, each byte summed
// (the work of the GetByte loop below without its bookkeeping).
void BM_Ceiling(benchmark::State &state) {
    auto file = emfhost::MemoryFile(Bytes().data(), Bytes().size(), true);
    HostFile *f = file->file();
    std::vector<uint8_t> buffer(BufferSize(state));
    for (auto _ : state) {
        f->seek(f, 0, 0);
        uint32_t sum = 0, got = 0;
        while (f->read(f, buffer.data(), uint32_t(buffer.size()), &got) == 0 && got != 0)
            for (uint32_t i = 0; i < got; ++i)
                sum += buffer[i];
        benchmark::DoNotOptimize(sum);
    }
    Finish(state);
}

// The same reads, the bytes summed as 32-bit words (the ReadU32 loop's work).
void BM_CeilingU32(benchmark::State &state) {
    auto file = emfhost::MemoryFile(Bytes().data(), Bytes().size(), true);
    HostFile *f = file->file();
    std::vector<uint8_t> buffer(BufferSize(state));
    for (auto _ : state) {
        f->seek(f, 0, 0);
        uint32_t sum = 0, got = 0;
        while (f->read(f, buffer.data(), uint32_t(buffer.size()), &got) == 0 && got != 0)
            for (uint32_t i = 0; i + 4 <= got; i += 4) {
                uint32_t v;
                std::memcpy(&v, &buffer[i], 4);
                sum += v;
            }
        benchmark::DoNotOptimize(sum);
    }
    Finish(state);
}

void BM_GetByte(benchmark::State &state) {
    auto file = emfhost::MemoryFile(Bytes().data(), Bytes().size(), true);
    HostInputStream *s = emf::CreateInputStream(file->file(), BufferSize(state));
    for (auto _ : state) {
        emf::SeekTo(s, 0);
        uint32_t sum = 0, b;
        while ((b = emf::GetByte(s)) != emf::kEndOfInput)
            sum += b;
        benchmark::DoNotOptimize(sum);
    }
    emf::DestroyInputStream(s);
    Finish(state);
}

// The field readers need the instance block only for the stream pointer
// and the abort report.
struct Reader {
    FilterProc *p;
    explicit Reader(HostFile *f, uint32_t bufferSize)
        : p(static_cast<FilterProc *>(std::calloc(1, sizeof(FilterProc)))) {
        p->st.stream = emf::CreateInputStream(f, bufferSize);
    }
    ~Reader() {
        emf::DestroyInputStream(p->st.stream);
        std::free(p);
    }
};

void BM_ReadU16(benchmark::State &state) {
    auto file = emfhost::MemoryFile(Bytes().data(), Bytes().size(), true);
    Reader r(file->file(), BufferSize(state));
    for (auto _ : state) {
        emf::SeekTo(r.p->st.stream, 0);
        uint32_t sum = 0;
        for (size_t i = 0; i < kBytes / 2; ++i)
            sum += emf::ReadU16(r.p);
        benchmark::DoNotOptimize(sum);
    }
    Finish(state);
}

void BM_ReadU32(benchmark::State &state) {
    auto file = emfhost::MemoryFile(Bytes().data(), Bytes().size(), true);
    Reader r(file->file(), BufferSize(state));
    for (auto _ : state) {
        emf::SeekTo(r.p->st.stream, 0);
        uint32_t sum = 0;
        for (size_t i = 0; i < kBytes / 4; ++i)
            sum += emf::ReadU32(r.p);
        benchmark::DoNotOptimize(sum);
    }
    Finish(state);
}

// Buffer sizes in KiB: the module's default, and a large one.
#define EMF_BUFFERS ->Arg(2)->Arg(64)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Ceiling) EMF_BUFFERS;
BENCHMARK(BM_CeilingU32) EMF_BUFFERS;
BENCHMARK(BM_GetByte) EMF_BUFFERS;
BENCHMARK(BM_ReadU16) EMF_BUFFERS;
BENCHMARK(BM_ReadU32) EMF_BUFFERS;

} // namespace
