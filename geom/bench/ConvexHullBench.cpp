// The exact convex hull of 10,000 random points beside qhull (the system's
// 32-bit reentrant library, in the same program) on the same points.
#include <benchmark/benchmark.h>

#include <libqhull_r/libqhull_r.h>

#include <cstdio>
#include <vector>

#include "core/random/Random.h"
#include "geom/ConvexHull.h"
#include "geom/tests/RandomShapes.h"

using namespace Geom;

namespace {

constexpr int32_t kPoints = 10000;

const Array<Vec3>& Cloud()
{
    static const Array<Vec3> points = GeomShapes::RandomCubeCloud(kPoints, 10000);
    return points;
}

void BM_ConvexHull3(benchmark::State& state)
{
    int32_t corners = 0;
    for (auto _ : state) {
        ConvexHull3 hull;
        hull.Build(Cloud());
        corners = hull.points.count;
    }
    state.counters["corners"] = corners;
}

// qhull's own build of the same hull (reentrant library, default options),
// from the points as doubles; "corners" is its vertex count.
void BM_Qhull(benchmark::State& state)
{
    std::vector<coordT> coordinates;
    for (const Vec3& p : Cloud())
        coordinates.insert(coordinates.end(), {coordT(p.x), coordT(p.y), coordT(p.z)});
    char options[] = "qhull";
    int32_t corners = 0;
    for (auto _ : state) {
        qhT context;
        qhT* qh = &context;
        qh_zero(qh, stderr);
        if (qh_new_qhull(qh, 3, kPoints, coordinates.data(), False, options, nullptr, stderr) != 0)
            state.SkipWithError("qhull failed");
        corners = qh->num_vertices;
        qh_freeqhull(qh, !qh_ALL);
        int stillLong = 0;
        int totalLong = 0;
        qh_memfreeshort(qh, &stillLong, &totalLong);
    }
    state.counters["corners"] = corners;
}

BENCHMARK(BM_ConvexHull3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Qhull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
