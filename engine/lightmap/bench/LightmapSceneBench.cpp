// The scene input: AddTriangle (welding positions, normals, uvs and edges)
// followed by SmoothNormals, over hilly terrain of 50,000, 100,000 and
// 200,000 triangles, beside meshoptimizer's meshopt_generateVertexRemap over
// the same corners (position, normal, uv), the welding step alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/system/Core.h"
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

// Two triangles per grid cell; each corner carries the face normal, so the
// smoothing has work to do.
std::vector<SceneBenchCorner> TerrainCorners(int32_t triangles)
{
    const int32_t side = int32_t(std::ceil(std::sqrt(float(triangles) / 2.0f)));
    const auto height = [](int32_t x, int32_t y) {
        return 4.0f * std::sin(float(x) * 0.21f) * std::cos(float(y) * 0.17f);
    };
    std::vector<SceneBenchCorner> corners;
    for (int32_t y = 0; y < side && int32_t(corners.size()) < triangles * 3; ++y)
        for (int32_t x = 0; x < side && int32_t(corners.size()) < triangles * 3; ++x) {
            const Geom::Vec3 p[4] = {{float(x), float(y), height(x, y)},
                                     {float(x + 1), float(y), height(x + 1, y)},
                                     {float(x + 1), float(y + 1), height(x + 1, y + 1)},
                                     {float(x), float(y + 1), height(x, y + 1)}};
            static const int32_t kFaces[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const int32_t* face : kFaces) {
                Geom::Vec3 n = Cross(p[face[1]] - p[face[0]], p[face[2]] - p[face[0]]);
                n = n / std::sqrt(Dot(n, n));
                for (int32_t k = 0; k < 3; ++k)
                    corners.push_back({p[face[k]], n, Geom::Vec2(p[face[k]].x / 16.0f, p[face[k]].y / 16.0f)});
            }
        }
    return corners;
}

void BM_LightmapAddTrianglesAndSmooth(benchmark::State& state)
{
    StartSceneBenchCore();
    const std::vector<SceneBenchCorner> corners = TerrainCorners(int32_t(state.range(0)));
    for (auto _ : state) {
        auto lightmapper = std::make_unique<Lightmapper>(true, false);
        lightmapper->ReserveTriangles(int32_t(corners.size() / 3));
        LightmapInputTriangle input;
        input.material = "terrain";
        input.group = 0;
        for (size_t i = 0; i < corners.size(); i += 3) {
            for (int32_t k = 0; k < 3; ++k) {
                input.positions[k] = corners[i + k].position;
                input.normals[k] = corners[i + k].normal;
                input.uvs[k] = corners[i + k].uv;
            }
            lightmapper->AddTriangle(input);
        }
        lightmapper->SmoothNormals();
        state.counters["positions"] = lightmapper->positions.count;
        state.PauseTiming();
        lightmapper.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(corners.size() / 3));
}
BENCHMARK(BM_LightmapAddTrianglesAndSmooth)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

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
BENCHMARK(BM_MeshoptGenerateVertexRemap)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
