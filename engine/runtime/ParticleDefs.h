#pragma once
// ParticleDefs: the registry of particle effect definitions ("*.pdef"), by
// effect name. An effect is a list of emitters, each a record of spawn,
// motion, look and collision parameters with optional envelopes over the
// particle's normalised age; what the parameters mean is the particle
// simulation's (engine/objects/ParticleEffect.h), this file keeps their names,
// storage and defaults.
//
// Grammar (words compare byte for byte; keywords of the lexer count as words):
//   file     := { "effect" NAME "{" { "emitter" emitter | "warmup" NUMBER | "simulate" } "}" }
//   emitter  := "{" { KEYWORD value | "envelope" TYPE "{" { "time" NUMBER "value" NUMBER [NUMBER NUMBER] } "}" } "}"
// The effect is entered under its name before its block is read, and an
// emitter with the defaults before its block, so the first error (logged as
// "<what> at line %d in file %s") ends the file keeping what was read.
//
// Filled on the main thread while the game starts; read-only afterwards, when
// Find and Exists run on any thread without a lock (the counts of the
// references Find hands out change atomically). Every holder of a reference
// Find returned releases it.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/HashedName.h"
#include "core/text/String.h"
#include "engine/resources/DefinitionFiles.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

class MaterialDefinitionReader;
class Stream;

// A pair of numbers drawn as min + u (max - min), u uniform in [0, 1].
struct ParticleRange {
    float min;
    float max;
};
static_assert(sizeof(ParticleRange) == 8);

// Envelope keys: a value at a time of the particle's age (0 to 1). An
// envelope's keys are sorted by ascending time.
struct ParticleScalarKey {
    float time;
    float value;
};
struct ParticleColorKey {
    float time;
    Geom::Vec3 value;                                // r, g, b
};
static_assert(sizeof(ParticleScalarKey) == 8 && sizeof(ParticleColorKey) == 16);

enum ParticleEmitterType : int32_t { kParticleSphere = 0, kParticleBox = 1 };
enum ParticleMode : int32_t { kParticleModeParticle = 0, kParticleModeSpark = 1 };
enum ParticleBlend : int32_t {
    kParticleBlendAdd = 0,
    kParticleBlendMod = 1,
    kParticleBlendAlpha = 2,
    kParticleBlendPremultAlpha = 3                   // the keyword "permult_alpha"
};
enum ParticleCollision : int32_t { kParticleCollideNone = 0, kParticleCollideBounce = 1, kParticleCollideSpawn = 2 };

// One emitter; each field beside its keyword(s) in the definition file.
struct ParticleEmitterDef {
    String material;                                 // "material"
    String spawnEffect;                              // "spawn", "spawn_effect": an effect name
    ParticleRange emitterLifetime{0.0f, 0.0f};       // "emitter_lifetime", seconds; 0 endless
    Geom::Vec2 subuv{1.0f, 1.0f};                    // "subuv": frames across, down
    float animation = 0.0f;                          // "animation"
    ParticleRange lifetime{2.0f, 2.0f};              // "lifetime", seconds
    ParticleRange rate{5.0f, 5.0f};                  // "rate", particles per second
    ParticleEmitterType type = kParticleSphere;      // "type"
    Geom::Vec3 radius{0.5f, 0.5f, 0.5f};             // "radius"
    Geom::Vec3 origin{0.0f, 0.0f, 0.0f};             // "origin", in the actor's orientation
    Geom::Vec3 direction{0.0f, 0.0f, 1.0f};          // "direction", in the actor's orientation
    ParticleRange directionAngle{-180.0f, 180.0f};   // "direction_angle", degrees
    ParticleRange velocity{1.0f, 1.0f};              // "velocity"
    Geom::Vec3 gravity{0.0f, 0.0f, 0.0f};            // "gravity"
    float restitution = 0.0f;                        // "restitution", "bounce"
    float stretch = 0.0f;                            // "stretch"
    float damping = 0.0f;                            // "damping", "damp"
    ParticleMode mode = kParticleModeParticle;       // "mode"
    ParticleBlend blend = kParticleBlendAdd;         // "blend"
    ParticleCollision collision = kParticleCollideNone;  // "collision", "collide"
    ParticleRange angle{0.0f, 0.0f};                 // "angle"
    ParticleRange rotation{-10.0f, 10.0f};           // "rotation"
    Array<ParticleColorKey> colorEnvelope;           // "envelope" "color"
    Array<ParticleScalarKey> alphaEnvelope;          // "envelope" "alpha"
    Array<ParticleScalarKey> sizeEnvelope;           // "envelope" "size"
    Array<ParticleScalarKey> rotationEnvelope;       // "envelope" "rotation"
    Array<ParticleScalarKey> burstEnvelope;          // "envelope" "burst"
};

// A named effect: held by counted references, so a simulation that looked it
// up keeps it while the registry replaces it.
struct ParticleEffectDef : RefCountedRecord<ParticleEffectDef> {
    Array<ParticleEmitterDef> emitters;              // in file order
    float warmupTime = 0.0f;                         // "warmup", seconds
    bool simulate = false;                           // "simulate": the effect ticks itself
};

class ParticleDefs {
public:
    ParticleDefs() = default;
    ParticleDefs(const ParticleDefs&) = delete;
    ParticleDefs& operator=(const ParticleDefs&) = delete;
    ~ParticleDefs() = default;                       // releases the registry's references

    // The effect of that name, or null. A name made from run-time text keeps
    // the hash the look-up computed.
    Ref<ParticleEffectDef> Find(HashedName& name);
    Ref<ParticleEffectDef> Find(HashedName&& name) { return Find(name); }
    bool Exists(HashedName& name);
    bool Exists(HashedName&& name) { return Exists(name); }
    int32_t Count() const { return effects_.Count(); }
    const HashMap<String, Ref<ParticleEffectDef>>& Effects() const { return effects_; }   // in definition order

    // Every definition file ("*.pdef") of the folder not parsed yet, in the
    // order listed, then the count logged. True when each parsed without error.
    bool LoadAll(const String& folder);
    // One file, from the stream when given (else opened through the file
    // system); true when parsed before or parsed without error. The path is
    // marked parsed before it is opened: a file that fails is not tried again.
    bool LoadFile(const String& path, Stream* stream = nullptr);

    // A new, empty effect entered under the name at once; an effect of that
    // name already there is replaced (logging the redefinition). Null when
    // storage fails.
    ParticleEffectDef* AddEffect(const String& name);

private:
    bool Parse(MaterialDefinitionReader& reader);
    bool ParseEffect(MaterialDefinitionReader& reader);

    DefinitionFiles files_;                          // the paths already parsed
    HashMap<String, Ref<ParticleEffectDef>> effects_;
};
