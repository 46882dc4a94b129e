#pragma once
// ParticleQuads: the camera-facing quad of one particle, as the particle pass
// builds it on its workers (MapRendererParticles.cpp).
//
// The quad lies in the plane of the camera's second and third axes (rows 1
// and 2 of the inverted view matrix), turned about the first (row 0) by the
// particle's angle, of half size `size`; a stretch factor pulls the two
// corners on the +A side along the velocity. Corners c0..c3 are P1+A+B,
// P0-A+B, P0-A-B, P1+A-B with texture coordinates (uMin, vMin), (uMax, vMin),
// (uMax, vMax), (uMin, vMax). The particle's texture rectangle is an offset
// and a scale (what the simulation's sub-UV frames write), so uMax is
// offset + scale; colours are bytes of the 0..1 components, rounded halves
// away from zero and clamped.
#include <cstdint>

#include "app/render/ImmediateGeometry.h"
#include "engine/objects/ParticleEffect.h"
#include "geom/Box3.h"
#include "geom/Frustum.h"
#include "geom/Vec3.h"

// Rows 0 to 2 of the inverted view matrix: the camera's forward, left and
// up axes in world space.
struct ParticleQuadAxes {
    Geom::Vec3 r0, r1, r2;
};

// A 0..1 component as a byte: x 255, rounded halves away from zero, clamped
// (NaN gives 0).
uint8_t ParticleColourByte(float component);

void ParticleQuadCorners(const Engine::ParticleEffect::Particle& particle, float stretch,
                         const ParticleQuadAxes& axes, Geom::Vec3 (&corners)[4]);
// The four vertices of the corners with the particle's colour and texture rectangle.
void WriteParticleQuad(const Engine::ParticleEffect::Particle& particle, const Geom::Vec3 (&corners)[4],
                       PosColorUvVertex (&out)[4]);

// True when the box overlaps the frustum's bounds and lies wholly behind
// every plane (each plane's farthest corner strictly inside): its particles
// need no test of their own.
bool IsBoxInsideFrustum(const Geom::Box3& box, const Geom::Frustum& frustum);
