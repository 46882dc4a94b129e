// Checkpoints of a map of 10,000 physics actors: Runtime::SaveCheckpointBuffer
// (both heaps serialised and compressed) and Runtime::LoadCheckpointBuffer
// (the map loaded again, both heaps read back, the actor tree rebuilt),
// beside zlib's compress2 at level 6 and uncompress over the same packages
// written uncompressed. Every rate is over those uncompressed package bytes,
// so the four MB/s figures compare directly; the counters give the sizes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "engine/objects/bench/EngineBenchModules.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/tests/CheckpointTestMap.h"
#include "script/module/ScriptModule.h"
#if ENGINE_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

constexpr int32_t kCheckpointActors = 10000;
constexpr int kCheckpointZlibLevel = 6;

// The Runtime with the map loaded (shared with the other runtime
// benchmarks, which find it made), and the packages written uncompressed.
struct CheckpointScene {
    Runtime* runtime = nullptr;
    std::vector<uint8_t> packages;
    bool ready = false;
};

CheckpointScene& CheckpointBenchScene()
{
    static CheckpointScene scene = [] {
        CheckpointScene made;
        StartEngineBenchModules();
        ScriptModule::Create();
        static const std::string archive = CheckpointTestMap::Archive(CheckpointTestMap::Build(kCheckpointActors));
        if (!CheckpointTestMap::Mount(archive))
            return made;
        made.runtime = Runtime::Get();
        if (!made.runtime) {
            made.runtime = Runtime::Create();
            made.runtime->Init(nullptr, nullptr, nullptr, nullptr, nullptr);
        }
        if (!made.runtime->LoadMap(String(CheckpointTestMap::kPath), false))
            return made;
        MemoryStream stream;
        if (!made.runtime->mapFile.mapHeap->Save(stream, false) || !made.runtime->mapFile.metaHeap->Save(stream, false))
            return made;
        made.packages.assign(stream.GetData(), stream.GetData() + stream.GetSize());
        made.ready = true;
        return made;
    }();
    return scene;
}

void SetCheckpointRates(benchmark::State& state, const CheckpointScene& scene, size_t outputBytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(scene.packages.size()));
    state.counters["uncompressed"] = double(scene.packages.size());
    state.counters["output"] = double(outputBytes);
}

// The scene, or null when it could not be made (the benchmark then skips).
CheckpointScene* ReadyCheckpointScene(benchmark::State& state)
{
    CheckpointScene& scene = CheckpointBenchScene();
    if (scene.ready)
        return &scene;
    state.SkipWithError("the checkpoint map did not load");
    return nullptr;
}

void BM_SaveCheckpointBuffer(benchmark::State& state)
{
    CheckpointScene* scene = ReadyCheckpointScene(state);
    if (!scene)
        return;
    Array<uint8_t> checkpoint;
    for (auto _ : state) {
        if (!scene->runtime->SaveCheckpointBuffer(nullptr, checkpoint)) {
            state.SkipWithError("the checkpoint failed");
            return;
        }
        benchmark::DoNotOptimize(checkpoint.items);
    }
    SetCheckpointRates(state, *scene, size_t(checkpoint.count));
}
BENCHMARK(BM_SaveCheckpointBuffer)->Unit(benchmark::kMillisecond);

void BM_LoadCheckpointBuffer(benchmark::State& state)
{
    CheckpointScene* scene = ReadyCheckpointScene(state);
    Array<uint8_t> checkpoint;
    if (!scene || !scene->runtime->SaveCheckpointBuffer(nullptr, checkpoint)) {
        state.SkipWithError("no checkpoint");
        return;
    }
    String actorName;
    for (auto _ : state) {
        if (!scene->runtime->LoadCheckpointBuffer(actorName, checkpoint)) {
            state.SkipWithError("the restore failed");
            return;
        }
    }
    SetCheckpointRates(state, *scene, size_t(checkpoint.count));
}
BENCHMARK(BM_LoadCheckpointBuffer)->Unit(benchmark::kMillisecond);

#if ENGINE_HAVE_ZLIB
// The packages through compress2 into out (sized to hold the worst case); false on failure.
bool CompressPackages(const CheckpointScene& scene, std::vector<Bytef>& out)
{
    uLongf size = compressBound(uLong(scene.packages.size()));
    out.resize(size);
    if (compress2(out.data(), &size, scene.packages.data(), uLong(scene.packages.size()), kCheckpointZlibLevel) != Z_OK)
        return false;
    out.resize(size);
    return true;
}

void BM_ZlibCompress2(benchmark::State& state)
{
    CheckpointScene* scene = ReadyCheckpointScene(state);
    if (!scene)
        return;
    std::vector<Bytef> compressed;
    for (auto _ : state) {
        if (!CompressPackages(*scene, compressed)) {
            state.SkipWithError("compress2 failed");
            return;
        }
        benchmark::DoNotOptimize(compressed.data());
    }
    SetCheckpointRates(state, *scene, compressed.size());
}
BENCHMARK(BM_ZlibCompress2)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompress(benchmark::State& state)
{
    CheckpointScene* scene = ReadyCheckpointScene(state);
    std::vector<Bytef> compressed;
    if (!scene || !CompressPackages(*scene, compressed)) {
        state.SkipWithError("no compressed packages");
        return;
    }
    std::vector<Bytef> restored(scene->packages.size());
    for (auto _ : state) {
        uLongf size = uLongf(restored.size());
        if (uncompress(restored.data(), &size, compressed.data(), uLong(compressed.size())) != Z_OK) {
            state.SkipWithError("uncompress failed");
            return;
        }
        benchmark::DoNotOptimize(restored.data());
    }
    SetCheckpointRates(state, *scene, compressed.size());
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
