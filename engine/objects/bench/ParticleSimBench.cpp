// ParticleEffect::Simulate of an effect holding 10,000, 100,000 and 1,000,000
// live particles (a sphere emitter with colour, alpha and size envelopes, no
// collision, nothing spawned or dying during the run) against the same
// per-particle update (ParticleEffect::UpdateParticle) run by an OpenMP
// parallel for over the same particles, as the job-system benchmark measures
// its parallel-for; at 1 and at all cores, in particles per second. Goal: the
// simulation, with its batches of 128 and per-worker boxes, within 1.5 times
// the OpenMP loop at every size.
#include <benchmark/benchmark.h>

#include <thread>

#include "core/reflect/ClassRegistry.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/objects/bench/EngineBenchModules.h"
#include "engine/runtime/ParticleDefs.h"

namespace {

constexpr float kBenchStep = 1.0f / 60.0f;

// The world the benchmark's effects find their one definition in.
class ParticleBenchWorld : public Engine::ActorWorld {
public:
    Ref<ParticleEffectDef> FindParticleDef(const String&) override { return definition; }

    ParticleDefs defs;
    Ref<ParticleEffectDef> definition;
};

ParticleBenchWorld& BenchWorld()
{
    static ParticleBenchWorld* world = [] {
        StartEngineBenchModules();
        auto* made = new ParticleBenchWorld;
        ParticleEffectDef* effect = made->defs.AddEffect(String("bench"));
        ParticleEmitterDef emitter;
        emitter.rate = ParticleRange{0.0f, 0.0f};               // the count stays as filled
        emitter.lifetime = ParticleRange{1e9f, 1e9f};
        emitter.directionAngle = ParticleRange{0.0f, 45.0f};
        emitter.velocity = ParticleRange{1.0f, 4.0f};
        emitter.gravity = Geom::Vec3(0.0f, 0.0f, -9.8f);
        emitter.damping = 0.1f;
        emitter.colorEnvelope.Add(ParticleColorKey{0.0f, Geom::Vec3(1.0f, 0.8f, 0.2f)});
        emitter.colorEnvelope.Add(ParticleColorKey{1.0f, Geom::Vec3(0.2f, 0.0f, 0.0f)});
        emitter.alphaEnvelope.Add(ParticleScalarKey{0.0f, 1.0f});
        emitter.alphaEnvelope.Add(ParticleScalarKey{1.0f, 0.0f});
        emitter.sizeEnvelope.Add(ParticleScalarKey{0.0f, 0.1f});
        emitter.sizeEnvelope.Add(ParticleScalarKey{1.0f, 0.5f});
        effect->emitters.Add(emitter);
        made->definition = made->defs.Find("bench");
        Engine::ActorWorld::SetCurrent(made);
        return made;
    }();
    return *world;
}

// An effect holding count live particles.
Ref<Engine::ParticleEffect> MakeFilledEffect(int32_t count)
{
    ParticleBenchWorld& world = BenchWorld();
    Ref<Engine::ParticleEffect> effect(static_cast<Engine::ParticleEffect*>(
        ClassRegistry::Get()->CreateObject(Name("Engine::ParticleEffect"))));
    effect->particleEffectName = String("bench");
    effect->random.Seed(1);
    effect->pendingStep = 0.0f;
    effect->Simulate();                                         // sizes the emitter states
    const ParticleEmitterDef& emitter = world.definition->emitters[0];
    Engine::ParticleEffect::EmitterState& state = effect->emitters[0];
    state.particles.Reserve(count);
    for (int32_t i = 0; i < count; ++i)
        effect->SpawnParticle(state, emitter, 0.0f);
    return effect;
}

void ReportParticles(benchmark::State& state, int32_t count)
{
    state.counters["particles/s"] =
        benchmark::Counter(double(state.iterations()) * double(count), benchmark::Counter::kIsRate);
}

void ParticleSimulate(benchmark::State& state)
{
    const int32_t count = int32_t(state.range(0));
    Ref<Engine::ParticleEffect> effect = MakeFilledEffect(count);
    JobSystem::Global()->Start(int32_t(state.range(1)));
    for (auto _ : state) {
        effect->pendingStep = kBenchStep;
        effect->Simulate();
        benchmark::DoNotOptimize(effect->renderInfo.localBox);
    }
    ReportParticles(state, count);
}

#ifdef _OPENMP
void ParticleOpenMpLoop(benchmark::State& state)
{
    const int32_t count = int32_t(state.range(0));
    const int threads = int(state.range(1));
    Ref<Engine::ParticleEffect> effect = MakeFilledEffect(count);
    Engine::ParticleEffect* updater = effect.Get();
    Engine::ParticleEffect::EmitterState& particles = effect->emitters[0];
    const ParticleEmitterDef& emitter = BenchWorld().definition->emitters[0];
    for (auto _ : state) {
#pragma omp parallel for num_threads(threads) schedule(static)
        for (int32_t i = 0; i < count; ++i)
            updater->UpdateParticle(particles, emitter, i, kBenchStep);
        benchmark::DoNotOptimize(particles.particles.items);
    }
    ReportParticles(state, count);
}
#endif

void SizesAndThreads(benchmark::internal::Benchmark* bench)
{
    const int64_t all = int64_t(std::thread::hardware_concurrency());
    for (int64_t count : {10000, 100000, 1000000}) {
        bench->Args({count, 1});
        if (all > 1)
            bench->Args({count, all});
    }
    bench->ArgNames({"particles", "threads"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(ParticleSimulate)->Apply(SizesAndThreads);
#ifdef _OPENMP
BENCHMARK(ParticleOpenMpLoop)->Apply(SizesAndThreads);
#endif
