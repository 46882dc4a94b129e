// Engine::ParticleEffect: one particle's step. Runs on any job worker at
// once with other batches: it touches only its own particle and asks the
// world's trace, which takes concurrent queries.
#include <algorithm>
#include <span>

#include "engine/objects/ParticleEffect.h"
#include "engine/objects/ParticleEnvelope.h"
#include "engine/runtime/ParticleDefs.h"

namespace Engine {

namespace {

constexpr uint32_t kParticleTraceMask = 5;
constexpr float kParticleBounceLift = 0.01f;      // off the surface after a bounce

// v mirrored at the plane of normal n (any length); a zero normal stops it.
Geom::Vec3 ReflectParticleVelocity(const Geom::Vec3& v, const Geom::Vec3& n)
{
    const float normalSq = n.LengthSq();
    if (normalSq == 0.0f)
        return Geom::Vec3(0.0f, 0.0f, 0.0f);
    return v - n * (2.0f * Geom::Dot(v, n) / normalSq);
}

template <typename Key>
std::span<const Key> EnvelopeKeys(const Array<Key>& keys)
{
    return std::span<const Key>(keys.items, size_t(keys.count));
}

}  // namespace

void ParticleEffect::UpdateParticle(EmitterState& state, const ParticleEmitterDef& emitter, int32_t index, float dt)
{
    Particle& particle = state.particles[index];
    if (particle.lifeLeft <= 0.0f)
        return;
    const float t = particle.age;
    const Geom::Vec3 color = ParticleEnvelope::Evaluate(EnvelopeKeys(emitter.colorEnvelope), t, Geom::Vec3(1, 1, 1));
    const float alpha = ParticleEnvelope::Evaluate(EnvelopeKeys(emitter.alphaEnvelope), t, 1.0f);
    const float size = ParticleEnvelope::Evaluate(EnvelopeKeys(emitter.sizeEnvelope), t, 0.25f);
    const float rotationFactor = ParticleEnvelope::Evaluate(EnvelopeKeys(emitter.rotationEnvelope), t, 1.0f);

    const Geom::Vec3 move = particle.velocity * dt;
    if (emitter.collision == kParticleCollideBounce) {
        ActorWorld* world = ActorWorld::Current();
        const ActorWorld::HitRecord hit =
            world ? world->Raycast(particle.position, move, 1.0f, kParticleTraceMask, nullptr) : ActorWorld::HitRecord();
        particle.position = particle.position + move * hit.fraction;
        if (hit.hit) {
            particle.velocity = ReflectParticleVelocity(particle.velocity, hit.normal) * emitter.restitution;
            particle.position = particle.position + hit.normal * kParticleBounceLift;
        }
    } else {
        particle.position = particle.position + move;
    }

    particle.angle += rotationFactor * dt * particle.rotationSpeed;
    particle.velocity = particle.velocity + emitter.gravity * dt;
    particle.velocity = particle.velocity - particle.velocity * (emitter.damping * dt);
    particle.speed = particle.velocity.Length();
    particle.r = color.x;
    particle.g = color.y;
    particle.b = color.z;
    particle.a = alpha;
    particle.size = size;
    particle.age = std::clamp(t + particle.ageRate * dt, 0.0f, 1.0f);
    particle.lifeLeft -= dt;
}

}  // namespace Engine
