// Bitmap::DownsampleInto by one level of a 2048 x 2048 page at gamma 1 and 2.2
// against stb_image_resize's box filter to half size in its linear and sRGB
// colour spaces; and Bitmap::BleedEdges until done on a 2048 x 2048 page a
// third covered, reported.
#include <benchmark/benchmark.h>
#include <stb/stb_image_resize.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/bitmap/Bitmap.h"

namespace {

// Times two ways of halving the same random page, the bitmap's own and stb's, and then an edge
// bleed over a page scattered with opaque squares. The halving benchmarks share one page, built on
// first use and only read afterwards, and both count source pixels, so their items per second
// compare directly. The bleed benchmark builds its own page and copies it afresh for each
// iteration, outside the timed part.
constexpr int32_t kDownsamplePage = 2048;

const Bitmap& DownsampleBenchPage()
{
    static const Bitmap page = [] {
        Bitmap bitmap(kDownsamplePage, kDownsamplePage);
        std::mt19937 random(5);
        for (int32_t y = 0; y < kDownsamplePage; ++y)
            for (int32_t x = 0; x < kDownsamplePage; ++x)
                bitmap.Row(y)[x] = random();
        return bitmap;
    }();
    return page;
}

void BM_DownsampleInto(benchmark::State& state)
{
    const float gamma = state.range(0) ? 2.2f : 1.0f;
    const Bitmap& page = DownsampleBenchPage();
    Bitmap out;
    for (auto _ : state) {
        page.DownsampleInto(out, 1, gamma);
        benchmark::DoNotOptimize(out.Row(0));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDownsamplePage * kDownsamplePage);
}
BENCHMARK(BM_DownsampleInto)->Arg(0)->Arg(1)->ArgNames({"gamma"})->Unit(benchmark::kMillisecond);

void BM_StbResizeBoxHalf(benchmark::State& state)
{
    const stbir_colorspace space = state.range(0) ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR;
    const Bitmap& page = DownsampleBenchPage();
    const int32_t half = kDownsamplePage / 2;
    std::vector<uint8_t> out(size_t(half) * half * 4);
    // The cast from the first row reads the whole page, which needs the rows to lie back to back;
    // the stride of 0 below tells stb the same.
    const auto* in = reinterpret_cast<const unsigned char*>(page.Row(0));
    for (auto _ : state) {
        // Four channels with alpha at index 3 and no flags: stb weights colour by alpha while
        // averaging.
        stbir_resize_uint8_generic(in, kDownsamplePage, kDownsamplePage, 0, out.data(), half, half, 0, 4, 3, 0,
                                   STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, space, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDownsamplePage * kDownsamplePage);
}
BENCHMARK(BM_StbResizeBoxHalf)->Arg(0)->Arg(1)->ArgNames({"srgb"})->Unit(benchmark::kMillisecond);

void BM_BleedEdgesUntilDone(benchmark::State& state)
{
    Bitmap covered(kDownsamplePage, kDownsamplePage);
    covered.Fill(Image::Color(0, 0, 0, 0));
    std::mt19937 random(9);
    // Square charts until about a third of the page is covered.
    int64_t area = 0;
    while (area * 3 < int64_t(kDownsamplePage) * kDownsamplePage) {
        const int32_t side = 8 + int32_t(random() % 56);
        const int32_t x = int32_t(random() % (kDownsamplePage - side)), y = int32_t(random() % (kDownsamplePage - side));
        for (int32_t r = y; r < y + side; ++r)
            for (int32_t c = x; c < x + side; ++c) {
                // Counts a texel only while its alpha is still 0, before the next line makes it
                // opaque, so overlapping squares are not counted twice. The loop ends once area
                // reaches 1,398,102 of the 4,194,304 texels.
                area += (covered.Row(r)[c] >> 24) == 0;
                covered.Row(r)[c] = 0xFF000000u | random() >> 8;
            }
    }
    for (auto _ : state) {
        state.PauseTiming();
        Bitmap page = covered;
        state.ResumeTiming();
        benchmark::DoNotOptimize(page.BleedEdges(0, -1, false, true));
    }
}
BENCHMARK(BM_BleedEdgesUntilDone)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
