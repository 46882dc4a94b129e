// The vertex-cache optimiser against meshoptimizer's meshopt_optimizeVertexCache
// (Debian's libmeshoptimizer-dev, 0.18) on shuffled grid meshes of 10^4, 10^5
// and 10^6 triangles and on a random soup. Each prints its time per million
// triangles (ms_per_Mtri) and the average cache misses of its output under
// the optimiser's 32-entry measure (acmr).
//
// Goals: our acmr no more than 2 % above meshoptimizer's on every mesh, and
// our time per triangle at 10^6 within 1.5 times that at 10^4. Time parity
// with meshoptimizer is no goal: our pass is fixed as a heap of re-pushed
// entries (n log n), meshoptimizer's is a linear pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/compiler/VertexCacheOptimizer.h"

#if defined(ENGINE_HAVE_MESHOPTIMIZER)
#include <meshoptimizer.h>
#endif

namespace {

struct BenchMesh {
    std::vector<uint32_t> indices;
    uint32_t vertexCount = 0;
};

// About `triangles` triangles of a square grid, in shuffled triangle order.
BenchMesh ShuffledGridMesh(int32_t triangles)
{
    int32_t cells = 1;
    while (2 * (cells + 1) * (cells + 1) <= triangles)
        ++cells;
    const uint32_t row = uint32_t(cells + 1);
    std::vector<std::array<uint32_t, 3>> list;
    for (uint32_t y = 0; y < uint32_t(cells); ++y)
        for (uint32_t x = 0; x < uint32_t(cells); ++x) {
            const uint32_t a = y * row + x, b = a + 1, c = a + row, d = c + 1;
            list.push_back({a, b, d});
            list.push_back({a, d, c});
        }
    std::shuffle(list.begin(), list.end(), std::mt19937(3));
    BenchMesh mesh;
    for (const auto& t : list)
        mesh.indices.insert(mesh.indices.end(), t.begin(), t.end());
    mesh.vertexCount = row * row;
    return mesh;
}

// Triangles on random vertices of a pool a third the triangle count.
BenchMesh RandomSoupMesh(int32_t triangles)
{
    BenchMesh mesh;
    mesh.vertexCount = uint32_t(triangles / 3);
    std::mt19937 random(9);
    std::uniform_int_distribution<uint32_t> vertex(0, mesh.vertexCount - 1);
    while (int32_t(mesh.indices.size()) < 3 * triangles) {
        const uint32_t a = vertex(random), b = vertex(random), c = vertex(random);
        if (a != b && a != c && b != c)
            mesh.indices.insert(mesh.indices.end(), {a, b, c});
    }
    return mesh;
}

const BenchMesh& MeshFor(int64_t kind)
{
    static const BenchMesh meshes[] = {ShuffledGridMesh(10000), ShuffledGridMesh(100000), ShuffledGridMesh(1000000),
                                       RandomSoupMesh(100000)};
    return meshes[kind];
}

void SetMeshCounters(benchmark::State& state, const BenchMesh& mesh, const uint32_t* out, size_t count)
{
    const double triangles = double(mesh.indices.size() / 3);
    state.counters["triangles"] = triangles;
    // Seconds per iteration over triangles / 10^9: milliseconds per million.
    state.counters["ms_per_Mtri"] =
        benchmark::Counter(triangles * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["acmr_in"] = VertexCacheOptimizer::AverageCacheMisses(mesh.indices.data(), int32_t(mesh.indices.size()));
    state.counters["acmr"] = VertexCacheOptimizer::AverageCacheMisses(out, int32_t(count));
}

void BM_VertexCacheOptimizer(benchmark::State& state)
{
    const BenchMesh& mesh = MeshFor(state.range(0));
    Array<uint32_t> list;
    for (auto _ : state) {
        state.PauseTiming();
        list.Clear();
        list.Append(mesh.indices.data(), int32_t(mesh.indices.size()));
        state.ResumeTiming();
        VertexCacheOptimizer::Optimize(list);
        benchmark::DoNotOptimize(list.items);
    }
    SetMeshCounters(state, mesh, list.items, size_t(list.count));
}

#if defined(ENGINE_HAVE_MESHOPTIMIZER)
void BM_MeshoptOptimizeVertexCache(benchmark::State& state)
{
    const BenchMesh& mesh = MeshFor(state.range(0));
    std::vector<uint32_t> out(mesh.indices.size());
    for (auto _ : state) {
        meshopt_optimizeVertexCache(out.data(), mesh.indices.data(), mesh.indices.size(), mesh.vertexCount);
        benchmark::DoNotOptimize(out.data());
    }
    SetMeshCounters(state, mesh, out.data(), out.size());
}
#endif

// Arguments: 0, 1, 2 the grids of 10^4, 10^5, 10^6 triangles; 3 the soup.
void MeshArguments(benchmark::internal::Benchmark* b)
{
    b->ArgName("mesh")->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_VertexCacheOptimizer)->Apply(MeshArguments);
#if defined(ENGINE_HAVE_MESHOPTIMIZER)
BENCHMARK(BM_MeshoptOptimizeVertexCache)->Apply(MeshArguments);
#endif
