// Work per input byte in the worst cases a file can choose: the cost per
// record must stay the same from 1 MB to 64 MB of such records.
//   claimed-bitmaps  EMR_BITBLT of 340 bytes whose header claims 8192 x 8192
//                    at 16 bits, rendered to SVG (the renderer's decoding)
//   large-palettes   palettes of handles past 16 bits, then change records
//                    naming a handle never created (the module)
//   pen-flood        pens whose handles all share their low 17 bits, then
//                    the last one created again and again (the module)
#include <benchmark/benchmark.h>

#include <map>
#include <utility>
#include <vector>

#include "emfhost/svg_render.h"
#include "files.h"
#include "null_host.h"

namespace {

struct Prepared {
    std::vector<uint8_t> bytes;
    uint64_t records = 0;
};

const Prepared &FileOf(emfbench::Kind kind, size_t megabytes) {
    static std::map<std::pair<emfbench::Kind, size_t>, Prepared> files;
    Prepared &p = files[{kind, megabytes}];
    if (p.bytes.empty()) {
        p.bytes = emfbench::Generate(kind, megabytes << 20);
        auto file = emfhost::MemoryFile(p.bytes.data(), p.bytes.size(), true);
        emfhost::WalkRecords(
            *file, 0,
            [](void *ctx, uint32_t, uint32_t, uint32_t) { ++*static_cast<uint64_t *>(ctx); },
            &p.records);
    }
    return p;
}

void BM_Bounds(benchmark::State &state, emfbench::Kind kind, bool render) {
    const emfhost::Module *module = emfbench::SharedModule();
    if (module == nullptr) {
        state.SkipWithError("module not loaded");
        return;
    }
    const Prepared &p = FileOf(kind, size_t(state.range(0)));
    for (auto _ : state) {
        auto file = emfhost::MemoryFile(p.bytes.data(), p.bytes.size(), true);
        bool ok = false;
        if (render) {
            std::FILE *out = std::fopen("/dev/null", "wb");
            emfhost::svg::RenderOptions options;
            options.out = out;
            const emfhost::svg::RenderOutput r = emfhost::svg::RenderFile(*module, *file, options);
            std::fclose(out);
            ok = r.run.status == emfhost::RunResult::Status::Ok;
        } else {
            emfhost::Sink sink; // ignores every call
            ok =
                emfhost::RunFile(*module, *file, sink, {}).status == emfhost::RunResult::Status::Ok;
        }
        if (!ok) {
            state.SkipWithError("the run did not reach the end");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * p.bytes.size()));
    state.SetItemsProcessed(int64_t(state.iterations() * p.records));
}

#define EMF_BOUNDS(name, kind, render)                                                             \
    BENCHMARK_CAPTURE(BM_Bounds, name, emfbench::Kind::kind, render)                               \
        ->Arg(1)                                                                                   \
        ->Arg(4)                                                                                   \
        ->Arg(16)                                                                                  \
        ->Arg(64)                                                                                  \
        ->Unit(benchmark::kMillisecond)

EMF_BOUNDS(claimed_bitmaps, ClaimedBitmaps, true);
EMF_BOUNDS(large_palettes, LargePalettes, false);
EMF_BOUNDS(pen_flood, PenFlood, false);

} // namespace
