// Engine::ParticleEffect: one simulation step. Spawning, removal and the box
// merge run on the calling thread; the particle updates run as batches on
// every worker at once, each batch touching only its own particles and the
// box of the worker running it, so the step takes no lock.
#include <xmmintrin.h>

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

// A batch's bounds in the actor's space as plain minimum and maximum
// corners, put into the worker's box once at its end: the same box as adding
// every corner to it, for a fraction of the cost. Each point goes through
// worldToLocal with the operations of Vec4::MulMat4 (w = 1, whose product is
// exact), one lane per axis, so the corners are bit for bit the scalar ones.
class ParticleBatchBounds {
public:
    explicit ParticleBatchBounds(const Geom::Mat4& worldToLocal)
        : row0_(LoadRow(worldToLocal.rows[0])), row1_(LoadRow(worldToLocal.rows[1])),
          row2_(LoadRow(worldToLocal.rows[2])), row3_(LoadRow(worldToLocal.rows[3]))
    {
    }

    // The particle's cube of half-side size, or with a stretch the box around
    // both ends of the stretched segment grown by size.
    void AddParticle(const ParticleEffect::Particle& particle, float stretch)
    {
        const __m128 half = _mm_set1_ps(particle.size);
        AddCube(ToLocal(particle.position), half);
        if (stretch > 0.0f)
            AddCube(ToLocal(particle.position + particle.velocity * stretch), half);
    }

    bool IsEmpty() const { return !(_mm_cvtss_f32(lo_) <= _mm_cvtss_f32(hi_)); }
    Geom::Vec3 Low() const { return Lanes(lo_); }
    Geom::Vec3 High() const { return Lanes(hi_); }

private:
    static __m128 LoadRow(const Geom::Vec4& row) { return _mm_loadu_ps(&row.x); }
    static Geom::Vec3 Lanes(__m128 value)
    {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, value);
        return Geom::Vec3(lanes[0], lanes[1], lanes[2]);
    }

    __m128 ToLocal(const Geom::Vec3& point) const
    {
        const __m128 xy = _mm_add_ps(_mm_mul_ps(row1_, _mm_set1_ps(point.y)), _mm_mul_ps(row0_, _mm_set1_ps(point.x)));
        return _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(row2_, _mm_set1_ps(point.z))), row3_);
    }

    // min (low, min (a, b)) and max (high, max (a, b)) as std::min and
    // std::max take them, whichever sign half has.
    void AddCube(__m128 centre, __m128 half)
    {
        const __m128 a = _mm_sub_ps(centre, half);
        const __m128 b = _mm_add_ps(centre, half);
        lo_ = _mm_min_ps(_mm_min_ps(b, a), lo_);
        hi_ = _mm_max_ps(_mm_max_ps(b, a), hi_);
    }

    __m128 row0_, row1_, row2_, row3_;
    __m128 lo_ = _mm_set1_ps(std::numeric_limits<float>::infinity());
    __m128 hi_ = _mm_set1_ps(-std::numeric_limits<float>::infinity());
};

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
        // A rate whose interval is lost in the timer's rounding (a definition
        // may ask for 1e30 a second) would spawn for ever: the spawns still
        // due are dropped.
        const float next = state.spawnTimer + 1.0f / rate;
        if (next == state.spawnTimer) {
            state.spawnTimer = 0.0f;
            break;
        }
        state.spawnTimer = next;
    }
}

void ParticleEffect::RunBatch(Batch& batch, const ParticleEffectDef& definition, float dt, Geom::Box3& workerBox)
{
    ProfileScope scope("Particle sim batch");
    EmitterState& state = emitters[batch.emitter];
    const ParticleEmitterDef& emitter = definition.emitters[batch.emitter];
    ParticleBatchBounds bounds(worldToLocal);
    batch.firstDead = kAllLive;
    for (int32_t i = batch.first; i < batch.end; ++i) {
        UpdateParticle(state, emitter, i, dt);
        const Particle& particle = state.particles[i];
        if (particle.lifeLeft > 0.0f)
            bounds.AddParticle(particle, emitter.stretch);
        else if (batch.firstDead == kAllLive)
            batch.firstDead = i;
    }
    if (!bounds.IsEmpty()) {
        workerBox.AddPoint(bounds.Low());
        workerBox.AddPoint(bounds.High());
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
