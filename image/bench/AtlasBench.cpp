// Atlas::Allocate against stb_rect_pack fed one rectangle per call (a new
// page when one does not fit), on a GUI-skin-like list (500 tiles of 8 to 128
// pixels on 1024 x 1024 pages) and a lightmap-like list (5,000 tiles of 4 to
// 64 pixels on 2048 x 2048 pages). Counters: time per tile, pages used and
// occupancy (tile area over page area), since the binary split decides the
// packing. A page is a filled bitmap besides its tree, which stb_rect_pack
// does not make: BM_AtlasAllocateOnMadePages times the placing alone, on an
// atlas whose pages were made before the clock runs.
#include <benchmark/benchmark.h>
#include <stb/stb_rect_pack.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "image/atlas/Atlas.h"

namespace {

struct AtlasBenchList {
    int32_t page;
    std::vector<Rect> tiles;
    int64_t area;
};

AtlasBenchList MakeAtlasBenchList(int32_t page, int32_t count, int32_t minSide, int32_t maxSide)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int32_t> side(minSide, maxSide);
    AtlasBenchList list{page, {}, 0};
    for (int32_t i = 0; i < count; ++i) {
        list.tiles.push_back(Rect(0, 0, side(random), side(random)));
        list.area += list.tiles.back().Area();
    }
    return list;
}

const AtlasBenchList& AtlasBenchListOf(int64_t which)
{
    static const AtlasBenchList kSkin = MakeAtlasBenchList(1024, 500, 8, 128);
    static const AtlasBenchList kLightmap = MakeAtlasBenchList(2048, 5000, 4, 64);
    return which == 0 ? kSkin : kLightmap;
}

void ReportAtlasBench(benchmark::State& state, const AtlasBenchList& list, int32_t pages)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(list.tiles.size()));
    state.counters["pages"] = pages;
    state.counters["occupancy"] = double(list.area) / (double(pages) * list.page * list.page);
    state.counters["tile_time"] = benchmark::Counter(double(list.tiles.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_AtlasAllocate(benchmark::State& state)
{
    const AtlasBenchList& list = AtlasBenchListOf(state.range(0));
    int32_t pages = 0;
    for (auto _ : state) {
        Atlas atlas(list.page, list.page);
        for (const Rect& tile : list.tiles)
            benchmark::DoNotOptimize(atlas.Allocate(tile.w, tile.h));
        pages = atlas.GetPageCount();
    }
    ReportAtlasBench(state, list, pages);
}
BENCHMARK(BM_AtlasAllocate)->Arg(0)->Arg(1)->ArgNames({"lightmap"})->Unit(benchmark::kMicrosecond);

void BM_AtlasAllocateOnMadePages(benchmark::State& state)
{
    const AtlasBenchList& list = AtlasBenchListOf(state.range(0));
    Atlas needed(list.page, list.page);
    for (const Rect& tile : list.tiles)
        needed.Allocate(tile.w, tile.h);
    int32_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto atlas = std::make_unique<Atlas>(list.page, list.page);
        atlas->GrowToPageCount(needed);
        state.ResumeTiming();
        for (const Rect& tile : list.tiles)
            benchmark::DoNotOptimize(atlas->Allocate(tile.w, tile.h));
        pages = atlas->GetPageCount();
        state.PauseTiming();
        atlas.reset();
        state.ResumeTiming();
    }
    ReportAtlasBench(state, list, pages);
}
BENCHMARK(BM_AtlasAllocateOnMadePages)->Arg(0)->Arg(1)->ArgNames({"lightmap"})->Unit(benchmark::kMicrosecond);

struct StbAtlasPage {
    stbrp_context context;
    std::vector<stbrp_node> nodes;
};

void BM_StbRectPackOneByOne(benchmark::State& state)
{
    const AtlasBenchList& list = AtlasBenchListOf(state.range(0));
    int32_t pages = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<StbAtlasPage>> stbPages;
        for (const Rect& tile : list.tiles) {
            stbrp_rect rect{};
            rect.w = tile.w;
            rect.h = tile.h;
            bool placed = false;
            for (auto& page : stbPages) {
                if (stbrp_pack_rects(&page->context, &rect, 1) && rect.was_packed) {
                    placed = true;
                    break;
                }
            }
            if (!placed) {
                auto page = std::make_unique<StbAtlasPage>();
                page->nodes.resize(size_t(list.page));
                stbrp_init_target(&page->context, list.page, list.page, page->nodes.data(), list.page);
                stbrp_pack_rects(&page->context, &rect, 1);
                stbPages.push_back(std::move(page));
            }
            benchmark::DoNotOptimize(rect);
        }
        pages = int32_t(stbPages.size());
    }
    ReportAtlasBench(state, list, pages);
}
BENCHMARK(BM_StbRectPackOneByOne)->Arg(0)->Arg(1)->ArgNames({"lightmap"})->Unit(benchmark::kMicrosecond);

}  // namespace
