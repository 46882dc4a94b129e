/*
 * Turns one particle into four vertices and tells when a whole box of particles can skip its
 * culling tests. ParticleQuadCorners places the corners in world space, and WriteParticleQuad
 * pairs them by index with colour and texture coordinates, so both must keep the same corner
 * order. No state is kept between calls.
 */
#include "engine/render/ParticleQuads.h"

#include <cmath>

#include "geom/Mat3.h"
#include "geom/Quat.h"

uint8_t ParticleColourByte(float component)
{
    const float scaled = component * 255.0f;
    const float rounded = scaled + (scaled < 0.0f ? -0.5f : 0.5f);
    // Negated so that NaN, which fails every comparison, returns here and never reaches the
    // integer cast.
    if (!(rounded > 0.0f))
        return 0;
    // Clamped before the cast, which would wrap: 2.0 gives 510.5, and 510 as a byte is 254.
    return rounded >= 255.0f ? uint8_t(255) : uint8_t(int32_t(rounded));
}

void ParticleQuadCorners(const Engine::ParticleEffect::Particle& particle, float stretch,
                         const ParticleQuadAxes& axes, Geom::Vec3 (&corners)[4])
{
    const Geom::Mat3 turn = Geom::Quat::FromAxisAngle(particle.angle, axes.r0).ToMat3();
    const Geom::Vec3 a = (axes.r1 * particle.size) * turn;
    const Geom::Vec3 b = (axes.r2 * particle.size) * turn;
    const Geom::Vec3 p0 = particle.position;
    // With velocity (10, 0, 0) and stretch 0.1, corners 0 and 3 move 1 unit along x while 1 and 2
    // stay.
    const Geom::Vec3 p1 = stretch != 0.0f ? p0 + particle.velocity * stretch : p0;
    corners[0] = p1 + a + b;
    corners[1] = p0 - a + b;
    corners[2] = p0 - a - b;
    corners[3] = p1 + a - b;
}

void WriteParticleQuad(const Engine::ParticleEffect::Particle& particle, const Geom::Vec3 (&corners)[4],
                       PosColorUvVertex (&out)[4])
{
    const uint8_t colour[4] = {ParticleColourByte(particle.r), ParticleColourByte(particle.g),
                               ParticleColourByte(particle.b), ParticleColourByte(particle.a)};
    const float uMin = particle.texOffsetU, vMin = particle.texOffsetV;
    const float uMax = uMin + particle.texScaleU, vMax = vMin + particle.texScaleV;
    const Unorm16x2 uvs[4] = {PackUnorm16x2(uMin, vMin), PackUnorm16x2(uMax, vMin), PackUnorm16x2(uMax, vMax),
                              PackUnorm16x2(uMin, vMax)};
    for (int32_t k = 0; k < 4; ++k) {
        out[k].x = corners[k].x;
        out[k].y = corners[k].y;
        out[k].z = corners[k].z;
        for (int32_t c = 0; c < 4; ++c)
            out[k].color[c] = colour[c];
        out[k].u = uvs[k].u;
        out[k].v = uvs[k].v;
    }
}

bool IsBoxInsideFrustum(const Geom::Box3& box, const Geom::Frustum& frustum)
{
    const Geom::Box3& bounds = frustum.bounds;
    if (box.IsEmpty() || bounds.IsEmpty())
        return false;
    for (int32_t i = 0; i < 3; ++i)
        if (box.maxv[i] < bounds.minv[i] || bounds.maxv[i] < box.minv[i])
            return false;
    for (int32_t i = 0; i < frustum.planeCount; ++i) {
        const Geom::Plane3& plane = frustum.planes[i];
        const Geom::Vec3 farthest(plane.n.x >= 0.0f ? box.maxv.x : box.minv.x,
                                  plane.n.y >= 0.0f ? box.maxv.y : box.minv.y,
                                  plane.n.z >= 0.0f ? box.maxv.z : box.minv.z);
        // Inside is the negative side. With n = (1, 0, 0) and d = -10, a box reaching x = 8 gives
        // -2 and passes; one reaching 10 gives 0 and fails.
        if (!(Geom::Dot(plane.n, farthest) + plane.d < 0.0f))
            return false;
    }
    return true;
}
