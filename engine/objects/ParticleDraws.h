#pragma once
// The random draws of the particle simulation, all from the effect's own
// generator: u = Random::Next x 2^-32 (through double, then float), a range
// as min + u (max - min), and the spawn shapes. Their order per spawn is part
// of the effect's behaviour (equal seeds, equal particles).
#include <cmath>

#include "core/random/Random.h"
#include "engine/runtime/ParticleDefs.h"
#include "geom/Vec3.h"

namespace Engine {

// In [0, 1]: a 32-bit output close to 2^32 rounds to 1 in float.
inline float DrawParticleUnit(Random& random)
{
    return float(double(random.Next()) * (1.0 / 4294967296.0));
}

inline float DrawParticleRange(Random& random, const ParticleRange& range)
{
    return range.min + DrawParticleUnit(random) * (range.max - range.min);
}

// A uniform point on the unit sphere (Marsaglia): a and b in [-1, 1] drawn
// until a^2 + b^2 < 1.
inline Geom::Vec3 DrawParticleSpherePoint(Random& random)
{
    constexpr ParticleRange kSigned{-1.0f, 1.0f};
    for (;;) {
        const float a = DrawParticleRange(random, kSigned);
        const float b = DrawParticleRange(random, kSigned);
        const float s = a * a + b * b;
        if (s < 1.0f) {
            const float root = std::sqrt(1.0f - s);
            return Geom::Vec3(2.0f * a * root, 2.0f * b * root, 1.0f - 2.0f * s);
        }
    }
}

// A point of the cube [-1, 1]^3, drawn z first, then y, then x.
inline Geom::Vec3 DrawParticleBoxPoint(Random& random)
{
    constexpr ParticleRange kSigned{-1.0f, 1.0f};
    const float z = DrawParticleRange(random, kSigned);
    const float y = DrawParticleRange(random, kSigned);
    const float x = DrawParticleRange(random, kSigned);
    return Geom::Vec3(x, y, z);
}

}  // namespace Engine
