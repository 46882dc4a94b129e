// The atlas stage over generated chart lists of 500 and 5,000 charts, sides
// of 2 to 300 texels drawn log-uniformly (most charts small, a few wall-sized,
// as a level's are), a quarter of them covered only below their diagonal as
// a lone triangle is, one colour basis, in the bake's chart order (largest
// first). Beside it stb_rect_pack's stbrp_pack_rects packs the same
// rectangles with their two-texel borders onto 2048 x 2048 pages, the ones a
// page could not take going to the next page.
//
// BM_LightmapAtlasPlacement times the first placement alone (tiles drawn and
// free space handed back); BM_LightmapAtlasStage the whole stage (bleeding
// and all) without the last page's shrink searches, with them (the default
// flags: the shrunk page then grows back to powers of two) and with them
// alone. Counters: pages, occupancy (covered texels over the pages' area,
// the last page at its final size), time per chart, the shrink trials, and
// hashes of every chart's placement (page, x, y, rotation) and of the pages'
// pixels, so that a speed-up can show it placed and drew all as before.
#include <benchmark/benchmark.h>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/lightmap/Lightmapper.h"
#include "engine/lightmap/bench/LightmapBenchRoom.h"

namespace {

constexpr int32_t kAtlasBenchPage = 2048;

struct AtlasBenchChart {
    int32_t width;
    int32_t height;
    bool triangle;                                  // covered below the diagonal only
};

struct AtlasBenchList {
    std::vector<AtlasBenchChart> charts;            // largest first
    int64_t covered = 0;
};

bool AtlasBenchCovers(const AtlasBenchChart& chart, int32_t x, int32_t y)
{
    return !chart.triangle || int64_t(x) * chart.height <= int64_t(chart.height - y) * chart.width;
}

AtlasBenchList MakeAtlasBenchList(int32_t count)
{
    std::mt19937 random(12);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto side = [&] { return int32_t(std::lround(2.0 * std::pow(150.0, unit(random)))); };
    AtlasBenchList list;
    for (int32_t i = 0; i < count; ++i)
        list.charts.push_back({side(), side(), i % 4 == 3});
    // The bake's chart order: larger area first, then the wider.
    std::stable_sort(list.charts.begin(), list.charts.end(), [](const AtlasBenchChart& a, const AtlasBenchChart& b) {
        const int64_t areaA = int64_t(a.width) * a.height, areaB = int64_t(b.width) * b.height;
        return areaA != areaB ? areaA > areaB : a.width > b.width;
    });
    for (const AtlasBenchChart& chart : list.charts)
        for (int32_t y = 0; y < chart.height; ++y)
            for (int32_t x = 0; x < chart.width; ++x)
                list.covered += AtlasBenchCovers(chart, x, y);
    return list;
}

const AtlasBenchList& AtlasBenchListOf(int64_t count)
{
    static const AtlasBenchList kSmall = MakeAtlasBenchList(500);
    static const AtlasBenchList kLarge = MakeAtlasBenchList(5000);
    return count == 500 ? kSmall : kLarge;
}

// A one-basis bake holding the list's charts, each lit a flat grey.
void FillAtlasBench(Lightmapper& lightmapper, const AtlasBenchList& list)
{
    for (const AtlasBenchChart& source : list.charts) {
        LightmapGroup* chart = new LightmapGroup();
        chart->width = source.width;
        chart->height = source.height;
        chart->texelCount = source.width * source.height;
        chart->coverage.Resize((chart->texelCount + 31) / 32);
        for (int32_t y = 0; y < source.height; ++y)
            for (int32_t x = 0; x < source.width; ++x)
                if (AtlasBenchCovers(source, x, y))
                    chart->coverage[(y * source.width + x) >> 5] |= 1u << ((y * source.width + x) & 31);
        chart->layers[0].Resize(chart->texelCount, Geom::Vec3(0.4f, 0.4f, 0.4f));
        lightmapper.charts.Add(chart);
    }
}

enum AtlasBenchShrink { kNoShrink, kShrinkAndExtend, kShrinkOnly };

LightmapperSettings AtlasBenchSettings(int64_t shrink)
{
    LightmapperSettings settings;
    settings.basisCount = 1;
    settings.pageSize = kAtlasBenchPage;
    if (shrink == kNoShrink)
        settings.flags |= LM_NO_PAGE_SHRINK;
    if (shrink == kShrinkOnly)
        settings.flags &= ~LM_EXTEND_POW2;
    return settings;
}

void ReportAtlasBench(benchmark::State& state, const AtlasBenchList& list, int32_t pages, double pageArea)
{
    state.counters["pages"] = pages;
    state.counters["occupancy"] = pageArea > 0.0 ? double(list.covered) / pageArea : 0.0;
    state.counters["chart_time"] = benchmark::Counter(double(list.charts.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// FNV-1a over every chart's page, corner and rotation, cut to 24 bits so the
// counter's double holds it exactly.
double AtlasPlacementHash(const Lightmapper& lightmapper)
{
    uint32_t hash = 2166136261u;
    for (const LightmapGroup* chart : lightmapper.charts)
        for (const int32_t value : {chart->page, chart->x, chart->y, chart->rotated ? 1 : 0})
            for (int32_t shift = 0; shift < 32; shift += 8)
                hash = (hash ^ ((uint32_t(value) >> shift) & 0xFFu)) * 16777619u;
    return double(hash & 0xFFFFFFu);
}

// FNV-1a over the pixels of atlas 0's pages, one pixel a step, 24 bits.
double AtlasPixelsHash(Lightmapper& lightmapper)
{
    uint32_t hash = 2166136261u;
    for (int32_t page = 0; page < lightmapper.atlases[0].GetPageCount(); ++page) {
        const Bitmap& bitmap = lightmapper.atlases[0].GetPage(page)->GetBitmap();
        for (int32_t y = 0; y < bitmap.Height(); ++y)
            for (int32_t x = 0; x < bitmap.Width(); ++x)
                hash = (hash ^ bitmap.Row(y)[x]) * 16777619u;
    }
    return double(hash & 0xFFFFFFu);
}

double AtlasPagesArea(Lightmapper& lightmapper)
{
    double area = 0.0;
    for (int32_t page = 0; page < lightmapper.atlases[0].GetPageCount(); ++page) {
        const Bitmap& bitmap = lightmapper.atlases[0].GetPage(page)->GetBitmap();
        area += double(bitmap.Width()) * bitmap.Height();
    }
    return area;
}

void BM_LightmapAtlasPlacement(benchmark::State& state)
{
    StartLightmapBenchCore();
    const AtlasBenchList& list = AtlasBenchListOf(state.range(0));
    Lightmapper lightmapper(AtlasBenchSettings(kNoShrink));
    FillAtlasBench(lightmapper, list);
    Atlas& atlas = lightmapper.atlases[0];
    for (auto _ : state) {
        state.PauseTiming();
        atlas.Clear();
        atlas.SetPageSize(kAtlasBenchPage, kAtlasBenchPage);
        atlas.ClearPages(kLightmapPageFill);
        atlas.SetMergeFlag(true);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            lightmapper.PlaceCharts(kAtlasBenchPage, kAtlasBenchPage, lightmapper.charts, lightmapper.atlases, true));
    }
    ReportAtlasBench(state, list, atlas.GetPageCount(), AtlasPagesArea(lightmapper));
    state.counters["placement_hash"] = AtlasPlacementHash(lightmapper);
    state.counters["pixels_hash"] = AtlasPixelsHash(lightmapper);
}
BENCHMARK(BM_LightmapAtlasPlacement)->Arg(500)->Arg(5000)->ArgName("charts")->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_LightmapAtlasStage(benchmark::State& state)
{
    StartLightmapBenchCore();
    const AtlasBenchList& list = AtlasBenchListOf(state.range(0));
    Lightmapper lightmapper(AtlasBenchSettings(state.range(1)));
    FillAtlasBench(lightmapper, list);
    int32_t trials = 0;
    lightmapper.progress = Lightmapper::ProgressDelegate::FromLambda([&trials](float, float range, const String& caption) {
        trials += range == 100.0f && caption.StartsWith("Optimizing atlas, pass ");
    });
    for (auto _ : state)
        lightmapper.BuildAtlas();
    ReportAtlasBench(state, list, lightmapper.atlases[0].GetPageCount(), AtlasPagesArea(lightmapper));
    state.counters["trials"] = double(trials) / double(state.iterations());
    state.counters["placement_hash"] = AtlasPlacementHash(lightmapper);
    state.counters["pixels_hash"] = AtlasPixelsHash(lightmapper);
}
BENCHMARK(BM_LightmapAtlasStage)->ArgsProduct({{500, 5000}, {kNoShrink, kShrinkAndExtend, kShrinkOnly}})
    ->ArgNames({"charts", "shrink"})->Iterations(1)->Unit(benchmark::kMillisecond);

// All rectangles offered to a page at once; what it could not take goes on
// to a fresh page, until every rectangle is placed.
void BM_StbRectPack(benchmark::State& state)
{
    const AtlasBenchList& list = AtlasBenchListOf(state.range(0));
    std::vector<stbrp_rect> rects(list.charts.size());
    std::vector<stbrp_node> nodes(kAtlasBenchPage);
    int32_t pages = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < rects.size(); ++i) {
            rects[i] = stbrp_rect{};
            rects[i].id = int(i);
            rects[i].w = std::min(kAtlasBenchPage, list.charts[i].width + 2);
            rects[i].h = std::min(kAtlasBenchPage, list.charts[i].height + 2);
        }
        pages = 0;
        size_t left = rects.size();
        while (left > 0) {
            stbrp_context context;
            stbrp_init_target(&context, kAtlasBenchPage, kAtlasBenchPage, nodes.data(), int(nodes.size()));
            stbrp_pack_rects(&context, rects.data(), int(left));
            ++pages;
            // The placed ones out of the way; the rest packed on the next page.
            const auto rest = std::partition(rects.begin(), rects.begin() + std::ptrdiff_t(left),
                                             [](const stbrp_rect& r) { return !r.was_packed; });
            left = size_t(rest - rects.begin());
        }
        benchmark::DoNotOptimize(rects.data());
    }
    ReportAtlasBench(state, list, pages, double(pages) * kAtlasBenchPage * kAtlasBenchPage);
}
BENCHMARK(BM_StbRectPack)->Arg(500)->Arg(5000)->ArgName("charts")->Unit(benchmark::kMillisecond);

}  // namespace
