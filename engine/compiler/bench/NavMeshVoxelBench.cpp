// The navigation mesh's voxel stage (Build's steps 1 to 9: bounds, grid,
// walkability, voxelisation, erosion) against Recast's heightfield stage on the
// same generated triangle soups: rcCreateHeightfield, rcMarkWalkableTriangles,
// rcRasterizeTriangles, the three span filters, rcBuildCompactHeightfield and
// rcErodeWalkableArea, with the default hull's sizes in cells (cell 0.25,
// height 0.125, slope 45, walkable height 16, climb 3, radius 2).
//
// Recast's up axis is y: corners go to it as (x, z, y). The corner order stays;
// the reflection keeps walkable triangles walkable there.
//
// Each iteration runs both, ours timed and Recast beside it, so that the load
// of a shared machine weighs on both alike. Counters: tris; walkable spans,
// peak_MB and (Recast's) ms for both; ratio, our time over Recast's. Recast's
// peak comes from its allocator hooks; ours is the builder's arrays at the
// stage's high point (its end: spans only grow), with the span array's last
// growth counted twice.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/editor/NavMeshBuilder.h"

#if ENGINE_HAVE_RECAST
#include <Recast.h>
#include <RecastAlloc.h>
#endif

namespace {

using Geom::Vec3;

// A soup of blocks of 8 x 8 units side by side, each with a floor of 1 x 1
// tiles, a box, ramps of 30 and 50 degrees, stairs and a bridge: about 170
// triangles per block.
class NavBenchSoup {
public:
    std::vector<NavInputTriangle> triangles;

    NavBenchSoup(int32_t blocksX, int32_t blocksY)
    {
        std::mt19937 random(1234);
        std::uniform_real_distribution<float> jitter(0.0f, 1.0f);
        for (int32_t by = 0; by < blocksY; ++by)
            for (int32_t bx = 0; bx < blocksX; ++bx)
                AddBlock(float(bx) * 8.0f, float(by) * 8.0f, jitter(random), jitter(random));
    }

private:
    // Corners clockwise seen from the side the face looks at.
    void Quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d)
    {
        triangles.push_back({a, b, c, 0});
        triangles.push_back({a, c, d, 0});
    }

    // A face looking up: clockwise seen from above.
    void UpQuad(float x0, float y0, float x1, float y1, float z00, float z01, float z11, float z10)
    {
        Quad(Vec3(x0, y0, z00), Vec3(x0, y1, z01), Vec3(x1, y1, z11), Vec3(x1, y0, z10));
    }

    void DownQuad(float x0, float y0, float x1, float y1, float z)
    {
        Quad(Vec3(x0, y0, z), Vec3(x1, y0, z), Vec3(x1, y1, z), Vec3(x0, y1, z));
    }

    void Box(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        UpQuad(x0, y0, x1, y1, z1, z1, z1, z1);
        DownQuad(x0, y0, x1, y1, z0);
        Quad(Vec3(x0, y0, z0), Vec3(x0, y0, z1), Vec3(x1, y0, z1), Vec3(x1, y0, z0));
        Quad(Vec3(x1, y1, z0), Vec3(x1, y1, z1), Vec3(x0, y1, z1), Vec3(x0, y1, z0));
        Quad(Vec3(x0, y1, z0), Vec3(x0, y1, z1), Vec3(x0, y0, z1), Vec3(x0, y0, z0));
        Quad(Vec3(x1, y0, z0), Vec3(x1, y0, z1), Vec3(x1, y1, z1), Vec3(x1, y1, z0));
    }

    void Ramp(float x0, float y0, float length, float degrees)
    {
        const float rise = length * std::tan(degrees * 3.14159265f / 180.0f);
        UpQuad(x0, y0, x0 + length, y0 + 1.0f, 0.0f, 0.0f, rise, rise);
        triangles.push_back({Vec3(x0, y0, 0), Vec3(x0 + length, y0, rise), Vec3(x0 + length, y0, 0), 0});
        triangles.push_back({Vec3(x0, y0 + 1, 0), Vec3(x0 + length, y0 + 1, 0), Vec3(x0 + length, y0 + 1, rise), 0});
    }

    void AddBlock(float ox, float oy, float u, float v)
    {
        for (int32_t j = 0; j < 8; ++j)
            for (int32_t i = 0; i < 8; ++i)
                UpQuad(ox + float(i), oy + float(j), ox + float(i + 1), oy + float(j + 1), 0, 0, 0, 0);
        Box(ox + 0.5f + u, oy + 0.5f + v, 0.0f, ox + 2.0f + u, oy + 2.0f + v, 1.5f);
        Ramp(ox + 4.0f, oy + 0.5f, 3.0f, 30.0f);
        Ramp(ox + 4.0f, oy + 2.0f, 1.5f, 50.0f);
        for (int32_t s = 0; s < 4; ++s) {
            const float x = ox + 0.5f + 0.5f * float(s), top = 0.25f * float(s + 1);
            UpQuad(x, oy + 4.0f, x + 0.5f, oy + 6.0f, top, top, top, top);
            Quad(Vec3(x, oy + 4.0f, top - 0.25f), Vec3(x, oy + 4.0f, top), Vec3(x, oy + 6.0f, top),
                 Vec3(x, oy + 6.0f, top - 0.25f));
        }
        UpQuad(ox + 3.5f, oy + 4.5f + v, ox + 7.5f, oy + 5.5f + v, 2.5f, 2.5f, 2.5f, 2.5f);
        DownQuad(ox + 3.5f, oy + 4.5f + v, ox + 7.5f, oy + 5.5f + v, 2.25f);
    }
};

const NavBenchSoup& NavBenchSoupOfSize(int64_t size)
{
    static const NavBenchSoup soups[3] = {NavBenchSoup(4, 3), NavBenchSoup(12, 10), NavBenchSoup(40, 30)};
    return soups[size];
}

double NavBenchMegabytes(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

struct NavBenchResult {
    int32_t walkable = 0;
    double peakBytes = 0.0;
    double ms = 0.0;
};

NavBenchResult NavBenchOurs(benchmark::State& state, const NavBenchSoup& soup)
{
    state.PauseTiming();
    NavMeshBuilder builder;
    for (const NavInputTriangle& t : soup.triangles)
        builder.AddTriangle(t);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    builder.BuildVoxelStage(Engine::MapInfo::NavAgentHull(), true);
    const auto end = std::chrono::steady_clock::now();
    state.PauseTiming();
    NavBenchResult result;
    result.ms = std::chrono::duration<double, std::milli>(end - start).count();
    for (const NavSpan& s : builder.spans)
        result.walkable += (s.flags & (SPAN_FREE | SPAN_WALKABLE)) == SPAN_WALKABLE;
    const double spanBytes = double(builder.spans.SlotCount()) * sizeof(NavSpan);
    result.peakBytes = double(builder.inputTriangles.MemoryUsage() + builder.cellHeads.MemoryUsage()) + spanBytes +
                       spanBytes * 2.0 / 3.0 + double(builder.spanSlots.FreeCount()) * 4.0;
    return result;  // timing stays paused: the builder's destruction is not ours to time
}

#if ENGINE_HAVE_RECAST
// Recast's allocations, each with its size in front, for the peak.
struct RecastBenchMemory {
    static inline size_t live = 0;
    static inline size_t peak = 0;
};

void* RecastBenchAlloc(size_t size, rcAllocHint)
{
    size_t* block = static_cast<size_t*>(std::malloc(size + 16));
    if (!block)
        return nullptr;
    block[0] = size;
    RecastBenchMemory::live += size;
    RecastBenchMemory::peak = std::max(RecastBenchMemory::peak, RecastBenchMemory::live);
    return reinterpret_cast<char*>(block) + 16;
}

void RecastBenchFree(void* p)
{
    if (!p)
        return;
    size_t* block = reinterpret_cast<size_t*>(static_cast<char*>(p) - 16);
    RecastBenchMemory::live -= block[0];
    std::free(block);
}

// The soup as Recast's indexed mesh, y up.
struct RecastBenchMesh {
    std::vector<float> verts;
    std::vector<int> tris;

    explicit RecastBenchMesh(const NavBenchSoup& soup)
    {
        for (const NavInputTriangle& t : soup.triangles) {
            for (const Vec3* p : {&t.cornerA, &t.cornerB, &t.cornerC}) {
                tris.push_back(int(verts.size() / 3));
                verts.insert(verts.end(), {p->x, p->z, p->y});
            }
        }
    }
};

// The heightfield stage.
void RecastBenchHeightfield(const RecastBenchMesh& mesh, NavBenchResult& result)
{
    const int nv = int(mesh.verts.size() / 3), nt = int(mesh.tris.size() / 3);
    const float cellSize = 0.25f, cellHeight = 0.125f;
    const int walkableHeight = 16, walkableClimb = 3, walkableRadius = 2;
    rcAllocSetCustom(RecastBenchAlloc, RecastBenchFree);
    RecastBenchMemory::live = RecastBenchMemory::peak = 0;
    rcContext context(false);

    const auto start = std::chrono::steady_clock::now();
    float bmin[3], bmax[3];
    int width = 0, height = 0;
    rcCalcBounds(mesh.verts.data(), nv, bmin, bmax);
    rcCalcGridSize(bmin, bmax, cellSize, &width, &height);
    rcHeightfield* solid = rcAllocHeightfield();
    rcCreateHeightfield(&context, *solid, width, height, bmin, bmax, cellSize, cellHeight);
    std::vector<unsigned char> areas(size_t(nt), 0);
    rcMarkWalkableTriangles(&context, 45.0f, mesh.verts.data(), nv, mesh.tris.data(), nt, areas.data());
    rcRasterizeTriangles(&context, mesh.verts.data(), nv, mesh.tris.data(), areas.data(), nt, *solid, walkableClimb);
    rcFilterLowHangingWalkableObstacles(&context, walkableClimb, *solid);
    rcFilterLedgeSpans(&context, walkableHeight, walkableClimb, *solid);
    rcFilterWalkableLowHeightSpans(&context, walkableHeight, *solid);
    rcCompactHeightfield* compact = rcAllocCompactHeightfield();
    rcBuildCompactHeightfield(&context, walkableHeight, walkableClimb, *solid, *compact);
    rcErodeWalkableArea(&context, walkableRadius, *compact);
    result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();

    result.walkable = 0;
    for (int i = 0; i < compact->spanCount; ++i)
        result.walkable += compact->areas[i] != RC_NULL_AREA;
    result.peakBytes = double(RecastBenchMemory::peak + areas.size());
    rcFreeCompactHeightfield(compact);
    rcFreeHeightField(solid);
    rcAllocSetCustom(nullptr, nullptr);
}
#endif

void BM_NavMeshVoxelStage(benchmark::State& state)
{
    const NavBenchSoup& soup = NavBenchSoupOfSize(state.range(0));
    NavBenchResult ours;
    double oursMs = 0.0;
#if ENGINE_HAVE_RECAST
    const RecastBenchMesh mesh(soup);
    NavBenchResult recast;
    double recastMs = 0.0;
#endif
    for (auto _ : state) {
        ours = NavBenchOurs(state, soup);
        oursMs += ours.ms;
#if ENGINE_HAVE_RECAST
        RecastBenchHeightfield(mesh, recast);
        recastMs += recast.ms;
#endif
        state.ResumeTiming();
    }
    state.counters["tris"] = double(soup.triangles.size());
    state.counters["walkable"] = ours.walkable;
    state.counters["peak_MB"] = NavBenchMegabytes(ours.peakBytes);
#if ENGINE_HAVE_RECAST
    state.counters["ref_ms"] = recastMs / double(state.iterations());
    state.counters["ref_walkable"] = recast.walkable;
    state.counters["ref_peak_MB"] = NavBenchMegabytes(recast.peakBytes);
    state.counters["ratio"] = oursMs / recastMs;
#endif
}
BENCHMARK(BM_NavMeshVoxelStage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
