// Runtime::Tick over a map heap of native actors whose Tick and TickAsync
// do a fixed few hundred float operations, at 1, 2 and all workers:
//   sync   10,000 actors ticking, no asynchronous tick, against the same
//          bodies run by a plain loop;
//   async  2,000 actors whose Tick only schedules an asynchronous tick
//          (ParallelFor, PostTickAsync and the reference release counted)
//          against OpenMP's parallel for with schedule(dynamic, 1): the
//          whole frame, and the asynchronous pass alone (the scheduling
//          ticks left out of the timing), which is what the goal names;
//   frame  10,000 actors, 2,000 of them scheduling: the whole tick;
//   background  the background job's turnaround, from BeginFrame to the
//          end of Tick's wait for it.
// Per-actor times are the counters (seconds, with SI prefixes). Goals: sync within 1.2 times the plain
// loop; async within 1.5 times OpenMP at every worker count.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "core/object/Package.h"
#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Registration.h"
#include "engine/objects/bench/EngineBenchModules.h"
#include "engine/runtime/Runtime.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;
constexpr int32_t kActors = 10000;
constexpr int32_t kAsyncActors = 2000;

// A few hundred float operations on the actor's own state.
float Work(float state, float seconds)
{
    for (int32_t i = 0; i < 64; ++i)
        state = state * 0.999f + seconds * float(i) - state * state * 1e-6f + 0.5f;
    return state;
}

class BenchActor : public Engine::Actor {
public:
    static inline ClassDesc* staticClass = nullptr;

    void Tick(float seconds) override
    {
        if (ticks)
            state = Work(state, seconds);
        if (schedules)
            ScheduleAsyncTick();
    }
    void TickAsync(float seconds) override { asyncState = Work(asyncState, seconds); }
    void PostTickAsync(float) override {}

    float state = 1.0f;
    float asyncState = 1.0f;
    bool ticks = true;
    bool schedules = false;
};

Runtime& BenchRuntime()
{
    static Runtime* runtime = [] {
        StartEngineBenchModules();
        Engine::RegisterEngineClass<BenchActor>(true, "Engine::BenchActor", Engine::Actor::StaticClass(), 0, nullptr);
        Runtime* made = Runtime::Create();
        made->Init(nullptr, nullptr, nullptr, nullptr, nullptr);
        return made;
    }();
    return *runtime;
}

enum class Heap { kSync, kAsync, kFrame };

// The map heap for the case, actors in heap order.
std::vector<BenchActor*> FillHeap(Heap kind)
{
    Runtime& runtime = BenchRuntime();
    runtime.mapFile.CreateObjectHeaps();
    const int32_t count = kind == Heap::kAsync ? kAsyncActors : kActors;
    std::vector<BenchActor*> actors;
    for (int32_t i = 0; i < count; ++i) {
        auto* actor = static_cast<BenchActor*>(
            runtime.mapFile.mapHeap->CreateObject(BenchActor::staticClass->className, false));
        actor->ticks = kind != Heap::kAsync;
        actor->schedules = kind == Heap::kAsync || (kind == Heap::kFrame && i % (kActors / kAsyncActors) == 0);
        actors.push_back(actor);
    }
    return actors;
}

int32_t Workers(const benchmark::State& state)
{
    const int32_t asked = int32_t(state.range(0));
    return asked > 0 ? asked : int32_t(std::thread::hardware_concurrency());
}

void PerActor(benchmark::State& state, int32_t actors)
{
    state.counters["time/actor"] = benchmark::Counter(double(state.iterations()) * double(actors),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void TickFrames(benchmark::State& state, Heap kind, int32_t actors)
{
    Runtime& runtime = BenchRuntime();
    JobSystem::Global()->Start(Workers(state));
    FillHeap(kind);
    for (auto _ : state) {
        runtime.BeginFrame(kStep, kStep);
        runtime.Tick(nullptr);
    }
    PerActor(state, actors);
}

void BM_RuntimeTickSync(benchmark::State& state) { TickFrames(state, Heap::kSync, kActors); }
void BM_RuntimeTickAsync(benchmark::State& state) { TickFrames(state, Heap::kAsync, kAsyncActors); }
void BM_RuntimeTickFrame(benchmark::State& state) { TickFrames(state, Heap::kFrame, kActors); }

// The 2,000 actors scheduled untimed, then the pass: the parallel TickAsync,
// PostTickAsync and the releases.
void BM_RuntimeAsyncPass(benchmark::State& state)
{
    Runtime& runtime = BenchRuntime();
    JobSystem::Global()->Start(Workers(state));
    const std::vector<BenchActor*> actors = FillHeap(Heap::kAsync);
    for (auto _ : state) {
        state.PauseTiming();
        for (BenchActor* actor : actors)
            actor->ScheduleAsyncTick();
        state.ResumeTiming();
        runtime.RunAsyncTicks(kStep);
    }
    PerActor(state, kAsyncActors);
}

void BM_PlainLoopSync(benchmark::State& state)
{
    std::vector<BenchActor*> actors = FillHeap(Heap::kSync);
    for (auto _ : state)
        for (BenchActor* actor : actors)
            actor->Tick(kStep);
    PerActor(state, kActors);
}

void BM_OpenMpAsync(benchmark::State& state)
{
    std::vector<BenchActor*> actors = FillHeap(Heap::kAsync);
    const int32_t workers = Workers(state);
    for (auto _ : state) {
#pragma omp parallel for schedule(dynamic, 1) num_threads(workers)
        for (int32_t i = 0; i < kAsyncActors; ++i)
            actors[size_t(i)]->TickAsync(kStep);
    }
    PerActor(state, kAsyncActors);
}

void BM_BackgroundJobTurnaround(benchmark::State& state)
{
    Runtime& runtime = BenchRuntime();
    JobSystem::Global()->Start(Workers(state));
    FillHeap(Heap::kSync);
    for (auto _ : state) {
        runtime.BeginFrame(kStep, kStep);
        runtime.backgroundJob->Wait();
    }
}

}  // namespace

BENCHMARK(BM_RuntimeTickSync)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();
BENCHMARK(BM_PlainLoopSync)->Arg(1)->UseRealTime();
BENCHMARK(BM_RuntimeTickAsync)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();
BENCHMARK(BM_RuntimeAsyncPass)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();
BENCHMARK(BM_OpenMpAsync)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();
BENCHMARK(BM_RuntimeTickFrame)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();
BENCHMARK(BM_BackgroundJobTurnaround)->Arg(1)->Arg(2)->Arg(0)->UseRealTime();
