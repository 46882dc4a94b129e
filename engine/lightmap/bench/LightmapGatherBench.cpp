// The first gather bounce (FinalGather (1), gatherRays 256) and an ambient
// occlusion pass on a closed 8 x 8 x 8 room with 2,000 triangles of clutter
// and texels of 0.5, on one worker and on all workers. Beside them the same
// rays (rebuilt with the stages' own pattern and seeds; every 8th one) as
// nearest-hit queries through the tree and through Bullet's
// btBvhTriangleMeshShape::performRaycast, and the indirect filter's four
// passes over every chart. Counters: rays per second (the gather's with
// their shading and accumulation), and the filter's share of a bounce.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/random/Random.h"
#include "core/system/Stopwatch.h"
#include "core/threads/JobSystem.h"
#include "engine/lightmap/LightmapFrames.h"
#include "engine/lightmap/Lightmapper.h"
#include "engine/lightmap/bench/LightmapBenchRoom.h"

#if defined(ENGINE_HAVE_BULLET)
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#endif

namespace {

constexpr int32_t kGatherBenchRays = 256;
constexpr float kGatherBenchAoDistance = 2.0f;
constexpr int32_t kGatherBenchReplayStride = 8;

struct GatherBenchRay {
    Geom::Vec3 origin;
    Geom::Vec3 direction;
};

// The room, grouped and lit directly by one point light.
std::unique_ptr<Lightmapper> MakeGatherBenchRoom()
{
    StartLightmapBenchCore();
    LightmapperSettings settings;
    settings.flags = LM_KEEP_CHARTS | LM_FILTER_INDIRECT;
    settings.texelSize = 0.5f;
    settings.gatherRays = kGatherBenchRays;
    settings.supersample = false;
    auto lightmapper = std::make_unique<Lightmapper>(settings);
    AddLightmapBenchRoom(*lightmapper);
    LightmapLight light;
    light.position = Geom::Vec3(2, 2, 6);
    light.color = Geom::Vec3(1, 0.9f, 0.8f);
    light.constant = 1.0f;
    light.quadratic = 0.05f;
    light.range = 20.0f;
    lightmapper->AddLight(light);
    lightmapper->PrepareWorkers();
    lightmapper->BuildConnectivity();
    lightmapper->BuildTree();
    lightmapper->Group();
    lightmapper->BuildGroupTasks();
    lightmapper->Raytrace(1);
    lightmapper->Raytrace(0);
    return lightmapper;
}

Lightmapper& GatherBenchRoom()
{
    static std::unique_ptr<Lightmapper> room = MakeGatherBenchRoom();
    return *room;
}

// Every ray a pass casts (the gather's count per texel is gatherRays, the
// room having no multiplier bits), in the stages' order and seeds.
std::vector<GatherBenchRay> MakeGatherBenchRays(Lightmapper& lightmapper, int64_t& total)
{
    std::vector<GatherBenchRay> rays;
    total = 0;
    int32_t indexes[49];
    for (int32_t t = 0; t < lightmapper.groupTasks.count; ++t) {
        const LightmapGroupTask& task = lightmapper.groupTasks[t];
        const LightmapGroup& chart = *lightmapper.charts[task.chart];
        Random random;
        random.Seed(int64_t(t));
        int32_t run = task.firstRun;
        for (int32_t y = task.firstRow; y < task.firstRow + task.rowCount; ++y) {
            for (int32_t x = 0; x < chart.width; ++x) {
                lightmapper.DecodeTexelSamples(chart, indexes, run);
                if (indexes[0] < 0)
                    continue;
                const Geom::Vec3 plane = Geom::Vec3(float(x), float(y), 1) * chart.projection;
                LightmapSurfacePoint s;
                lightmapper.EvaluateSample(indexes[0], task.chart, Geom::Vec2(plane.x, plane.y), s);
                const LightmapHemisphere hemisphere(s.normal, LightmapRotationDegrees(random.Next()));
                const Geom::Vec3 origin = s.position + s.normal * lightmapper.rayBias;
                for (int32_t i = 0; i < kGatherBenchRays; ++i, ++total)
                    if (total % kGatherBenchReplayStride == 0)
                        rays.push_back({origin, hemisphere.Direction(i, kGatherBenchRays)});
            }
        }
    }
    return rays;
}

struct GatherBenchWork {
    std::vector<GatherBenchRay> rays;       // every kGatherBenchReplayStride-th
    int64_t total = 0;
};

const GatherBenchWork& GatherBenchRoomRays()
{
    static const GatherBenchWork work = [] {
        GatherBenchWork w;
        w.rays = MakeGatherBenchRays(GatherBenchRoom(), w.total);
        return w;
    }();
    return work;
}

// args: pass (0 the gather's first bounce, 1 ambient occlusion), all workers (0/1)
void BM_LightmapGatherStage(benchmark::State& state)
{
    Lightmapper& lightmapper = GatherBenchRoom();
    const int64_t total = GatherBenchRoomRays().total;
    const bool occlusion = state.range(0) != 0;
    JobSystem::Global()->Start(state.range(1) ? 0 : 1);
    lightmapper.PrepareWorkers();                 // the room was made at another worker count
    for (auto _ : state) {
        if (occlusion) {
            lightmapper.aoDistance = kGatherBenchAoDistance;
            lightmapper.AmbientOcclusion();
            lightmapper.aoDistance = 0.0f;
        } else {
            lightmapper.FinalGather(1);
        }
    }
    JobSystem::Global()->Start(1);
    state.counters["rays/s"] = benchmark::Counter(double(state.iterations()) * double(total), benchmark::Counter::kIsRate);
    state.counters["rays"] = double(total);
}
BENCHMARK(BM_LightmapGatherStage)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})
    ->ArgNames({"ao", "allWorkers"})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

#if defined(ENGINE_HAVE_BULLET)
struct GatherBenchNearest : btTriangleRaycastCallback {
    GatherBenchNearest(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to, 0) {}
    btScalar reportHit(const btVector3&, btScalar hitFraction, int, int) override
    {
        nearest = hitFraction;
        return hitFraction;                 // later hits only nearer
    }
    btScalar nearest = 1;
};
#endif

// args: method (0 the tree's Raycast, 1 Bullet), maximum (0 the gather's 4096, 1 aoDistance)
void BM_LightmapGatherReplay(benchmark::State& state)
{
    Lightmapper& lightmapper = GatherBenchRoom();
    const std::vector<GatherBenchRay>& rays = GatherBenchRoomRays().rays;
    const float max = state.range(1) ? kGatherBenchAoDistance : 4096.0f;
    int64_t hits = 0;
    if (state.range(0) == 0) {
        for (auto _ : state) {
            hits = 0;
            for (const GatherBenchRay& r : rays) {
                int32_t hit = -1;
                hits += lightmapper.Raycast(0, state.range(1) ? 0 : 0x20, r.origin, r.direction, max, &hit) !=
                        kKdTreeNoHit;
            }
        }
    } else {
#if defined(ENGINE_HAVE_BULLET)
        btTriangleMesh mesh(true, false);
        for (const LightmapTriangle& t : lightmapper.triangles) {
            const Geom::Vec3& a = lightmapper.positions[t.positions[0]];
            const Geom::Vec3& b = lightmapper.positions[t.positions[1]];
            const Geom::Vec3& c = lightmapper.positions[t.positions[2]];
            mesh.addTriangle(btVector3(a.x, a.y, a.z), btVector3(b.x, b.y, b.z), btVector3(c.x, c.y, c.z), false);
        }
        btBvhTriangleMeshShape shape(&mesh, true, true);
        for (auto _ : state) {
            hits = 0;
            for (const GatherBenchRay& r : rays) {
                const btVector3 from(r.origin.x, r.origin.y, r.origin.z);
                const Geom::Vec3 end = r.origin + r.direction * max;
                const btVector3 to(end.x, end.y, end.z);
                GatherBenchNearest callback(from, to);
                shape.performRaycast(&callback, from, to);
                hits += callback.nearest < 1;
            }
        }
#else
        state.SkipWithError("Bullet not found");
        return;
#endif
    }
    state.counters["rays/s"] =
        benchmark::Counter(double(state.iterations()) * double(rays.size()), benchmark::Counter::kIsRate);
    state.counters["rays"] = double(rays.size());
    state.counters["hits"] = double(hits);
}
BENCHMARK(BM_LightmapGatherReplay)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
    ->ArgNames({"bullet", "ao"})->Iterations(1)->Unit(benchmark::kMillisecond);

// The indirect filter as a bounce runs it: filterPasses (4) over every chart, one worker.
void BM_LightmapGatherFilter(benchmark::State& state)
{
    Lightmapper& lightmapper = GatherBenchRoom();
    for (auto _ : state)
        for (int32_t pass = 0; pass < lightmapper.filterPasses; ++pass)
            for (int32_t chart = 0; chart < lightmapper.charts.count; ++chart)
                lightmapper.FilterChart(lightmapper.IndirectKernel(chart), chart, false);
    state.counters["passes"] = lightmapper.filterPasses;
}
BENCHMARK(BM_LightmapGatherFilter)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
