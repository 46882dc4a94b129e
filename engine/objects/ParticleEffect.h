#pragma once
// Engine::ParticleEffect: the actor that runs a particle effect definition
// ("*.pdef") with its own random generator. Actors that carry an effect name
// get a companion effect in their package, held by their render information.
//
// Each step (Tick stores it, TickAsync simulates it on a job worker) every
// emitter spawns particles at a randomly drawn rate; the particles then move,
// bounce and age in batches of 128 run in parallel, each batch growing the
// box of the worker that runs it; dead particles go by swapping, and the
// workers' boxes become the render box. The generator is used only by the
// single-threaded spawning, so equal seeds give equal particles whatever the
// number of workers.
//
// The only engine class aligned to 8: its generator holds 64-bit words,
// which i386 aligns to 4 inside records (the object heap aligns every object
// to 16).
#include <cstddef>
#include <cstdint>

#include "core/containers/Array.h"
#include "core/random/Random.h"
#include "core/text/String.h"
#include "engine/objects/Actor.h"
#include "geom/Box3.h"
#include "geom/Vec3.h"

struct ParticleEffectDef;
struct ParticleEmitterDef;

namespace Engine {

class alignas(8) ParticleEffect : public Actor {
public:
    ParticleEffect();                                 // a generator seeded apart from every other effect
    ~ParticleEffect() override;

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const ParticleEffect& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    // One live particle, world space.
    struct Particle {
        Geom::Vec3 position{0.0f, 0.0f, 0.0f};
        Geom::Vec3 velocity{0.0f, 0.0f, 0.0f};
        float speed = 0.0f;                           // length of velocity
        float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
        float size = 0.0f;
        float angle = 0.0f;
        float rotationSpeed = 0.0f;
        float lifeLeft = 0.0f;                        // seconds
        float age = 0.0f;                             // 0 to 1
        float ageRate = 0.0f;                         // 1 / lifetime; 0 for a lifetime of 0
        float texOffsetU = 0.0f, texOffsetV = 0.0f, texScaleU = 0.0f, texScaleV = 0.0f;
    };
    static_assert(sizeof(Particle) == 21 * sizeof(float));
    static_assert(offsetof(Particle, lifeLeft) == 14 * sizeof(float) &&
                  offsetof(Particle, texScaleV) == 20 * sizeof(float));

    // The simulation state of one emitter of the definition.
    struct EmitterState {
        Array<Particle> particles;
        Array<float> vertices;                        // the renderer's; the simulation never touches it
        String material;                              // copied from the emitter every step
        float stretch = 0.0f;
        float spawnTimer = 0.0f;                      // seconds until the next particle
        float life = 0.0f;                            // 0 endless, > 0 counting down, -1 expired
        int32_t needsInit = 1;                        // until the first step has drawn the life
    };
    static_assert(sizeof(EmitterState) == 44, "two arrays, a string, three floats and the flag");

    void Tick(float seconds) override;                // stores the step; schedules itself with simulateAlways
    void TickAsync(float seconds) override;           // the actor's, then Simulate
    void PostTickAsync(float seconds) override;       // the actor's, the render transform, auto-deletion

    // Runs the stored step (nothing while it is negative). Without the
    // definition the step stays stored for the next try.
    void Simulate();
    // Appends one particle drawn from the emitter (nothing while paused);
    // spawnOffset is added to its life.
    void SpawnParticle(EmitterState& state, const ParticleEmitterDef& emitter, float spawnOffset);
    // Moves, bounces and ages a living particle by dt; a dead one stays as it is.
    void UpdateParticle(EmitterState& state, const ParticleEmitterDef& emitter, int32_t particle, float dt);

    // Particles a batch job updates, and the batches the batch list has room for at first.
    static constexpr int32_t kBatchParticles = 128;
    static constexpr int32_t kFirstBatchSlots = 256;
    // Direction draws tried against a direction_angle range before the plain direction is used.
    static constexpr int32_t kDirectionTries = 64;

    String particleEffectName;
    Array<EmitterState> emitters;                     // one per emitter of the definition, in its order
    Random random;
    float pendingStep = -1.0f;                        // the step for the next simulation; < 0 none
    bool simulateAlways = false;                      // the tick schedules the asynchronous tick itself
    bool paused = false;                              // no new particles
    bool autoDelete = false;                          // deletes itself once expired and empty

private:
    static constexpr int32_t kAllLive = INT32_MAX;
    struct Batch {
        int32_t emitter;
        int32_t first;
        int32_t end;
        int32_t firstDead;                            // set by its job; kAllLive when none died
    };

    void StepEmitter(EmitterState& state, const ParticleEmitterDef& emitter, float dt);
    void RunBatch(Batch& batch, const ParticleEffectDef& definition, float dt, Geom::Box3& workerBox);
    static void RemoveDeadParticles(EmitterState& state, int32_t firstDead);
    bool HasFinished() const;                         // no emitter counting down, no particle left

    Geom::Vec3 DrawShapeOffset(const ParticleEmitterDef& emitter);
    Geom::Vec3 DrawDirection(const ParticleEmitterDef& emitter);
};

static_assert(alignof(ParticleEffect) == 8);

inline const char* ReflectedTypeName(const ParticleEffect*) { return "Engine::ParticleEffect"; }

}  // namespace Engine
