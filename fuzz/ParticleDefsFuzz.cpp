// Arbitrary bytes as a particle definition file (".pdef"), read from memory
// by ParticleDefs::LoadFile; every effect it defined is then looked up by
// name and walked (emitters and envelope keys), and the first kSimulatedEffects
// run as a ParticleEffect for kSteps steps (spawning, moving, bouncing off a
// floor, envelopes, removal). Each step is at most kStepSeconds and short
// enough that the effect's rates spawn at most kSpawnsPerStep particles
// then: the cap bounds the work a legitimately large rate asks for, so a
// step that does not end is the simulation's fault. A last, paused step of
// one frame is not shortened: paused, the particles due cost no memory,
// only the count of spawns the timer can still tell apart, so a rate too
// large for the timer must still end the step. Besides the sanitizers'
// checks it traps when a step leaves a dead particle or more than the capped
// steps spawn, and when a second run of the same input leaves memory
// allocated.
//
// Seeds: fuzz/seeds/ParticleDefsFuzz/ holds small files of every statement,
// one using every keyword, broken ones, and effects to simulate (bouncing,
// bursts, huge and inverted ranges).
// fuzz-libraries: engine_runtime
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/reflect/ClassRegistry.h"
#include "engine/objects/ActorWorld.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/runtime/ParticleDefs.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/MapFuzzSetup.h"

namespace {

constexpr int32_t kSimulatedEffects = 4;
constexpr int32_t kSteps = 8;
constexpr float kStepSeconds[kSteps] = {1.0f / 60.0f, 0.1f, 0.0f, 2.0f, 1.0f / 60.0f, 0.5f, 1.0f / 60.0f, 1.0f / 60.0f};
constexpr float kSpawnsPerStep = 256.0f;
constexpr float kFrameSeconds = 1.0f / 60.0f;

// The parsed definitions, and a floor at z = 0 for the bouncing particles.
class ParticleFuzzWorld : public Engine::ActorWorld {
public:
    explicit ParticleFuzzWorld(ParticleDefs& defs) : defs_(defs) { SetCurrent(this); }
    ~ParticleFuzzWorld() override { SetCurrent(nullptr); }

    Ref<ParticleEffectDef> FindParticleDef(const String& name) override
    {
        return defs_.Find(HashedName(name.CStr(), name.Length()));
    }
    HitRecord Raycast(const Geom::Vec3& from, const Geom::Vec3& direction, float, uint32_t, Engine::Actor*) override
    {
        HitRecord hit;
        const float end = from.z + direction.z;
        if (from.z >= 0.0f && end < 0.0f) {
            hit.hit = true;
            hit.fraction = from.z / (from.z - end);
            hit.normal = Geom::Vec3(0.0f, 0.0f, 1.0f);
        }
        return hit;
    }

private:
    ParticleDefs& defs_;
};

// The most particles a second the effect's emitters together may ask for.
float HighestRate(const ParticleEffectDef& effect)
{
    float sum = 0.0f;
    for (const ParticleEmitterDef& emitter : effect.emitters)
        sum += std::max(std::fabs(emitter.rate.min), std::fabs(emitter.rate.max));
    return sum;
}

// After a step only living particles are left, no more than the capped
// steps can have spawned (the slack covers rates drawn a rounding above the
// bound).
void CheckParticles(const Engine::ParticleEffect& effect)
{
    for (const Engine::ParticleEffect::EmitterState& state : effect.emitters) {
        FuzzCheck(state.particles.count <= int32_t(2.0f * kSteps * (kSpawnsPerStep + 1.0f)));
        for (const Engine::ParticleEffect::Particle& particle : state.particles)
            FuzzCheck(particle.lifeLeft > 0.0f);
    }
}

void SimulateEffect(Core::Package& package, const String& name, const ParticleEffectDef& definition)
{
    auto* effect = static_cast<Engine::ParticleEffect*>(package.CreateObject(Name("Engine::ParticleEffect"), false));
    FuzzCheck(effect != nullptr);
    effect->particleEffectName = name;
    effect->random.Seed(7);
    const float rate = HighestRate(definition);
    for (float seconds : kStepSeconds) {
        // Not (rate * seconds <= cap) alone: a rate that is not a number is no bound.
        if (!(rate * seconds <= kSpawnsPerStep))
            seconds = rate > 0.0f ? kSpawnsPerStep / rate : 0.0f;
        effect->pendingStep = seconds;
        effect->Simulate();
        CheckParticles(*effect);
    }
    effect->paused = true;
    effect->pendingStep = kFrameSeconds;
    effect->Simulate();
    CheckParticles(*effect);
}

void SimulateParticleDefsFuzz(const ParticleDefs& defs)
{
    auto* package = static_cast<Core::Package*>(ClassRegistry::Get()->CreateObject(Name("Core::Package")));
    FuzzCheck(package != nullptr);
    package->AddRef();
    int32_t simulated = 0;
    for (const auto& entry : defs.Effects()) {
        if (simulated++ == kSimulatedEffects)
            break;
        SimulateEffect(*package, entry.key, *entry.value);
    }
    package->Release();
}

void ParseParticleDefsFuzz(const uint8_t* data, int32_t size)
{
    ParticleDefs defs;
    MemoryStream stream = MemoryStream::FromBuffer(data, size);
    defs.LoadFile(String("Particles/fuzz.pdef"), &stream);
    for (const auto& entry : defs.Effects()) {
        Ref<ParticleEffectDef> effect = defs.Find(HashedName(entry.key.CStr(), entry.key.Length()));
        if (!effect)
            __builtin_trap();                        // every parsed name is found again
        float sum = effect->warmupTime;
        for (const ParticleEmitterDef& emitter : effect->emitters) {
            for (int32_t i = 1; i < emitter.alphaEnvelope.count; ++i)
                if (emitter.alphaEnvelope[i].time < emitter.alphaEnvelope[i - 1].time)
                    __builtin_trap();                // keys sorted when their block closed
            sum += float(emitter.material.Length() + emitter.colorEnvelope.count + emitter.sizeEnvelope.count);
        }
        static volatile float sink;
        sink = sum;
    }
    ParticleFuzzWorld world(defs);
    SimulateParticleDefsFuzz(defs);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitializeMapFuzzModules();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 14))
        return 0;
    FuzzTrapOnLeak([=] { ParseParticleDefsFuzz(data, int32_t(size)); });
    return 0;
}
