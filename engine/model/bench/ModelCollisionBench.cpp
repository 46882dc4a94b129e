// The collision cache of a 100,000-triangle static model (a grid of
// hills, corners shared between neighbours) against meshoptimizer's
// meshopt_generateVertexRemap over the same 300,000 corner positions as
// 12-byte vertices; and GenerateLightmapUVs on grids of 5,000, 20,000 and
// 80,000 triangles. Items are triangles.
//
// Goals: the cache within twice the remap (it also sets ownership bits and
// planes); GenerateLightmapUVs with a log-log slope of at most 1.2 over the
// three sizes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/system/Core.h"
#include "engine/model/ModelFile.h"
#include "geom/Geom.h"

#if defined(ENGINE_HAVE_MESHOPTIMIZER)
#include <meshoptimizer.h>
#endif

namespace {

void StartCollisionBenchCore()
{
    static const bool started = [] {
        Core::Init(nullptr);
        Geom::Init();
        return true;
    }();
    (void)started;
}

// A static model of about triangleCount triangles: a square grid of hills,
// one material, one submesh, both trees built.
void FillHillModel(ModelFile& model, int32_t triangleCount)
{
    const int32_t side = int32_t(std::sqrt(double(triangleCount) / 2.0));
    model.header.flags = kModelFlagStatic;
    ModelMaterial material;
    material.name = String("ground");
    model.materials.Add(material);
    for (int32_t y = 0; y <= side; ++y)
        for (int32_t x = 0; x <= side; ++x) {
            ModelVertex v;
            v.position[0] = float(x);
            v.position[1] = float(y);
            v.position[2] = std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f) * 3.0f;
            v.uv[0] = float(x) / float(side);
            v.uv[1] = float(y) / float(side);
            v.normal[2] = 32767;
            v.tangent[0] = 32767;
            v.tangent[3] = 32767;
            model.vertices.Add(v);
        }
    const auto at = [side](int32_t x, int32_t y) { return uint32_t(y * (side + 1) + x); };
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x) {
            model.triangles.Add(ModelTriangle{{at(x, y), at(x + 1, y), at(x + 1, y + 1)}, 0});
            model.triangles.Add(ModelTriangle{{at(x, y), at(x + 1, y + 1), at(x, y + 1)}, 0});
        }
    model.submeshes.Add(ModelSubmesh{0, 0, uint32_t(model.triangles.count), -1});
    model.BuildTrees(0);
}

void BM_RebuildCollisionCache(benchmark::State& state)
{
    StartCollisionBenchCore();
    ModelFile model;
    FillHillModel(model, int32_t(state.range(0)));
    for (auto _ : state)
        model.RebuildCollisionCache();
    state.counters["positions"] = double(model.collisionPositions.count);
    state.SetItemsProcessed(int64_t(state.iterations()) * model.triangles.count);
}
BENCHMARK(BM_RebuildCollisionCache)->Arg(100000)->Unit(benchmark::kMillisecond);

#if defined(ENGINE_HAVE_MESHOPTIMIZER)
void BM_MeshoptCornerRemap(benchmark::State& state)
{
    StartCollisionBenchCore();
    ModelFile model;
    FillHillModel(model, int32_t(state.range(0)));
    std::vector<float> corners;
    for (const ModelTriangle& triangle : model.triangles)
        for (uint32_t corner : triangle.vertices) {
            const float* p = model.vertices[int32_t(corner)].position;
            corners.insert(corners.end(), p, p + 3);
        }
    const size_t count = corners.size() / 3;
    std::vector<unsigned int> remap(count);
    size_t unique = 0;
    for (auto _ : state)
        unique = meshopt_generateVertexRemap(remap.data(), nullptr, count, corners.data(), count, 12);
    state.counters["positions"] = double(unique);
    state.SetItemsProcessed(int64_t(state.iterations()) * model.triangles.count);
}
BENCHMARK(BM_MeshoptCornerRemap)->Arg(100000)->Unit(benchmark::kMillisecond);
#endif

void BM_GenerateLightmapUVs(benchmark::State& state)
{
    StartCollisionBenchCore();
    ModelFile source;
    FillHillModel(source, int32_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ModelFile model;
        model.header = source.header;
        model.vertices = source.vertices;
        model.triangles = source.triangles;
        model.submeshes = source.submeshes;
        model.materials = source.materials;
        state.ResumeTiming();
        model.GenerateLightmapUVs(1.0f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * source.triangles.count);
}
BENCHMARK(BM_GenerateLightmapUVs)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace
