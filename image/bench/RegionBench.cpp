// Region against pixman's region32 on the same rectangles: adding 10,000
// random rectangles (sides of 1 to 64 pixels) to a 2048 x 2048 page one at a
// time, cutting 10,000 out of the full page one at a time, and the
// intersection and symmetric difference of two such regions. The one-at-a-time
// forms are the way the lightmapper and the renderer use regions; the
// region-with-region forms are built from one subtraction per piece, where
// pixman merges two band lists once, and are reported for information.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <vector>

#include "image/Region.h"

namespace {

// Feeds the same seeded rectangles to Region and to pixman and times four operations on each.
// RandomRects fixes the input, RegionOfRects and PixmanOfRects grow a region from it one rectangle
// at a time, and the benchmarks come in pairs that use equal seeds. Pixman regions are plain
// structs that need an init call before use and a fini call after, which the pixman halves do by
// hand. Reading the piece count at the end of an iteration keeps the work from being optimised
// away.
constexpr int32_t kPage = 2048;
constexpr int32_t kRectCount = 10000;

// The sides are drawn first so that the position can be limited to keep the rectangle inside the
// page: a width of 64 allows x up to 1984. The same seed gives the same list, and no rectangle is
// empty since sides start at 1.
std::vector<Rect> RandomRects(uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> side(1, 64);
    std::vector<Rect> rects;
    for (int32_t i = 0; i < kRectCount; ++i) {
        const int32_t w = side(random), h = side(random);
        const int32_t x = std::uniform_int_distribution<int32_t>(0, kPage - w)(random);
        const int32_t y = std::uniform_int_distribution<int32_t>(0, kPage - h)(random);
        rects.push_back(Rect(x, y, w, h));
    }
    return rects;
}

Region RegionOfRects(const std::vector<Rect>& rects)
{
    Region region;
    for (const Rect& rect : rects)
        region.Add(rect);
    return region;
}

// Initialises region itself, so it must be given one that holds nothing yet; the caller has to
// call pixman_region32_fini on it.
void PixmanOfRects(pixman_region32_t* region, const std::vector<Rect>& rects)
{
    pixman_region32_init(region);
    for (const Rect& rect : rects)
        pixman_region32_union_rect(region, region, rect.x, rect.y, uint32_t(rect.w), uint32_t(rect.h));
}

void BM_RegionAddOneAtATime(benchmark::State& state)
{
    const std::vector<Rect> rects = RandomRects(1);
    for (auto _ : state) {
        Region region = RegionOfRects(rects);
        benchmark::DoNotOptimize(region.Count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRectCount);
}

void BM_PixmanUnionRectOneAtATime(benchmark::State& state)
{
    const std::vector<Rect> rects = RandomRects(1);
    for (auto _ : state) {
        // Set up and released inside the timed loop, as the Region object is in the matching
        // benchmark.
        pixman_region32_t region;
        PixmanOfRects(&region, rects);
        benchmark::DoNotOptimize(pixman_region32_n_rects(&region));
        pixman_region32_fini(&region);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRectCount);
}

void BM_RegionSubtractOneAtATime(benchmark::State& state)
{
    const std::vector<Rect> rects = RandomRects(2);
    for (auto _ : state) {
        Region region;
        // Each iteration starts again from the full page, since the cuts use it up.
        region.Add(Rect(0, 0, kPage, kPage));
        for (const Rect& rect : rects)
            region.Subtract(rect);
        benchmark::DoNotOptimize(region.Count());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRectCount);
}

void BM_PixmanSubtractOneAtATime(benchmark::State& state)
{
    const std::vector<Rect> rects = RandomRects(2);
    for (auto _ : state) {
        pixman_region32_t region, cut;
        pixman_region32_init_rect(&region, 0, 0, kPage, kPage);
        for (const Rect& rect : rects) {
            pixman_region32_init_rect(&cut, rect.x, rect.y, uint32_t(rect.w), uint32_t(rect.h));
            pixman_region32_subtract(&region, &region, &cut);
            pixman_region32_fini(&cut);
        }
        benchmark::DoNotOptimize(pixman_region32_n_rects(&region));
        pixman_region32_fini(&region);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRectCount);
}

void BM_RegionIntersectRegion(benchmark::State& state)
{
    const Region a = RegionOfRects(RandomRects(3));
    const Region b = RegionOfRects(RandomRects(4));
    for (auto _ : state) {
        // IntersectRegion changes its object, so each pass works on a copy of a, and the copy is
        // part of the time.
        Region result = a;
        result.IntersectRegion(b);
        benchmark::DoNotOptimize(result.Count());
    }
    // The size of the input, both regions together. The pixman line counts its own pieces, and the
    // two libraries may cut the same area up differently.
    state.counters["pieces"] = double(a.Count() + b.Count());
}

void BM_PixmanIntersect(benchmark::State& state)
{
    pixman_region32_t a, b, result;
    PixmanOfRects(&a, RandomRects(3));
    PixmanOfRects(&b, RandomRects(4));
    // Needs init once before the loop because pixman releases the old contents of a destination
    // when it stores a new result.
    pixman_region32_init(&result);
    for (auto _ : state) {
        pixman_region32_intersect(&result, &a, &b);
        benchmark::DoNotOptimize(pixman_region32_n_rects(&result));
    }
    state.counters["pieces"] = double(pixman_region32_n_rects(&a) + pixman_region32_n_rects(&b));
    pixman_region32_fini(&result);
    pixman_region32_fini(&b);
    pixman_region32_fini(&a);
}

void BM_RegionXorRegion(benchmark::State& state)
{
    const Region a = RegionOfRects(RandomRects(3));
    const Region b = RegionOfRects(RandomRects(4));
    for (auto _ : state) {
        Region result = a;
        result.XorRegion(b);
        benchmark::DoNotOptimize(result.Count());
    }
}

// pixman has no symmetric difference: the union of both differences.
void BM_PixmanXor(benchmark::State& state)
{
    pixman_region32_t a, b, aMinusB, bMinusA, result;
    PixmanOfRects(&a, RandomRects(3));
    PixmanOfRects(&b, RandomRects(4));
    pixman_region32_init(&aMinusB);
    pixman_region32_init(&bMinusA);
    pixman_region32_init(&result);
    for (auto _ : state) {
        // Along one axis, 0 to 10 and 6 to 16 leave 0 to 6 and 10 to 16; the two differences never
        // overlap, and their union is the area covered by exactly one region.
        pixman_region32_subtract(&aMinusB, &a, &b);
        pixman_region32_subtract(&bMinusA, &b, &a);
        pixman_region32_union(&result, &aMinusB, &bMinusA);
        benchmark::DoNotOptimize(pixman_region32_n_rects(&result));
    }
    pixman_region32_fini(&result);
    pixman_region32_fini(&bMinusA);
    pixman_region32_fini(&aMinusB);
    pixman_region32_fini(&b);
    pixman_region32_fini(&a);
}

}  // namespace

// Registration order is run order, so each Region line is followed by its pixman counterpart.
BENCHMARK(BM_RegionAddOneAtATime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanUnionRectOneAtATime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionSubtractOneAtATime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanSubtractOneAtATime)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionIntersectRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanIntersect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegionXorRegion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanXor)->Unit(benchmark::kMillisecond);
