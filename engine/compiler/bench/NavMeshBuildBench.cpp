// The whole navigation-mesh build against Recast's whole pipeline up to
// rcBuildPolyMesh with three vertices per polygon, on the three generated
// soups: its heightfield stage (NavMeshBenchSupport.h), rcBuildRegionsMonotone
// (min region area 256 cells, merge area 0; monotone regions need no distance
// field), rcBuildContours (max error 2 cells, max edge length 0) and
// rcBuildPolyMesh.
//
// Each iteration runs both, ours timed and Recast beside it. Counters for
// both: ms, peak_MB, tris, verts, regions and walkable (the summed triangle
// area, printed, not compared: our obstacles widen by a cone and erosion
// takes one ring, Recast erodes by its radius); ratio, our time over
// Recast's. Our peak is the engine heap's high mark during the build (0 when
// the heap is routed to malloc), Recast's from its allocator hooks.
//
// And Write plus Read of the largest soup's record, in bytes per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "core/io/MemoryStream.h"
#include "core/memory/Heap.h"
#include "engine/compiler/bench/NavMeshBenchSupport.h"
#include "engine/compiler/tests/NavMeshScene.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

struct NavBuildBenchSide {
    double ms = 0.0;
    double peakBytes = 0.0;
    int32_t triangles = 0;
    int32_t vertices = 0;
    int32_t regions = 0;
    double walkableArea = 0.0;
};

double NavBuildBenchMs(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double NavTriangleArea(const Geom::Vec3& a, const Geom::Vec3& b, const Geom::Vec3& c)
{
    return 0.5 * double(Cross(b - a, c - a).Length());
}

void NavFillBuilder(NavMeshBuilder& builder, const NavTest::NavScene& soup)
{
    for (const NavInputTriangle& t : soup.triangles)
        builder.AddTriangle(t);
}

// Ours: the whole Build. Called with the timing running; returns with it
// paused.
void NavBuildBenchOurs(benchmark::State& state, const NavTest::NavScene& soup, NavBuildBenchSide& side)
{
    state.PauseTiming();
    NavMeshBuilder builder;
    NavFillBuilder(builder, soup);
    GlobalHeap().ResetStatistics();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    builder.Build(Engine::MapInfo::NavAgentHull(), true);
    side.ms += NavBuildBenchMs(start);
    state.PauseTiming();
    side.peakBytes = double(GlobalHeap().Statistics().peakBytes);
    side.triangles = builder.triangles.count;
    side.vertices = builder.vertices.count;
    side.regions = 0;
    for (const NavRegion& r : builder.regions)
        side.regions += r.outline.count > 0;
    side.walkableArea = 0.0;
    for (const NavTriangle& t : builder.triangles)
        side.walkableArea +=
            NavTriangleArea(builder.vertices[t.vert0], builder.vertices[t.vert1], builder.vertices[t.vert2]);
}

#if ENGINE_HAVE_RECAST
// The area of Recast's triangles: its vertices are cell coordinates, y up.
double RecastMeshArea(const rcPolyMesh& mesh)
{
    double area = 0.0;
    for (int i = 0; i < mesh.npolys; ++i) {
        const unsigned short* poly = &mesh.polys[i * mesh.nvp * 2];
        Geom::Vec3 corners[3];
        for (int k = 0; k < 3; ++k) {
            const unsigned short* v = &mesh.verts[poly[k] * 3];
            corners[k] = Geom::Vec3(float(v[0]) * mesh.cs, float(v[2]) * mesh.cs, float(v[1]) * mesh.ch);
        }
        area += NavTriangleArea(corners[0], corners[1], corners[2]);
    }
    return area;
}

// Recast's whole pipeline. Called and returning with the timing paused.
void NavBuildBenchRecast(benchmark::State& state, const NavBench::RecastMesh& mesh, NavBuildBenchSide& side)
{
    {
        const NavBench::RecastCounting counting;
        rcContext context(false);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        NavBench::RecastField field;
        field.Build(mesh, context);
        rcBuildRegionsMonotone(&context, *field.compact, 0, 256, 0);
        rcContourSet* contours = rcAllocContourSet();
        rcBuildContours(&context, *field.compact, 2.0f, 0, *contours);
        rcPolyMesh* polys = rcAllocPolyMesh();
        rcBuildPolyMesh(&context, *contours, 3, *polys);
        side.ms += NavBuildBenchMs(start);
        state.PauseTiming();
        side.peakBytes = double(NavBench::RecastMemory::peak + field.areas.size());
        side.triangles = polys->npolys;
        side.vertices = polys->nverts;
        side.regions = contours->nconts;
        side.walkableArea = RecastMeshArea(*polys);
        rcFreePolyMesh(polys);
        rcFreeContourSet(contours);
    }
}
#endif

void NavBuildBenchCounters(benchmark::State& state, const char* prefix, const NavBuildBenchSide& side,
                           double totalMs)
{
    const std::string p(prefix);
    state.counters[p + "ms"] = totalMs / double(state.iterations());
    state.counters[p + "peak_MB"] = NavBench::Megabytes(side.peakBytes);
    state.counters[p + "tris"] = side.triangles;
    state.counters[p + "verts"] = side.vertices;
    state.counters[p + "regions"] = side.regions;
    state.counters[p + "walkable"] = side.walkableArea;
}

void BM_NavMeshWholeBuild(benchmark::State& state)
{
    const NavTest::NavScene& soup = NavBench::SoupOfSize(state.range(0));
    NavBuildBenchSide ours;
#if ENGINE_HAVE_RECAST
    const NavBench::RecastMesh mesh(soup);
    NavBuildBenchSide recast;
#endif
    for (auto _ : state) {
        NavBuildBenchOurs(state, soup, ours);
#if ENGINE_HAVE_RECAST
        NavBuildBenchRecast(state, mesh, recast);
#endif
        state.ResumeTiming();
    }
    state.counters["in_tris"] = double(soup.triangles.size());
    NavBuildBenchCounters(state, "", ours, ours.ms);
#if ENGINE_HAVE_RECAST
    NavBuildBenchCounters(state, "ref_", recast, recast.ms);
    state.counters["ratio"] = ours.ms / recast.ms;
#endif
}
BENCHMARK(BM_NavMeshWholeBuild)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Write plus Read of the largest soup's record.
void BM_NavMeshRecordWriteRead(benchmark::State& state)
{
    NavMeshBuilder built;
    NavFillBuilder(built, NavBench::SoupOfSize(2));
    built.Build(Engine::MapInfo::NavAgentHull(), true);
    MemoryStream stream;
    int64_t bytes = 0;
    for (auto _ : state) {
        stream.Clear();
        NavMeshBuilder read;
        if (!built.Write(stream) || !stream.Rewind() || !read.Read(stream))
            state.SkipWithError("the record did not round-trip");
        bytes += 2 * int64_t(stream.GetSize());
    }
    state.SetBytesProcessed(bytes);
    state.counters["record_MB"] = NavBench::Megabytes(double(stream.GetSize()));
}
BENCHMARK(BM_NavMeshRecordWriteRead)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
