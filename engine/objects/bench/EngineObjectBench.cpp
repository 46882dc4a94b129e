// Engine objects made by class name through the registry against plain new
// and delete of the same class, and object packages of brushes and movers
// saved and loaded, compressed or not; figures in objects per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/reflect/ClassRegistry.h"
#include "core/system/Core.h"
#include "engine/objects/Brush.h"
#include "engine/objects/EngineClasses.h"
#include "engine/objects/Mover.h"
#include "engine/objects/bench/EngineBenchModules.h"
#include "engine/objects/tests/NullDelegateHooks.h"
#include "geom/Geom.h"
#include "image/Image.h"

namespace {

constexpr int kCreatedObjects = 100000;
constexpr int kPackageObjects = 10000;

// Measures a full create and destroy cycle: every slot is filled through the registry, then every
// object is released, so the figure covers name lookup, construction and reference counting
// together.
void CreateBrushesByName(benchmark::State& state)
{
    StartEngineBenchModules();
    const Name brushClass("Engine::Brush");
    // Allocated once before the loop, so the array's own cost stays out of the timing.
    std::vector<Core::Object*> objects(kCreatedObjects);
    for (auto _ : state) {
        for (Core::Object*& object : objects) {
            object = ClassRegistry::Get()->CreateObject(brushClass);
            // The raw pointer array holds one reference per object, which the Release loop below
            // gives back.
            object->AddRef();
        }
        // Forces the pointer stores to count as visible, so the compiler can't fold creation and
        // release together.
        benchmark::ClobberMemory();
        for (Core::Object* object : objects)
            object->Release();
    }
    state.SetItemsProcessed(state.iterations() * kCreatedObjects);
}
BENCHMARK(CreateBrushesByName)->Unit(benchmark::kMillisecond);

// Deletes directly without AddRef or Release, so the gap to CreateBrushesByName includes reference
// counting as well as the lookup by name.
void NewAndDeleteBrushes(benchmark::State& state)
{
    StartEngineBenchModules();
    std::vector<Engine::Brush*> objects(kCreatedObjects);
    for (auto _ : state) {
        for (Engine::Brush*& object : objects)
            object = new Engine::Brush();
        benchmark::ClobberMemory();
        for (Engine::Brush* object : objects)
            delete object;
    }
    state.SetItemsProcessed(state.iterations() * kCreatedObjects);
}
BENCHMARK(NewAndDeleteBrushes)->Unit(benchmark::kMillisecond);

// Half brushes with portals, half movers with keyframes.
Core::Package* MakeBrushPackage()
{
    auto* package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
    package->AddRef();
    package->name = Name("bench");
    for (int i = 0; i < kPackageObjects; ++i) {
        // Even indices become brushes and odd ones movers, 5,000 of each.
        if (i % 2 == 0) {
            auto* brush = static_cast<Engine::Brush*>(package->CreateObject(Name("Engine::Brush"), false));
            brush->csgType = Engine::Brush::CSG_ADD;
            brush->mapBrush = i;
            // Varies the saved values: brushes 0, 2, 4, 6, 8 get portals 0, 2, 4, 6, 1.
            brush->initialZonePortals.Add(i % 7);
        } else {
            auto* mover = static_cast<Engine::Mover*>(package->CreateObject(Name("Engine::Mover"), false));
            mover->mapBrush = i;
            mover->numKeyframes = 2;
            mover->keyframes[1].origin = Geom::Vec3(0.0f, 0.0f, float(i));
        }
    }
    return package;
}

void SavePackage(benchmark::State& state)
{
    StartEngineBenchModules();
    Core::Package* package = MakeBrushPackage();
    package->hook.BindFunction(&NullDelegateHooks::Install);
    // The benchmark argument picks the mode: 0 saves plain, 1 compressed.
    const bool compress = state.range(0) != 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        // A new stream per iteration makes every save start from empty, with the stream's growth
        // inside the timing.
        MemoryStream out;
        if (!package->Save(out, compress))
            state.SkipWithError("save failed");
        // Overwritten each time, so file_bytes reports the last save's size, not a sum.
        bytes = out.GetSize();
    }
    state.SetItemsProcessed(state.iterations() * kPackageObjects);
    state.counters["file_bytes"] = double(bytes);
    package->Release();
}
BENCHMARK(SavePackage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void LoadPackage(benchmark::State& state)
{
    StartEngineBenchModules();
    Core::Package* package = MakeBrushPackage();
    package->hook.BindFunction(&NullDelegateHooks::Install);
    // Filled once before the timing; the source package is released, and every iteration reads the
    // same bytes.
    MemoryStream file;
    package->Save(file, state.range(0) != 0);
    package->Release();
    for (auto _ : state) {
        auto* loaded = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
        loaded->AddRef();
        // Each iteration loads into a new package, so the hook has to be bound again before Load.
        loaded->hook.BindFunction(&NullDelegateHooks::Install);
        MemoryStream in = MemoryStream::FromBuffer(file.GetData(), file.GetSize());
        if (!loaded->Load(in))
            state.SkipWithError("load failed");
        // Keeps teardown out of the figure, whereas creating the package still counts.
        state.PauseTiming();
        loaded->Release();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPackageObjects);
}
BENCHMARK(LoadPackage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
