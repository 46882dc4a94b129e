// The model actor's asynchronous tick: 1,000 skinned models (80 bones, the
// model benchmarks' generated model) each blending two animations at equal
// weight, stepped at 60 frames per second on one thread; figures in models
// per second. Before timing, every model must hold a complete pose with a
// box.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/reflect/ClassRegistry.h"
#include "engine/model/bench/ModelBenchSupport.h"
#include "engine/objects/Model.h"
#include "engine/objects/bench/EngineBenchModules.h"

namespace {

constexpr int32_t kBenchModels = 1000;
constexpr float kModelFrameSeconds = 1.0f / 60.0f;

Ref<ModelFile> BenchModel()
{
    static ModelFile* generated = [] {
        auto* model = new ModelFile();
        model->AddRef();
        ModelBench::GenerateModel(*model);
        return model;
    }();
    return Ref<ModelFile>(generated);
}

void ModelTickAsyncBlendingTwoAnimations(benchmark::State& state)
{
    StartEngineBenchModules();
    const Ref<ModelFile> file = BenchModel();
    std::vector<Engine::Model*> models;
    for (int32_t i = 0; i < kBenchModels; ++i) {
        auto* model = static_cast<Engine::Model*>(ClassRegistry::Get()->CreateObject(Name("Engine::Model")));
        model->AddRef();
        model->model = file;
        model->animAlpha = 0.01f * float(i);                      // not all in step
        model->TweenTo(Name("anim0"), 0.0f, false);
        model->TweenTo(Name("anim2"), 0.0f, true);                 // fade 0: both stay at weight 1
        model->TickAsync(kModelFrameSeconds);
        models.push_back(model);
    }
    bool complete = true;
    for (const Engine::Model* model : models)
        complete = complete && model->pose.Count() == ModelBench::kBones && !model->renderInfo.localBox.IsEmpty();
    if (!complete)
        state.SkipWithError("a model's pose is not complete");

    for (auto _ : state) {
        for (Engine::Model* model : models)
            model->TickAsync(kModelFrameSeconds);
        benchmark::ClobberMemory();
    }
    state.counters["models/s"] =
        benchmark::Counter(double(state.iterations()) * kBenchModels, benchmark::Counter::kIsRate);
    for (Engine::Model* model : models)
        model->Release();
}
BENCHMARK(ModelTickAsyncBlendingTwoAnimations)->Unit(benchmark::kMillisecond);

}  // namespace
