// The room's walls with 50 instances of a static model of about 2,000
// triangles (a patch of hills laid out once with GenerateLightmapUVs) against
// the same 100,000 triangles added as scene triangles, both lit by one point
// light and gathered with 64 rays. The stages run one by one, the lighting
// ones timed apart: counters "direct ms" (both raytracing passes) and
// "gather ms" (the final gather's four bounces); the iteration time is the
// whole bake. The label carries checksums of the lighting layers after the
// direct stage and after the gather, which a speed-up must keep.
//
// Goal: the instanced bake's lighting stages within 1.5 times the flattened
// scene's (the instance box tree and per-model trees against one large tree).
#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/system/Stopwatch.h"
#include "engine/lightmap/Lightmapper.h"
#include "engine/lightmap/bench/LightmapBenchRoom.h"
#include "engine/model/ModelFile.h"
#include "geom/Geom.h"

namespace {

constexpr int32_t kModelBenchSide = 31;          // 2 x 31 x 31 = 1,922 triangles
constexpr int32_t kModelBenchInstances = 50;
constexpr int32_t kModelBenchGatherRays = 64;

// Hills over the unit square, 0.3 high, one material.
std::unique_ptr<ModelFile> MakeHillModel()
{
    auto model = std::make_unique<ModelFile>();
    model->header.flags = kModelFlagStatic;
    ModelMaterial material;
    material.name = String("hills");
    model->materials.Add(material);
    const float step = 1.0f / float(kModelBenchSide);
    for (int32_t y = 0; y <= kModelBenchSide; ++y)
        for (int32_t x = 0; x <= kModelBenchSide; ++x) {
            ModelVertex v;
            v.position[0] = float(x) * step;
            v.position[1] = float(y) * step;
            v.position[2] = 0.15f + 0.15f * std::sin(float(x) * 0.6f) * std::cos(float(y) * 0.4f);
            v.uv[0] = v.position[0];
            v.uv[1] = v.position[1];
            v.normal[2] = 32767;
            v.tangent[0] = 32767;
            v.tangent[3] = 32767;
            model->vertices.Add(v);
        }
    const auto at = [](int32_t x, int32_t y) { return uint32_t(y * (kModelBenchSide + 1) + x); };
    for (int32_t y = 0; y < kModelBenchSide; ++y)
        for (int32_t x = 0; x < kModelBenchSide; ++x) {
            model->triangles.Add(ModelTriangle{{at(x, y), at(x + 1, y), at(x + 1, y + 1)}, 0});
            model->triangles.Add(ModelTriangle{{at(x, y), at(x + 1, y + 1), at(x, y + 1)}, 0});
        }
    model->submeshes.Add(ModelSubmesh{0, 0, uint32_t(model->triangles.count), -1});
    model->GenerateLightmapUVs(1.0f);
    return model;
}

Geom::Vec3 InstancePosition(int32_t i)
{
    return Geom::Vec3(0.5f + float(i % 10) * 0.72f, 0.5f + float(i / 10) * 1.4f, 0.0f);
}

void AddWalls(Lightmapper& lightmapper)
{
    AddLightmapBenchWalls(lightmapper);
    LightmapLight light;
    light.kind = kLightmapPointLight;
    light.position = Geom::Vec3(4, 4, 6);
    light.color = Geom::Vec3(1, 1, 1);
    light.constant = 1.0f;
    light.range = 100.0f;
    lightmapper.AddLight(light);
}

void AddInstances(Lightmapper& lightmapper, ModelFile& model)
{
    for (int32_t i = 0; i < kModelBenchInstances; ++i) {
        LightmapStaticModelInput input;
        input.model = &model;
        input.position = InstancePosition(i);
        lightmapper.AddStaticModel(input);
    }
}

// The instances' triangles in world space, each instance a polygon group.
void AddFlattened(Lightmapper& lightmapper, const ModelFile& model)
{
    for (int32_t i = 0; i < kModelBenchInstances; ++i)
        for (int32_t t = 0; t < model.triangles.count; ++t) {
            LightmapInputTriangle input;
            for (int32_t k = 0; k < 3; ++k) {
                const float* p = model.vertices[int32_t(model.triangles[t].vertices[k])].position;
                input.positions[k] = Geom::Vec3(p[0], p[1], p[2]) + InstancePosition(i);
                input.normals[k] = Geom::Vec3(0, 0, 1);
            }
            input.material = "hills";
            input.group = 1 + i;
            input.id = t;
            lightmapper.AddTriangle(input);
        }
}

void BakeTimed(benchmark::State& state, bool instanced)
{
    StartLightmapBenchCore();
    Geom::Init();
    std::unique_ptr<ModelFile> model = MakeHillModel();
    double directMs = 0.0, gatherMs = 0.0;
    uint64_t directSum = 0, gatherSum = 0;
    for (auto _ : state) {
        LightmapperSettings settings;
        // Default settings: supersampled, as the model's own layout is.
        settings.gatherRays = kModelBenchGatherRays;
        Lightmapper lightmapper(settings);
        AddWalls(lightmapper);
        if (instanced)
            AddInstances(lightmapper, *model);
        else
            AddFlattened(lightmapper, *model);
        lightmapper.PrepareWorkers();
        lightmapper.BuildConnectivity();
        lightmapper.BuildTree();
        lightmapper.Group();
        lightmapper.InjectStaticModels();
        lightmapper.BuildGroupTasks();
        Stopwatch direct;
        direct.Start();
        lightmapper.Raytrace(1);
        lightmapper.Raytrace(0);
        directMs += direct.Stop();
        directSum = LightmapLayersChecksum(lightmapper);
        Stopwatch gather;
        gather.Start();
        lightmapper.FinalGather(4);
        gatherMs += gather.Stop();
        gatherSum = LightmapLayersChecksum(lightmapper);
    }
    const double n = double(state.iterations());
    state.counters["direct ms"] = directMs / n;
    state.counters["gather ms"] = gatherMs / n;
    state.counters["triangles"] = double(model->triangles.count * kModelBenchInstances);
    char label[64];
    std::snprintf(label, sizeof(label), "direct %016" PRIx64 " gathered %016" PRIx64, directSum, gatherSum);
    state.SetLabel(label);
}

void BM_InstancedModelBake(benchmark::State& state)
{
    BakeTimed(state, true);
}
BENCHMARK(BM_InstancedModelBake)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FlattenedModelBake(benchmark::State& state)
{
    BakeTimed(state, false);
}
BENCHMARK(BM_FlattenedModelBake)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
