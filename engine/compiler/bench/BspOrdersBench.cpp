// The BSP's sorts against the standard library's, on the same inputs and
// comparisons: the schemes are fixed (their order among equal keys is part of
// the output), so the goal is only to stay near the standard sorts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "engine/compiler/BspOrders.h"

namespace {

constexpr int32_t kIndexCount = 1000000;
constexpr int32_t kPolygonCount = 100000;

std::vector<float> RandomKeys(int32_t n)
{
    std::mt19937 random(17);
    std::uniform_real_distribution<float> key(0.0f, 1000.0f);
    std::vector<float> keys(static_cast<size_t>(n));
    for (float& k : keys)
        k = key(random);
    return keys;
}

// Index arrays by a float key, larger keys first (as split candidates by area).
template <typename Sort>
void SortIndicesByKey(benchmark::State& state, Sort sort)
{
    const std::vector<float> keys = RandomKeys(kIndexCount);
    std::vector<int32_t> shuffled(keys.size());
    std::iota(shuffled.begin(), shuffled.end(), 0);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
    auto less = [&keys](int32_t a, int32_t b) { return keys[size_t(a)] > keys[size_t(b)]; };
    std::vector<int32_t> indices;
    for (auto _ : state) {
        state.PauseTiming();
        indices = shuffled;
        state.ResumeTiming();
        sort(indices, less);
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kIndexCount);
}

void BM_QuickSortByFloatKey(benchmark::State& state)
{
    SortIndicesByKey(state, [](std::vector<int32_t>& v, auto less) {
        QuickSortBy(v.data(), 0, int32_t(v.size()) - 1, less);
    });
}

void BM_StdSortFloatKey(benchmark::State& state)
{
    SortIndicesByKey(state, [](std::vector<int32_t>& v, auto less) { std::sort(v.begin(), v.end(), less); });
}

// Quads of a few sizes at random places, so many areas are equal.
std::vector<Geom::Polygon3> RandomQuads(int32_t n)
{
    std::mt19937 random(23);
    std::vector<Geom::Polygon3> polys(static_cast<size_t>(n));
    for (Geom::Polygon3& poly : polys) {
        const float side = float(1 + random() % 64), x = float(random() % 4096), y = float(random() % 4096);
        for (Geom::Vec3 p : {Geom::Vec3(x, y, 0.0f), Geom::Vec3(x, y + side, 0.0f), Geom::Vec3(x + side, y + side, 0.0f),
                             Geom::Vec3(x + side, y, 0.0f)})
            poly.points.Add(p);
    }
    return polys;
}

void BM_SortPolysByArea(benchmark::State& state)
{
    const std::vector<Geom::Polygon3> polys = RandomQuads(kPolygonCount);
    Array<int32_t> order;
    for (auto _ : state) {
        SortPolysByArea(polys, order);
        benchmark::DoNotOptimize(order.items);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPolygonCount);
}

// The same work with the standard library: areas once, then a stable sort.
void BM_StdStableSortPolysByArea(benchmark::State& state)
{
    const std::vector<Geom::Polygon3> polys = RandomQuads(kPolygonCount);
    std::vector<float> areas(polys.size());
    std::vector<int32_t> order(polys.size());
    for (auto _ : state) {
        for (size_t i = 0; i < polys.size(); ++i)
            areas[i] = polys[i].Area();
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return areas[size_t(a)] > areas[size_t(b)]; });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPolygonCount);
}

}  // namespace

BENCHMARK(BM_QuickSortByFloatKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortFloatKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortPolysByArea)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdStableSortPolysByArea)->Unit(benchmark::kMillisecond);
