#pragma once
// The frames a texel's lighting works in: the tangent frame its directional
// layers are stored in, and the hemisphere its gather and occlusion rays
// leave through.
#include <cstdint>

#include "engine/lightmap/LightmapSamples.h"
#include "geom/Mat3.h"

// The tangent frame of a surface point: the tangent made orthogonal to the
// normal, the bitangent by the handedness, the normal. A point without a
// normal (its corners' normals cancel, or a model gave none) keeps its
// tangent: directions in its frame come out 0 there rather than NaN, which
// the chart filters would carry to the texels around it.
struct LightmapTangentFrame {
    Geom::Vec3 tangent, bitangent, normal;

    explicit LightmapTangentFrame(const LightmapSurfacePoint& s)
    {
        normal = s.normal;
        const Geom::Vec3 t = s.tangent.Xyz();
        const float normalSq = Dot(normal, normal);
        tangent = (normalSq != 0.0f ? t - normal * (Dot(t, normal) / normalSq) : t).Normalized();
        bitangent = Cross(normal, tangent) * (s.tangent.w < 0.0f ? -1.0f : 1.0f);
    }
    Geom::Vec3 ToFrame(const Geom::Vec3& d) const { return Geom::Vec3(Dot(d, tangent), Dot(d, bitangent), Dot(d, normal)); }
    Geom::Vec3 ToWorld(const Geom::Vec3& d) const { return tangent * d.x + bitangent * d.y + normal * d.z; }
};

// A fixed stratified set of cosine-distributed directions around a normal:
// ray i of n lies at radius sqrt(i / n) and at the angle of i's bit-reversed
// value, the whole set turned by one angle per texel (degrees).
struct LightmapHemisphere {
    Geom::Mat3 frame;                       // row 0 the normal
    float rotation;

    LightmapHemisphere(const Geom::Vec3& normal, float rotationDegrees);
    Geom::Vec3 Direction(int32_t i, int32_t n) const;
};

// A generator draw as an angle in degrees, [0, 360).
float LightmapRotationDegrees(uint32_t draw);
