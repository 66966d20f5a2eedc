// The SVG renderer's picture path on its own: decoding a DIB of each depth,
// and a decoded picture to its PNG data URI (flat colour, as screen shots
// and charts are, and noise, which the compressor cannot shrink).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "emfhost/svg_image.h"

namespace {

using emfhost::svg::RgbaImage;

// A BITMAPINFOHEADER with a grey palette for the palette depths.
std::vector<uint8_t> Info(uint32_t bpp, uint32_t side) {
    std::vector<uint8_t> info(40);
    auto put = [&](size_t at, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k)
            info[at + size_t(k)] = uint8_t(v >> (8 * k));
    };
    put(0, 40, 4);
    put(4, side, 4);
    put(8, side, 4);
    put(12, 1, 2);
    put(14, bpp, 2);
    if (bpp <= 8)
        for (uint32_t k = 0; k < (1u << bpp); ++k)
            for (int c = 0; c < 4; ++c)
                info.push_back(c == 3 ? 0 : uint8_t(k * 255 / ((1u << bpp) - 1)));
    return info;
}

// Bits of bands a few pixels wide, with the bytes of noise the bands need
// to differ.
std::vector<uint8_t> Bits(uint32_t bpp, uint32_t side) {
    const size_t stride = (size_t(side) * bpp + 31) / 32 * 4;
    std::vector<uint8_t> bits(stride * side);
    uint32_t seed = 1;
    for (size_t k = 0; k < bits.size(); ++k) {
        seed = seed * 1103515245u + 12345u;
        bits[k] = uint8_t((k / 7) * 37 ^ (seed >> 28));
    }
    return bits;
}

void BM_DecodeDib(benchmark::State &state) {
    const uint32_t bpp = uint32_t(state.range(0)), side = uint32_t(state.range(2));
    const std::vector<uint8_t> info = Info(bpp, side), bits = Bits(bpp, side);
    emfhost::svg::DibOptions opt;
    opt.useAlpha = state.range(1) != 0;
    for (auto _ : state) {
        auto d = emfhost::svg::DecodeDib(info.data(), info.size(), bits.data(), bits.size(), opt);
        benchmark::DoNotOptimize(d.image.pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(BM_DecodeDib)
    ->ArgNames({"bpp", "alpha", "side"})
    ->Args({1, 0, 512})
    ->Args({4, 0, 512})
    ->Args({8, 0, 512})
    ->Args({16, 0, 512})
    ->Args({24, 0, 512})
    ->Args({32, 0, 512})
    ->Args({32, 1, 512})
    ->Args({8, 0, 4})
    ->Args({32, 0, 4});

RgbaImage Picture(uint32_t w, uint32_t h, bool flat) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * h * 4);
    uint32_t seed = 7;
    for (size_t k = 0; k < img.pixels.size(); ++k) {
        seed = seed * 1103515245u + 12345u;
        img.pixels[k] =
            flat ? uint8_t((k / 4 % w) / 40 * 50 + (k / 4 / w) / 30 * 20) : uint8_t(seed >> 24);
    }
    return img;
}

// The data URI of a picture, as the renderer makes it for each new one.
void BM_PngDataUri(benchmark::State &state) {
    const uint32_t side = uint32_t(state.range(0));
    const RgbaImage img = Picture(side, side, state.range(1) != 0);
    const bool opaque = state.range(2) != 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string uri =
            emfhost::svg::DataUri("image/png", emfhost::svg::EncodePng(img, opaque));
        bytes = uri.size();
        benchmark::DoNotOptimize(uri.data());
    }
    state.counters["uri_bytes"] = double(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(BM_PngDataUri)
    ->ArgNames({"side", "flat", "opaque"})
    ->Args({16, 1, 1})
    ->Args({512, 1, 1})
    ->Args({512, 1, 0})
    ->Args({512, 0, 1});

} // namespace

namespace {

// A picture drawn again, found by its URI: the check that the URI holds it.
void BM_PngUriHolds(benchmark::State &state) {
    const uint32_t side = uint32_t(state.range(0));
    const RgbaImage img = Picture(side, side, true);
    const std::string uri = emfhost::svg::DataUri("image/png", emfhost::svg::EncodePng(img, true));
    for (auto _ : state)
        benchmark::DoNotOptimize(emfhost::svg::PngUriHolds(uri, img, true));
    state.SetItemsProcessed(int64_t(state.iterations()) * side * side);
}
BENCHMARK(BM_PngUriHolds)->ArgNames({"side"})->Arg(143)->Arg(512);

} // namespace
