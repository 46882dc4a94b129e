#pragma once
// Engine::ParticleEffect: the actor that runs a particle effect definition
// ("*.pdef") with its own random generator. Actors that carry an effect name
// get a companion effect in their package, held by their render information.
//
// The only engine class aligned to 8: its generator holds 64-bit words,
// which i386 aligns to 4 inside records (the object heap aligns every object
// to 16).
#include <cstdint>

#include "core/containers/Array.h"
#include "core/random/Random.h"
#include "core/text/String.h"
#include "engine/objects/Actor.h"
#include "geom/Vec3.h"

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

    String particleEffectName;
    Array<EmitterState> emitters;                     // one per emitter of the definition, in its order
    Random random;
    float pendingStep = -1.0f;                        // the step for the next simulation; < 0 none
    bool simulateAlways = false;                      // the tick schedules the asynchronous tick itself
    bool paused = false;                              // no new particles
    bool autoDelete = false;                          // deletes itself once expired and empty
};

static_assert(alignof(ParticleEffect) == 8);

inline const char* ReflectedTypeName(const ParticleEffect*) { return "Engine::ParticleEffect"; }

}  // namespace Engine
