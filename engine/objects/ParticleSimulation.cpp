// Engine::ParticleEffect: one simulation step. Spawning, removal and the box
// merge run on the calling thread; the particle updates run as batches on
// every worker at once, each batch touching only its own particles and the
// box of the worker running it, so the step takes no lock.
#include <algorithm>
#include <limits>

#include "core/containers/TempArray.h"
#include "core/system/Profiler.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/ParticleDraws.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/runtime/ParticleDefs.h"
#include "geom/Mat4.h"
#include "geom/Vec4.h"

namespace Engine {

namespace {

// A batch's bounds as plain minimum and maximum corners, put into the
// worker's box once at its end: the same box as adding every corner to it,
// for a fraction of the cost.
struct ParticleBatchBounds {
    static constexpr float kFar = std::numeric_limits<float>::infinity();
    Geom::Vec3 lo{kFar, kFar, kFar};
    Geom::Vec3 hi{-kFar, -kFar, -kFar};

    // The cube's two corners, whichever sign half has.
    void AddCube(const Geom::Vec3& centre, float half)
    {
        AddSpan(centre.x, half, lo.x, hi.x);
        AddSpan(centre.y, half, lo.y, hi.y);
        AddSpan(centre.z, half, lo.z, hi.z);
    }
    static void AddSpan(float centre, float half, float& low, float& high)
    {
        const float a = centre - half;
        const float b = centre + half;
        low = std::min(low, std::min(a, b));
        high = std::max(high, std::max(a, b));
    }
};

// Actor::WorldToLocal, through the same inline product, so that a batch
// keeps the matrix at hand instead of calling out per particle.
Geom::Vec3 ParticleToLocal(const Geom::Vec3& point, const Geom::Mat4& worldToLocal)
{
    return Geom::Vec4(point.x, point.y, point.z, 1.0f).MulMat4(worldToLocal).Xyz();
}

// In the actor's space: the particle's cube of half-side size, or with a
// stretch the box around both ends of the stretched segment grown by size.
void AddParticleBounds(const Geom::Mat4& worldToLocal, const ParticleEffect::Particle& particle, float stretch,
                       ParticleBatchBounds& bounds)
{
    bounds.AddCube(ParticleToLocal(particle.position, worldToLocal), particle.size);
    if (stretch > 0.0f)
        bounds.AddCube(ParticleToLocal(particle.position + particle.velocity * stretch, worldToLocal), particle.size);
}

int32_t ParticleWorkerCount()
{
    const JobSystem* jobs = JobSystem::Global();
    return jobs ? jobs->GetThreadCount() : 1;
}

}  // namespace

void ParticleEffect::Simulate()
{
    ProfileScope scope("ParticleEffect::Simulate");
    if (pendingStep < 0.0f)
        return;
    const float dt = pendingStep;
    ActorWorld* world = ActorWorld::Current();
    const Ref<ParticleEffectDef> definition =
        world ? world->FindParticleDef(particleEffectName) : Ref<ParticleEffectDef>();
    if (!definition)
        return;

    TempArray<Geom::Box3> workerBoxes;
    TempArray<Batch> batches;
    if (!workerBoxes.Resize(ParticleWorkerCount()) || !batches.Reserve(kFirstBatchSlots) ||
        !emitters.Resize(definition->emitters.count))
        return;                                       // out of memory: the step stays stored
    renderInfo.localBox.Clear();

    for (int32_t i = 0; i < emitters.count; ++i) {
        EmitterState& state = emitters[i];
        StepEmitter(state, definition->emitters[i], dt);
        for (int32_t first = 0; first < state.particles.count; first += kBatchParticles)
            batches.Add(Batch{i, first, std::min(first + kBatchParticles, state.particles.count), 0});
    }

    const JobSystem::IndexBody body = JobSystem::IndexBody::FromLambda([&](int32_t index, int32_t worker) {
        RunBatch(batches[index], *definition, dt, workerBoxes[worker]);
    });
    JobSystem::ParallelFor(body, batches.count, 1);

    // The removal starts at each emitter's first dead particle, so a step in
    // which nothing died does not read the particles again.
    int32_t batch = 0;
    for (int32_t i = 0; i < emitters.count; ++i) {
        int32_t firstDead = kAllLive;
        for (; batch < batches.count && batches[batch].emitter == i; ++batch)
            firstDead = std::min(firstDead, batches[batch].firstDead);
        RemoveDeadParticles(emitters[i], firstDead);
    }
    for (const Geom::Box3& box : workerBoxes)
        renderInfo.localBox.AddBox(box);
    pendingStep = -1.0f;
}

// The emitter's life, then its spawns for this step.
void ParticleEffect::StepEmitter(EmitterState& state, const ParticleEmitterDef& emitter, float dt)
{
    state.material = emitter.material;
    state.stretch = emitter.stretch;
    if (state.needsInit) {
        state.needsInit = 0;
        state.life = DrawParticleRange(random, emitter.emitterLifetime);
    }
    if (state.life > 0.0f) {
        state.life -= dt;
        if (state.life <= 0.0f)
            state.life = -1.0f;
    }
    // Drawn on every step, expired or not, so the sequence of draws does not
    // depend on the emitters' lives.
    const float rate = DrawParticleRange(random, emitter.rate);
    if (state.life < 0.0f || rate <= 0.0f)
        return;
    state.spawnTimer -= dt;
    const float spawnOffset = -state.spawnTimer;      // how long ago this step's particles were due
    while (state.spawnTimer <= 0.0f) {
        SpawnParticle(state, emitter, spawnOffset);
        state.spawnTimer += 1.0f / rate;
    }
}

void ParticleEffect::RunBatch(Batch& batch, const ParticleEffectDef& definition, float dt, Geom::Box3& workerBox)
{
    ProfileScope scope("Particle sim batch");
    EmitterState& state = emitters[batch.emitter];
    const ParticleEmitterDef& emitter = definition.emitters[batch.emitter];
    ParticleBatchBounds bounds;
    batch.firstDead = kAllLive;
    for (int32_t i = batch.first; i < batch.end; ++i) {
        UpdateParticle(state, emitter, i, dt);
        const Particle& particle = state.particles[i];
        if (particle.lifeLeft > 0.0f)
            AddParticleBounds(worldToLocal, particle, emitter.stretch, bounds);
        else if (batch.firstDead == kAllLive)
            batch.firstDead = i;
    }
    if (bounds.lo.x <= bounds.hi.x) {
        workerBox.AddPoint(bounds.lo);
        workerBox.AddPoint(bounds.hi);
    }
}

// The last particle fills each hole and is examined next, so the array never
// shifts; an expired emitter gives its storage back with its last particle.
// Particles before firstDead are known to live (kAllLive: every one).
void ParticleEffect::RemoveDeadParticles(EmitterState& state, int32_t firstDead)
{
    Array<Particle>& particles = state.particles;
    for (int32_t i = firstDead; i < particles.count;) {
        if (particles[i].lifeLeft > 0.0f) {
            ++i;
            continue;
        }
        particles[i] = particles.Last();
        particles.SetCount(particles.count - 1);
    }
    if (state.life < 0.0f && particles.count == 0)
        particles.Free();
}

}  // namespace Engine
