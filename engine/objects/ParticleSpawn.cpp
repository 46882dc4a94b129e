// Engine::ParticleEffect: spawning. The draws per particle come in a fixed
// order: shape, direction (only with a direction_angle range), speed, life,
// angle, rotation speed, frame (only with more than one sub-UV frame).
#include <algorithm>
#include <cmath>

#include "engine/objects/ParticleDraws.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/runtime/ParticleDefs.h"
#include "geom/Angle.h"

namespace Engine {

void ParticleEffect::SpawnParticle(EmitterState& state, const ParticleEmitterDef& emitter, float spawnOffset)
{
    if (paused)
        return;
    const int32_t index = state.particles.Add(Particle());
    if (index < 0)
        return;
    Particle& particle = state.particles[index];
    const Geom::Vec3 base = origin + LocalToWorldVector(emitter.origin);
    particle.position = base + DrawShapeOffset(emitter);
    const Geom::Vec3 direction = DrawDirection(emitter);
    particle.velocity = direction * DrawParticleRange(random, emitter.velocity);
    particle.lifeLeft = DrawParticleRange(random, emitter.lifetime) + spawnOffset;
    particle.age = 0.0f;
    particle.ageRate = particle.lifeLeft != 0.0f ? 1.0f / particle.lifeLeft : 0.0f;
    particle.angle = DrawParticleRange(random, emitter.angle);
    particle.rotationSpeed = DrawParticleRange(random, emitter.rotation);
    particle.texScaleU = 1.0f;
    particle.texScaleV = 1.0f;
    const float frames = emitter.subuv.x;
    if (frames > 1.0f) {
        // A draw that rounded to 1 would name the frame past the last one.
        const float frame = std::min(std::floor(DrawParticleUnit(random) * frames), frames - 1.0f);
        particle.texOffsetU = frame / frames;
        particle.texScaleU = 1.0f / frames;
    }
}

// On the emitter's shape (scaled by radius) in the world's orientation.
Geom::Vec3 ParticleEffect::DrawShapeOffset(const ParticleEmitterDef& emitter)
{
    Geom::Vec3 offset;
    switch (emitter.type) {
    case kParticleSphere:
        offset = DrawParticleSpherePoint(random);
        break;
    case kParticleBox:
        offset = DrawParticleBoxPoint(random);
        break;
    default:
        return Geom::Vec3(0.0f, 0.0f, 0.0f);
    }
    return LocalToWorldVector(offset * emitter.radius);
}

// The emitter's direction in the world's orientation; with a direction_angle
// range, a random unit vector whose angle to it lies in the range. A range
// no vector meets (min above max, or a zero direction and a range without 90
// degrees) ends in the plain direction after kDirectionTries draws.
Geom::Vec3 ParticleEffect::DrawDirection(const ParticleEmitterDef& emitter)
{
    const Geom::Vec3 direction = LocalToWorldVector(emitter.direction);
    const ParticleRange& range = emitter.directionAngle;
    if (range.min == 0.0f && range.max == 0.0f)
        return direction;
    const float highestDot = std::cos(range.min * Geom::DegToRad);
    const float lowestDot = std::cos(range.max * Geom::DegToRad);
    for (int32_t tries = 0; tries < kDirectionTries; ++tries) {
        const Geom::Vec3 candidate = DrawParticleSpherePoint(random);
        const float dot = Geom::Dot(candidate, direction);
        if (dot >= lowestDot && dot <= highestDot)
            return candidate;
    }
    return direction;
}

}  // namespace Engine
