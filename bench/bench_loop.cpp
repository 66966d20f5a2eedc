// The record loop with a null host (every routine installed, doing nothing)
// over generated files of one kind each, and over the real corpus.  Bytes/s
// compare with the ceiling of bench_input; records/s (items) matter for the
// files of small records and late selections.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "alloc_count.h"
#include "files.h"
#include "null_host.h"

namespace {

constexpr size_t kFileBytes = 8u << 20;

struct Prepared {
    std::vector<uint8_t> bytes;
    uint64_t records = 0;
};

// The walker calls the lambda once per record and hands back &n as ctx, so the count needs no
// captured state. The result is the divisor for allocs/record and the item count of each pass.
uint64_t CountRecords(const std::vector<uint8_t> &bytes) {
    auto file = emfhost::MemoryFile(bytes.data(), bytes.size(), true);
    uint64_t n = 0;
    emfhost::WalkRecords(
        *file, 0, [](void *ctx, uint32_t, uint32_t, uint32_t) { ++*static_cast<uint64_t *>(ctx); },
        &n);
    return n;
}

// Generates a kind's file on first use and keeps it for the life of the process, because the
// benchmark library calls a benchmark function several times while it settles the iteration count.
// Empty bytes mark an entry not yet made. The reference stays good as other kinds are added, since
// std::map never moves its nodes.
const Prepared &FileOf(emfbench::Kind kind) {
    static std::map<emfbench::Kind, Prepared> files;
    Prepared &p = files[kind];
    if (p.bytes.empty()) {
        p.bytes = emfbench::Generate(kind, kFileBytes);
        p.records = CountRecords(p.bytes);
    }
    return p;
}

// Times whole passes: one iteration runs every file in order, so `records` must be the total over
// all of `files`, not that of one file.
void RunBytes(benchmark::State &state, const std::vector<std::vector<uint8_t>> &files,
              uint64_t records, const emfbench::NullRunOptions &options) {
    const emfhost::Module *module = emfbench::SharedModule();
    if (module == nullptr) {
        state.SkipWithError("module not loaded");
        return;
    }
    uint64_t bytes = 0;
    for (const auto &f : files)
        bytes += f.size();
    uint64_t bitmapBytes = 0;
    // Read after the inputs are built, so their allocations stay out of the difference.
    const uint64_t allocationsBefore = emfbench::Allocations();
    for (auto _ : state) {
        for (const auto &f : files) {
            auto file = emfhost::MemoryFile(f.data(), f.size(), true);
            const emfbench::NullRunResult r = emfbench::RunNull(*module, *file, options);
            // Summed over all iterations, so it is divided by their number below to give the bytes
            // of one pass.
            bitmapBytes += r.bitmapBytes;
            benchmark::DoNotOptimize(r.breaks);
        }
    }
    // Every heap allocation of the run, the host's few per file included.
    const uint64_t allocations = emfbench::Allocations() - allocationsBefore;
    // For example, 3000 allocations over 10 iterations of a 100-record file give 3 per record.
    state.counters["allocs/record"] =
        double(allocations) / double(state.iterations()) / double(records);
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
    state.SetItemsProcessed(int64_t(state.iterations() * records));
    if (options.readBitmaps)
        state.counters["bitmap_bytes"] = double(bitmapBytes) / double(state.iterations());
}

void BM_NullHost(benchmark::State &state, emfbench::Kind kind, bool readBitmaps) {
    const Prepared &p = FileOf(kind);
    emfbench::NullRunOptions options;
    options.bufferKb = uint32_t(state.range(0));
    options.readBitmaps = readBitmaps;
    // Not timed: a file the module refuses would measure nothing.
    if (const emfhost::Module *module = emfbench::SharedModule()) {
        auto file = emfhost::MemoryFile(p.bytes.data(), p.bytes.size(), true);
        const emfbench::NullRunResult r = emfbench::RunNull(*module, *file, options);
        if (!r.ok) {
            state.SkipWithError(
                ("the module did not reach the end (abort " + std::to_string(r.abortCode) + ")")
                    .c_str());
            return;
        }
    }
    // The braces copy the file into a one-element vector that lives until RunBytes returns; the
    // copy is made before timing starts.
    RunBytes(state, {p.bytes}, p.records, options);
}

// The corpus of real files (skipped when it is absent), each file one run.
void BM_NullHostCorpus(benchmark::State &state) {
    // Both statics are filled together on the first call that finds files, so the total stays in
    // step with the list on later calls.
    static std::vector<std::vector<uint8_t>> files;
    static uint64_t records = 0;
    if (files.empty()) {
        const std::filesystem::path dir = std::filesystem::path(EMF_CORPUS_DIR) / "real";
        std::error_code ec;
        std::vector<std::filesystem::path> paths;
        // With the error code given, a missing directory yields an empty range instead of an
        // exception, and the benchmark is then skipped.
        for (const auto &e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().extension() == ".emf") paths.push_back(e.path());
        // Directory order is unspecified; sorting makes each run visit the files in the same
        // order.
        std::sort(paths.begin(), paths.end());
        for (const auto &path : paths) {
            std::ifstream in(path, std::ios::binary);
            files.emplace_back(std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>());
            records += CountRecords(files.back());
        }
    }
    if (files.empty()) {
        state.SkipWithError("no corpus");
        return;
    }
    emfbench::NullRunOptions options;
    options.bufferKb = uint32_t(state.range(0));
    options.readBitmaps = true;
    RunBytes(state, files, records, options);
}

// The Arg values are the input buffer size in KiB, read back through state.range(0). `kind` is
// written without its scope, which the macro adds.
#define EMF_LOOP(name, kind, bitmaps)                                                              \
    BENCHMARK_CAPTURE(BM_NullHost, name, emfbench::Kind::kind, bitmaps)                            \
        ->Arg(2)                                                                                   \
        ->Arg(64)                                                                                  \
        ->Unit(benchmark::kMillisecond)

EMF_LOOP(small, SmallRecords, false);
EMF_LOOP(poly16, Polyline16, false);
EMF_LOOP(poly32, Polyline32, false);
EMF_LOOP(text, Text, false);
EMF_LOOP(late, LateSelect, false);
EMF_LOOP(bitmaps, Bitmaps, true);
EMF_LOOP(mixed, Mixed, true);
BENCHMARK(BM_NullHostCorpus)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
