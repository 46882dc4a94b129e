// The scene input over hilly terrain of 50,000, 100,000 and 200,000 triangles
// with sixteen materials: AddTriangle (welding positions, normals and uvs,
// recording edges) and SmoothNormals, each timed alone, beside
// meshoptimizer's meshopt_generateVertexRemap over the same corners as
// 32-byte vertices (position, normal, uv). Items are triangles. The labels
// carry checksums of the filled scene and of the smoothed normals, so that a
// faster fill or smoothing can show it changed nothing.
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstddef>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/system/Core.h"
#include "core/tests/OutputDigest.h"
#include "engine/lightmap/Lightmapper.h"

#if defined(ENGINE_HAVE_MESHOPTIMIZER)
#include <meshoptimizer.h>
#endif

namespace {

void StartSceneBenchCore()
{
    static const bool started = [] {
        Core::Init(nullptr);
        return true;
    }();
    (void)started;
}

struct SceneBenchCorner {
    Geom::Vec3 position;
    Geom::Vec3 normal;
    Geom::Vec2 uv;
};

// Two triangles per grid cell; corners at one grid point share position,
// normal (the surface's, from its slope) and uv, as a tessellated terrain's do.
std::vector<SceneBenchCorner> TerrainCorners(int32_t triangles)
{
    const int32_t side = int32_t(std::ceil(std::sqrt(float(triangles) / 2.0f)));
    const auto height = [](int32_t x, int32_t y) {
        return 4.0f * std::sin(float(x) * 0.21f) * std::cos(float(y) * 0.17f);
    };
    const auto corner = [&](int32_t x, int32_t y) {
        const Geom::Vec3 p(float(x), float(y), height(x, y));
        const float dx = (height(x + 1, y) - height(x - 1, y)) * 0.5f;
        const float dy = (height(x, y + 1) - height(x, y - 1)) * 0.5f;
        Geom::Vec3 n(-dx, -dy, 1.0f);
        n = n / std::sqrt(Dot(n, n));
        return SceneBenchCorner{p, n, Geom::Vec2(p.x / 16.0f, p.y / 16.0f)};
    };
    static const int32_t kCells[2][3][2] = {{{0, 0}, {1, 0}, {1, 1}}, {{0, 0}, {1, 1}, {0, 1}}};
    std::vector<SceneBenchCorner> corners;
    for (int32_t y = 0; y < side && int32_t(corners.size()) < triangles * 3; ++y)
        for (int32_t x = 0; x < side && int32_t(corners.size()) < triangles * 3; ++x)
            for (const auto& face : kCells)
                for (const auto& offset : face)
                    corners.push_back(corner(x + offset[0], y + offset[1]));
    return corners;
}

// Sixteen materials in 8 x 8 cell patches.
std::vector<String> SceneBenchMaterials()
{
    std::vector<String> names;
    for (int32_t i = 0; i < 16; ++i)
        names.push_back(String::FromFormat("terrain%d", int(i)));
    return names;
}

// The bytes of every value of the array, in order.
template <typename T>
void AddValues(OutputDigest& sum, const Array<T>& values)
{
    sum.Add(values.items, sizeof(T) * size_t(values.count));
}

// Every array the fill produces: the indexes AddTriangle returned, the welded
// values, each triangle's fields, the edges and the materials.
uint64_t FilledSceneChecksum(const Lightmapper& lightmapper, const std::vector<int32_t>& results)
{
    OutputDigest sum;
    sum.Add(results.data(), sizeof(int32_t) * results.size());
    AddValues(sum, lightmapper.positions);
    AddValues(sum, lightmapper.normals);
    AddValues(sum, lightmapper.uvs);
    for (const LightmapTriangle& t : lightmapper.triangles) {
        // Field by field: the record's padding is not part of the scene.
        sum.Add(&t, offsetof(LightmapTriangle, edgeFlags));
        sum.Add(t.edgeFlags, sizeof(t.edgeFlags));
    }
    AddValues(sum, lightmapper.edges);
    for (const LightmapMaterial& m : lightmapper.materials) {
        sum.Add(m.name.CStr(), size_t(m.name.Length()));
        sum.Add(&m.flags, sizeof(m.flags));
    }
    return sum.value;
}

uint64_t SmoothedNormalsChecksum(const Lightmapper& lightmapper)
{
    OutputDigest sum;
    AddValues(sum, lightmapper.normals);
    for (const LightmapTriangle& t : lightmapper.triangles)
        sum.Add(t.normals, sizeof(t.normals));
    return sum.value;
}

// Every benchmark here runs warm for this long first. The first fill of a
// size takes its pages from the system (38 MB of triangle records at
// 200,000), which the heap keeps for later fills, as it does for a caller
// that fills a scene again; on a busy machine that one iteration could take
// the minimum time alone and be the only one reported.
constexpr double kSceneBenchWarmUpSeconds = 0.5;

void SetSceneBenchLabel(benchmark::State& state, const char* what, uint64_t checksum)
{
    char label[64];
    std::snprintf(label, sizeof(label), "%s %016" PRIx64, what, checksum);
    state.SetLabel(label);
}

// The index AddTriangle returned for each triangle, in order.
std::vector<int32_t> FillSceneBench(Lightmapper& lightmapper, const std::vector<SceneBenchCorner>& corners,
                                    const std::vector<String>& materials)
{
    std::vector<int32_t> results;
    results.reserve(corners.size() / 3);
    lightmapper.ReserveTriangles(int32_t(corners.size() / 3));
    LightmapInputTriangle input;
    input.group = 0;
    for (size_t i = 0; i < corners.size(); i += 3) {
        for (int32_t k = 0; k < 3; ++k) {
            input.positions[k] = corners[i + k].position;
            input.normals[k] = corners[i + k].normal;
            input.uvs[k] = corners[i + k].uv;
        }
        const int32_t cellX = int32_t(corners[i].position.x) / 8, cellY = int32_t(corners[i].position.y) / 8;
        input.material = materials[size_t((cellX + cellY * 3) % 16)];
        results.push_back(lightmapper.AddTriangle(input));
    }
    return results;
}

void BM_LightmapAddTriangles(benchmark::State& state)
{
    StartSceneBenchCore();
    const std::vector<SceneBenchCorner> corners = TerrainCorners(int32_t(state.range(0)));
    const std::vector<String> materials = SceneBenchMaterials();
    // The last fill is kept for its checksum; the one before it is dropped
    // outside the timing.
    std::unique_ptr<Lightmapper> lightmapper;
    std::vector<int32_t> results;
    for (auto _ : state) {
        state.PauseTiming();
        lightmapper.reset();
        state.ResumeTiming();
        lightmapper = std::make_unique<Lightmapper>(true, false);
        results = FillSceneBench(*lightmapper, corners, materials);
    }
    state.counters["positions"] = lightmapper->positions.count;
    SetSceneBenchLabel(state, "scene", FilledSceneChecksum(*lightmapper, results));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(corners.size() / 3));
}
BENCHMARK(BM_LightmapAddTriangles)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->MinWarmUpTime(kSceneBenchWarmUpSeconds)
    ->Unit(benchmark::kMillisecond);

void BM_LightmapSmoothNormals(benchmark::State& state)
{
    StartSceneBenchCore();
    const std::vector<SceneBenchCorner> corners = TerrainCorners(int32_t(state.range(0)));
    const std::vector<String> materials = SceneBenchMaterials();
    std::unique_ptr<Lightmapper> lightmapper;
    for (auto _ : state) {
        state.PauseTiming();
        lightmapper = std::make_unique<Lightmapper>(true, false);
        FillSceneBench(*lightmapper, corners, materials);
        state.ResumeTiming();
        lightmapper->SmoothNormals();
    }
    SetSceneBenchLabel(state, "smoothed", SmoothedNormalsChecksum(*lightmapper));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(corners.size() / 3));
}
BENCHMARK(BM_LightmapSmoothNormals)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->MinWarmUpTime(kSceneBenchWarmUpSeconds)
    ->Unit(benchmark::kMillisecond);

#if defined(ENGINE_HAVE_MESHOPTIMIZER)
void BM_MeshoptGenerateVertexRemap(benchmark::State& state)
{
    const std::vector<SceneBenchCorner> corners = TerrainCorners(int32_t(state.range(0)));
    std::vector<unsigned int> remap(corners.size());
    size_t unique = 0;
    for (auto _ : state)
        unique = meshopt_generateVertexRemap(remap.data(), nullptr, corners.size(), corners.data(), corners.size(),
                                             sizeof(SceneBenchCorner));
    state.counters["vertices"] = double(unique);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(corners.size() / 3));
}
BENCHMARK(BM_MeshoptGenerateVertexRemap)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->MinWarmUpTime(kSceneBenchWarmUpSeconds)
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
