/*
 * Turns a ray index into a direction around a normal. The constructor fixes the frame and the
 * rotation, and each direction then follows from index and count alone, so equal inputs repeat the
 * same rays.
 */
#include "engine/lightmap/LightmapFrames.h"

#include <algorithm>
#include <cmath>

#include "engine/lightmap/LightmapTriangle.h"

namespace {

uint32_t LightmapReverseBits(uint32_t v)
{
    // Swaps neighbouring bits, then pairs, nibbles, bytes and halves. Index 1 becomes 0x80000000,
    // half a turn, and index 2 0x40000000, a quarter.
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
    return (v >> 16) | (v << 16);
}

constexpr float kLightmapTwoToMinus32 = 1.0f / 4294967296.0f;

}  // namespace

float LightmapRotationDegrees(uint32_t draw)
{
    return float(double(draw) * double(kLightmapTwoToMinus32) * 360.0);
}

LightmapHemisphere::LightmapHemisphere(const Geom::Vec3& normal, float rotationDegrees) : rotation(rotationDegrees)
{
    // The hint axis follows the dominant one, so it is never near the normal.
    const int32_t axis = (DominantLightmapAxis(normal) + 2) % 3;
    const Geom::Vec3 hint(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
    frame = Geom::Mat3::FromAxesXZ(normal, hint);
}

Geom::Vec3 LightmapHemisphere::Direction(int32_t i, int32_t n) const
{
    const float u = float(double(LightmapReverseBits(uint32_t(i))) * double(kLightmapTwoToMinus32));
    const float phi = (u * 360.0f + rotation) * 0.017453292f;
    // Needs n above 0 and i below n. Ray 0 has radius 0 and runs along the normal.
    const float s = std::sqrt(float(i) / float(n));
    const float a = std::cos(phi) * s;
    const float b = std::sin(phi) * s;
    // Rounding can push the difference just below zero, where the root would be NaN.
    const float c = std::sqrt(std::max(0.0f, 1.0f - a * a - b * b));
    return frame.rows[0] * c + frame.rows[1] * a + frame.rows[2] * b;
}
