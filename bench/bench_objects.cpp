// Object creation and selection: a file of n creation records, each
// selected once, must cost time linear in n (the object table grows
// geometrically, and a selection right after its creation finds it first).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "emf_builder.h"
#include "emfhost/host.h"

namespace {

// n pens with distinct handles: create, select, delete.  The header names
// 16 handles, so the table grows far beyond its first size.
std::vector<uint8_t> PensFile(uint32_t n) {
    emftest::EmfBuilder b;
    for (uint32_t i = 1; i <= n; ++i) {
        b.Record(EMR_CREATEPEN, {i, 0, 1, 0, i & 0xFFFFFF});
        b.Record(EMR_SELECTOBJECT, {i});
        b.Record(EMR_DELETEOBJECT, {i});
    }
    return b.Finish();
}

// n pens created first, then the oldest selected n times: each selection
// must still find its entry at once, not by walking the whole table.
std::vector<uint8_t> OldestSelectedFile(uint32_t n) {
    emftest::EmfBuilder b;
    for (uint32_t i = 1; i <= n; ++i) b.Record(EMR_CREATEPEN, {i, 0, 1, 0, i & 0xFFFFFF});
    for (uint32_t i = 1; i <= n; ++i) b.Record(EMR_SELECTOBJECT, {1});
    return b.Finish();
}

const emfhost::Module *LoadModule() {
    static std::unique_ptr<emfhost::Module> module = [] {
        std::string error;
        auto m = emfhost::Module::Load(nullptr, &error);
        if (!m) std::fprintf(stderr, "cannot load the module: %s\n", error.c_str());
        return m;
    }();
    return module.get();
}

void RunObjects(benchmark::State &state, std::vector<uint8_t> (*make)(uint32_t)) {
    const emfhost::Module *module = LoadModule();
    if (module == nullptr) {
        state.SkipWithError("module not loaded");
        return;
    }
    const uint32_t n = uint32_t(state.range(0));
    const std::vector<uint8_t> bytes = make(n);
    emfhost::Sink sink; // ignores every call
    for (auto _ : state) {
        auto file = emfhost::MemoryFile(bytes.data(), bytes.size(), true);
        const emfhost::RunResult r = emfhost::RunFile(*module, *file, sink, {});
        if (r.status != emfhost::RunResult::Status::Ok) {
            state.SkipWithError(r.Describe().c_str());
            return;
        }
    }
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_CreateAndSelectPens(benchmark::State &state) { RunObjects(state, PensFile); }
void BM_SelectTheOldestPen(benchmark::State &state) { RunObjects(state, OldestSelectedFile); }

BENCHMARK(BM_SelectTheOldestPen)
    ->RangeMultiplier(2)
    ->Range(25000, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK(BM_CreateAndSelectPens)
    ->RangeMultiplier(2)
    ->Range(25000, 200000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace
