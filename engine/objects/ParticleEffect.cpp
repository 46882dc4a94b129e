// Engine::ParticleEffect: construction, reflected properties and the three ticks.
#include "engine/objects/ParticleEffect.h"

#include "core/system/Timer.h"
#include "core/threads/Mutex.h"
#include "engine/objects/Registration.h"

namespace Engine {

namespace {

// Constructed effects, counted so that effects made in the same millisecond
// still seed apart.
struct ParticleEffectCounter {
    SpinLock lock;
    uint64_t constructed = 0;
};

ParticleEffectCounter g_particleEffectCounter;

// The counter's high word, and the time in milliseconds XOR its low word;
// the counter goes up first.
int64_t NextParticleEffectSeed()
{
    uint64_t count;
    {
        SpinLockScope locked(g_particleEffectCounter.lock);
        count = ++g_particleEffectCounter.constructed;
    }
    const uint32_t low = Timer::Milliseconds() ^ uint32_t(count);
    return int64_t((count >> 32) << 32 | low);
}

}  // namespace

ParticleEffect::ParticleEffect()
{
    random.Seed(0);
    random.Seed(NextParticleEffectSeed());
}

ParticleEffect::~ParticleEffect() = default;

void ParticleEffect::Tick(float seconds)
{
    Actor::Tick(seconds);
    if (particleEffectName.IsEmpty())
        return;
    // A point box makes the effect visible to the renderer before its first simulation.
    if (renderInfo.localBox.IsEmpty()) {
        renderInfo.localBox = Geom::Box3(Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(0.0f, 0.0f, 0.0f));
        UpdateRenderTransform();
    }
    pendingStep = seconds;
    if (simulateAlways)
        ScheduleAsyncTick();
}

void ParticleEffect::TickAsync(float seconds)
{
    Actor::TickAsync(seconds);
    Simulate();
}

void ParticleEffect::PostTickAsync(float seconds)
{
    Actor::PostTickAsync(seconds);
    UpdateRenderTransform();
    if (autoDelete && HasFinished())
        Delete();
}

// Endless emitters (life 0) without particles keep nothing alive.
bool ParticleEffect::HasFinished() const
{
    for (const EmitterState& state : emitters)
        if (state.life > 0.0f || state.particles.count > 0)
            return false;
    return true;
}

void ParticleEffect::RegisterClass(bool doRegister)
{
    RegisterEngineClass<ParticleEffect>(doRegister, "Engine::ParticleEffect", Actor::StaticClass(), 0,
                                        &RegisterProperties);
}

void ParticleEffect::RegisterProperties(ClassDesc* classDesc, const ParticleEffect& p)
{
    classDesc->AddProperty(&p, &p.particleEffectName, "particleEffectName", 1, nullptr)
        .AddProperty(&p, &p.simulateAlways, "simulateAlways", 1, nullptr)
        .AddProperty(&p, &p.paused, "paused", 1, nullptr)
        .AddProperty(&p, &p.autoDelete, "autoDelete", 1, nullptr);
}

}  // namespace Engine
