// The direct-lighting stage (Raytrace (1) then (0)) on a closed 8 x 8 x 8
// room with 2,000 triangles of clutter, three point lights and a spot, 49
// samples per texel, on one worker and on all workers. Beside it, the
// stage's shadow segments (every sample-light pair that reaches the
// visibility test) replayed through Bullet's btBvhTriangleMeshShape::
// performRaycast and through the tree's own occlusion walk, and chart
// allocation over the same charts. Counters: sample-light pairs per second
// of the stage, segments per second of the replays, and a checksum of the
// layers (equal on one and all workers).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/system/Stopwatch.h"
#include "core/threads/JobSystem.h"
#include "engine/lightmap/Lightmapper.h"
#include "engine/lightmap/bench/LightmapBenchRoom.h"

#if defined(ENGINE_HAVE_BULLET)
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleMesh.h>
#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#endif

namespace {

// Runs from the light to the receiving point, not the other way. The vector is not normalised: its
// length is the segment's length, so origin + vector is the far end.
struct DirectBenchSegment {
    Geom::Vec3 origin;
    Geom::Vec3 vector;
};

// Runs the bake's preparation by hand and stops before any lighting, so that Raytrace can be timed
// alone. The lights go in first, and the task list comes last because its tasks refer to the
// charts that Group makes.
std::unique_ptr<Lightmapper> MakeDirectBenchRoom()
{
    StartLightmapBenchCore();
    LightmapperSettings settings;
    // Assigned, not or-ed in, so this is the only flag set, whatever the defaults are.
    settings.flags = LM_KEEP_CHARTS;
    auto lightmapper = std::make_unique<Lightmapper>(settings);
    AddLightmapBenchRoom(*lightmapper);
    const Geom::Vec3 points[3] = {{2, 2, 6}, {6, 5, 3}, {3, 6, 1.5f}};
    for (const Geom::Vec3& p : points) {
        LightmapLight light;
        light.position = p;
        light.color = Geom::Vec3(1, 0.9f, 0.8f);
        light.constant = 1.0f;
        light.quadratic = 0.05f;
        light.range = 20.0f;
        lightmapper->AddLight(light);
    }
    LightmapLight spot;
    spot.kind = kLightmapSpotLight;
    spot.position = Geom::Vec3(4, 4, 7.8f);
    spot.direction = Geom::Vec3(0, 0, -1);
    spot.innerCone = 25.0f;
    spot.outerCone = 45.0f;
    spot.color = Geom::Vec3(0.5f, 0.5f, 1);
    spot.constant = 1.0f;
    spot.range = 20.0f;
    lightmapper->AddLight(spot);
    lightmapper->PrepareWorkers();
    lightmapper->BuildConnectivity();
    lightmapper->BuildTree();
    lightmapper->Group();
    lightmapper->BuildGroupTasks();
    return lightmapper;
}

// Built on first use and then shared by every benchmark here, so any of them can run alone. What
// one benchmark changes in the room, the next one sees.
Lightmapper& DirectBenchRoom()
{
    static std::unique_ptr<Lightmapper> room = MakeDirectBenchRoom();
    return *room;
}

// Gives each timed run the same starting layers, so that light left by an earlier run cannot reach
// the checksum.
void ClearDirectBenchLayers(Lightmapper& lightmapper)
{
    for (LightmapGroup* chart : lightmapper.charts)
        for (Array<Geom::Vec3>& layer : chart->layers)
            layer.Fill(Geom::Vec3(0, 0, 0));
}

// Pairs are counted before the range and facing tests and segments are stored after them, so there
// are never more segments than pairs.
struct DirectBenchWork {
    std::vector<DirectBenchSegment> segments;
    int64_t pairs = 0;                      // sample-light pairs on triangles
};

// The segments the stage tests for visibility, rebuilt with the stage's own
// rules (range, facing).
DirectBenchWork MakeDirectBenchWork(Lightmapper& lightmapper)
{
    DirectBenchWork work;
    std::vector<DirectBenchSegment>& segments = work.segments;
    int64_t& pairs = work.pairs;
    // Room for one texel's samples; a chart's samplesPerTexel must not exceed 49.
    int32_t indexes[49];
    for (const LightmapGroupTask& task : lightmapper.groupTasks) {
        const LightmapGroup& chart = *lightmapper.charts[task.chart];
        if (chart.flags & kLightmapSky)
            continue;
        for (const LightmapLight& light : lightmapper.lights) {
            // The cursor into the chart's sample runs starts again for each light. Decoding moves
            // it on, so every texel of the task has to be decoded in row order, even one without a
            // covered sample.
            int32_t run = task.firstRun;
            for (int32_t y = task.firstRow; y < task.firstRow + task.rowCount; ++y) {
                for (int32_t x = 0; x < chart.width; ++x) {
                    lightmapper.DecodeTexelSamples(chart, indexes, run);
                    for (int32_t j = 0; j < chart.samplesPerTexel; ++j) {
                        // A negative index is a sample that lies on no triangle. Later samples of
                        // the same texel may still be covered, so the loop goes on.
                        if (indexes[j] < 0)
                            continue;
                        ++pairs;
                        const Geom::Vec2& offset = LightmapSampleOffsets[j];
                        // Takes a grid position to the chart's plane. Texel (3, 2) with an offset
                        // of (0.5, 0.25) enters as (3.5, 2.25, 1); the 1 lets the matrix's
                        // translation take effect.
                        const Geom::Vec3 plane =
                            Geom::Vec3(float(x) + offset.x, float(y) + offset.y, 1) * chart.projection;
                        LightmapSurfacePoint s;
                        lightmapper.EvaluateSample(indexes[j], task.chart, Geom::Vec2(plane.x, plane.y), s);
                        // Lifted off the surface by rayBias so that the segment does not end on
                        // the sample's own triangle. Both tests below use the lifted point.
                        const Geom::Vec3 p = s.position + s.normal * lightmapper.rayBias;
                        const Geom::Vec3 v = light.position - p;
                        // Squared lengths avoid a square root. A range of 20 gives 400, while the
                        // room's diagonal squared is only 192, so between points of the room it is
                        // the facing test that rejects. A light exactly in the surface's plane
                        // (dot 0) is kept, and the spot's cone is not consulted.
                        if (light.range * light.range < v.LengthSq() || Dot(s.normal, v) < 0.0f)
                            continue;
                        segments.push_back({p + v, -v});
                    }
                }
            }
        }
    }
    return work;
}

// Built once, from the shared room. Callers fetch it before their timing loop, so the rebuild is
// never part of a measurement.
const DirectBenchWork& DirectBenchRoomWork()
{
    static const DirectBenchWork work = MakeDirectBenchWork(DirectBenchRoom());
    return work;
}

// args: all workers (0/1)
void BM_LightmapDirectStage(benchmark::State& state)
{
    Lightmapper& lightmapper = DirectBenchRoom();
    const DirectBenchWork& work = DirectBenchRoomWork();
    // Start takes 0 for all workers and 1 for a single one.
    JobSystem::Global()->Start(state.range(0) ? 0 : 1);
    lightmapper.PrepareWorkers();                 // the room was made at another worker count
    for (auto _ : state) {
        state.PauseTiming();
        ClearDirectBenchLayers(lightmapper);
        state.ResumeTiming();
        lightmapper.Raytrace(1);
        lightmapper.Raytrace(0);
    }
    JobSystem::Global()->Start(1);
    // Pre-raytracing and raytracing each visit every pair.
    state.counters["pairs/s"] = benchmark::Counter(double(state.iterations()) * 2.0 * double(work.pairs),
                                                   benchmark::Counter::kIsRate);
    state.counters["pairs"] = double(work.pairs);
    state.counters["segments"] = double(work.segments.size());
    state.counters["texels"] = [&] {
        double texels = 0;
        for (const LightmapGroup* chart : lightmapper.charts)
            texels += chart->texelCount;
        return texels;
    }();
    // The remainder stays below about 1e9, which a double holds exactly; a full 64-bit sum could
    // be rounded, and two different sums might then look equal.
    state.counters["checksum"] = double(LightmapLayersChecksum(lightmapper) % 1000000007ull);
}
// Wall time is needed because the work is spread over worker threads, which the calling thread's
// CPU time would miss.
BENCHMARK(BM_LightmapDirectStage)->Arg(0)->Arg(1)->ArgName("allWorkers")->Iterations(1)->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#if defined(ENGINE_HAVE_BULLET)
// The shape keeps a plain pointer to the mesh. Members are destroyed in reverse order, so the mesh
// must stay declared first to outlive the shape.
struct DirectBenchBullet {
    std::unique_ptr<btTriangleMesh> mesh;
    std::unique_ptr<btBvhTriangleMeshShape> shape;
};

struct DirectBenchCallback : btTriangleRaycastCallback {
    DirectBenchCallback(const btVector3& from, const btVector3& to) : btTriangleRaycastCallback(from, to, 0) {}
    // Any hit is enough to block the light, so the flag is set and never cleared. Returning the
    // fraction limits the rest of the query to nearer triangles but does not end it.
    btScalar reportHit(const btVector3&, btScalar hitFraction, int, int) override
    {
        hit = true;
        return hitFraction;
    }
    bool hit = false;
};
#endif

// args: method (0 the tree's occlusion walk, 1 Bullet)
void BM_LightmapDirectShadowReplay(benchmark::State& state)
{
    Lightmapper& lightmapper = DirectBenchRoom();
    const std::vector<DirectBenchSegment>& segments = DirectBenchRoomWork().segments;
    int64_t blocked = 0;
    if (state.range(0) == 0) {
        for (auto _ : state) {
            // Reset each iteration, so the counter holds the hits of one pass, not their sum.
            blocked = 0;
            for (const DirectBenchSegment& s : segments)
                blocked += lightmapper.IsOccluded(0, 0, s.origin, s.vector);
        }
    } else {
#if defined(ENGINE_HAVE_BULLET)
        // Mesh and tree are built before the loop, so only the queries are timed.
        DirectBenchBullet bullet;
        bullet.mesh = std::make_unique<btTriangleMesh>(true, false);
        for (const LightmapTriangle& t : lightmapper.triangles) {
            const Geom::Vec3& a = lightmapper.positions[t.positions[0]];
            const Geom::Vec3& b = lightmapper.positions[t.positions[1]];
            const Geom::Vec3& c = lightmapper.positions[t.positions[2]];
            bullet.mesh->addTriangle(btVector3(a.x, a.y, a.z), btVector3(b.x, b.y, b.z), btVector3(c.x, c.y, c.z),
                                     false);
        }
        bullet.shape = std::make_unique<btBvhTriangleMeshShape>(bullet.mesh.get(), true, true);
        for (auto _ : state) {
            blocked = 0;
            for (const DirectBenchSegment& s : segments) {
                const btVector3 from(s.origin.x, s.origin.y, s.origin.z);
                // Bullet wants two end points instead of a vector: origin (2, 2, 6) with vector
                // (0, 0, -6) gives the end (2, 2, 0).
                const Geom::Vec3 end = s.origin + s.vector;
                const btVector3 to(end.x, end.y, end.z);
                // A new callback per segment, since both its hit flag and its shortened fraction
                // would carry over to the next one.
                DirectBenchCallback callback(from, to);
                bullet.shape->performRaycast(&callback, from, to);
                blocked += callback.hit;
            }
        }
#else
        state.SkipWithError("Bullet not found");
        return;
#endif
    }
    // A rate counter is divided by the elapsed time: one iteration over 1,000,000 segments in 0.5
    // s shows 2,000,000 per second.
    state.counters["segments/s"] = benchmark::Counter(double(state.iterations()) * double(segments.size()),
                                                      benchmark::Counter::kIsRate);
    state.counters["segments"] = double(segments.size());
    // Lets the two methods be compared on results as well as on speed, as both replay the same
    // segments.
    state.counters["blocked"] = double(blocked);
}
BENCHMARK(BM_LightmapDirectShadowReplay)->Arg(0)->Arg(1)->ArgName("bullet")->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Chart allocation (grid, projection, sample packing) over the room's charts,
// one worker.
void BM_LightmapAllocateCharts(benchmark::State& state)
{
    Lightmapper& lightmapper = DirectBenchRoom();
    for (auto _ : state)
        for (int32_t chart = 0; chart < lightmapper.charts.count; ++chart)
            lightmapper.AllocateChart(chart, 0);
    // The tasks store row and run positions within the charts, so they are rebuilt after the
    // charts are allocated anew, for whoever uses the shared room next. It stands outside the loop
    // and is not timed.
    lightmapper.BuildGroupTasks();
    state.counters["charts"] = lightmapper.charts.count;
}
BENCHMARK(BM_LightmapAllocateCharts)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
