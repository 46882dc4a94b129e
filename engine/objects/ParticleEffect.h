#pragma once
// Engine::ParticleEffect: the actor that runs a particle effect definition
// ("*.pdef") with its own random generator. Actors that carry an effect name
// get a companion effect in their package, held by their render information.
//
// The only engine class aligned to 8: its generator holds 64-bit words,
// which i386 aligns to 4 inside records (the object heap aligns every object
// to 16).
#include <cstdint>

#include "core/random/Random.h"
#include "core/text/String.h"
#include "engine/objects/Actor.h"

namespace Engine {

class alignas(8) ParticleEffect : public Actor {
public:
    ParticleEffect();                                 // a generator seeded apart from every other effect
    ~ParticleEffect() override;

    static void RegisterClass(bool doRegister);
    static void RegisterProperties(ClassDesc* classDesc, const ParticleEffect& sample);
    static ClassDesc* StaticClass() { return staticClass; }
    static inline ClassDesc* staticClass = nullptr;

    String particleEffectName;
    Random random;
    float pendingStep = -1.0f;                        // the step for the next simulation; < 0 none
    bool simulateAlways = false;                      // the tick schedules the asynchronous tick itself
    bool paused = false;                              // no new particles
    bool autoDelete = false;                          // deletes itself once expired and empty
};

static_assert(alignof(ParticleEffect) == 8);

inline const char* ReflectedTypeName(const ParticleEffect*) { return "Engine::ParticleEffect"; }

}  // namespace Engine
