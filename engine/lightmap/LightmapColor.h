#pragma once
// The small colour and vector conversions shared by the light records, the
// lighting stages and the atlas: gamma normalisation of colours and the byte
// forms of unit vectors (byte = x * 127 + 128, rounded half away from zero).
#include <array>
#include <cstdint>

#include "geom/Vec3.h"
#include "geom/Vec4.h"

// Each channel becomes sign(c) * m * (|c| / m)^(1 / gamma), m the magnitude of
// the strongest channel: the strongest stays, weaker ones are lifted towards
// it. The sign is kept apart so that darkening (negative) colours stay finite.
// A black colour, or gamma 1, comes back unchanged.
Geom::Vec3 NormalizeColor(const Geom::Vec3& color, float gamma);

std::array<uint8_t, 3> PackNormal3(float x, float y, float z);
std::array<uint8_t, 4> PackSnorm4(float x, float y, float z, float w);
// (byte - 128) / 127 per component, then made unit length unless it is zero.
Geom::Vec3 UnpackNormal3(const std::array<uint8_t, 3>& bytes);
Geom::Vec4 UnpackSnorm4(const std::array<uint8_t, 4>& bytes);

// A colour of 0..1 components to bytes red, green, blue, alpha 255. Basis 0
// and 1 (unless noDither) truncate and add a step by the truncated fractions'
// luminance, so that sub-step brightness survives; basis 2 (directions) and
// noDither round. Negative and NaN components count as 0.
std::array<uint8_t, 4> PackColorDither(float r, float g, float b, int32_t basis, bool noDither);
// The same, dithered where the basis is, as a 0xAARRGGBB pixel word.
uint32_t PackColorDitherPixel(const Geom::Vec3& color, int32_t basis);

// The third basis travels in the alphas of the first two (pages and dynamic
// cells alike): first takes the third's red byte, second its green byte.
inline void PackThirdBasisAlpha(uint32_t& first, uint32_t& second, uint32_t third)
{
    first = (first & 0x00FFFFFFu) | (third >> 16 & 0xFFu) << 24;
    second = (second & 0x00FFFFFFu) | (third >> 8 & 0xFFu) << 24;
}
