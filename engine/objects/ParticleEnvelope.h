#pragma once
// ParticleEnvelope: a particle value over its normalised age t (0 to 1),
// given by keys sorted by ascending time: linear between the two keys around
// t, the first key's value before it and the last key's after it, and the
// default value without keys.
#include <span>

#include "engine/runtime/ParticleDefs.h"
#include "geom/Vec3.h"

namespace ParticleEnvelope {

float Evaluate(std::span<const ParticleScalarKey> keys, float t, float defaultValue);
Geom::Vec3 Evaluate(std::span<const ParticleColorKey> keys, float t, const Geom::Vec3& defaultValue);

}  // namespace ParticleEnvelope
