/*
 * Converts colours and vectors between floats and bytes. The signed packers share one per-byte
 * conversion, and both unpackers rescale their result because rounding to bytes disturbs the
 * length. Colour packing first scales to 0..255, then either rounds or dithers, and clamps last.
 */
#include "engine/lightmap/LightmapColor.h"

#include <algorithm>
#include <cmath>

namespace {

// Clamped to 0 .. 255; NaN packs as 0 like every value that rounds to 0 or less.
uint8_t PackSnormByte(float x)
{
    // 1 maps to 255, 0 to 128 and -1 to 1, so byte 0 is left to values below -1 and NaN.
    float rounded = std::round(x * 127.0f + 128.0f);
    // Written as a negated test so that NaN also returns here and never reaches the integer cast.
    if (!(rounded > 0.0f))
        return 0;
    return rounded >= 255.0f ? uint8_t(255) : uint8_t(rounded);
}

float UnpackSnormByte(uint8_t byte) { return float(int32_t(byte) - 128) / 127.0f; }

float GammaChannel(float channel, float magnitude, float exponent)
{
    // The magnitude must not be zero. With magnitude 4, channel 1 and gamma 2 this is 4 *
    // sqrt(0.25) = 2.
    float lifted = magnitude * std::pow(std::fabs(channel) / magnitude, exponent);
    return channel < 0.0f ? -lifted : lifted;
}

}  // namespace

Geom::Vec3 NormalizeColor(const Geom::Vec3& color, float gamma)
{
    float r = std::fabs(color.x), g = std::fabs(color.y), b = std::fabs(color.z);
    float magnitude = (r >= g && r >= b) ? r : (g >= b ? g : b);
    // Black has to leave here, as dividing by its magnitude would give NaN.
    if (magnitude == 0.0f)
        return color;
    float exponent = 1.0f / gamma;
    return {GammaChannel(color.x, magnitude, exponent), GammaChannel(color.y, magnitude, exponent),
            GammaChannel(color.z, magnitude, exponent)};
}

std::array<uint8_t, 3> PackNormal3(float x, float y, float z)
{
    return {PackSnormByte(x), PackSnormByte(y), PackSnormByte(z)};
}

std::array<uint8_t, 4> PackSnorm4(float x, float y, float z, float w)
{
    return {PackSnormByte(x), PackSnormByte(y), PackSnormByte(z), PackSnormByte(w)};
}

Geom::Vec3 UnpackNormal3(const std::array<uint8_t, 3>& bytes)
{
    Geom::Vec3 v(UnpackSnormByte(bytes[0]), UnpackSnormByte(bytes[1]), UnpackSnormByte(bytes[2]));
    v.Normalize();
    return v;
}

Geom::Vec4 UnpackSnorm4(const std::array<uint8_t, 4>& bytes)
{
    Geom::Vec4 v(UnpackSnormByte(bytes[0]), UnpackSnormByte(bytes[1]), UnpackSnormByte(bytes[2]),
                 UnpackSnormByte(bytes[3]));
    float length = v.Length();
    // Four bytes of 128 unpack to the zero vector, which has no direction to scale.
    return length != 0.0f ? v / length : v;
}

namespace {

// The steps added to red, green and blue by luminance row.
constexpr uint8_t kLightmapDitherTable[8][3] = {
    {0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}, {0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {1, 1, 1},
};

// c x 255, at least 0 (NaN included); infinity stays and clamps to 255.
float LightmapScaledComponent(float c)
{
    const float v = c * 255.0f;
    return v > 0.0f ? v : 0.0f;
}

uint8_t LightmapClampByte(float v)
{
    return uint8_t(std::min(v, 255.0f));
}

}  // namespace

std::array<uint8_t, 4> PackColorDither(float r, float g, float b, int32_t basis, bool noDither)
{
    const float scaled[3] = {LightmapScaledComponent(r), LightmapScaledComponent(g), LightmapScaledComponent(b)};
    std::array<uint8_t, 4> bytes{0, 0, 0, 255};
    if (basis > 1 || noDither) {
        for (int32_t i = 0; i < 3; ++i)
            bytes[i] = LightmapClampByte(std::round(scaled[i]));
        return bytes;
    }
    float whole[3], fraction[3];
    for (int32_t i = 0; i < 3; ++i) {
        // Infinity truncates to itself and would leave NaN as the difference, hence the zero
        // fraction for it below.
        whole[i] = std::trunc(scaled[i]);
        // An over-range component still steers the row by its own fraction.
        fraction[i] = std::isfinite(scaled[i]) ? scaled[i] - whole[i] : 0.0f;
    }
    // Fractions of 0.6 in all three channels give 8 * 0.6 = 4.8, so row 4, which raises green
    // alone. The clamp keeps the index inside the table if rounding reaches 8.
    const int32_t row =
        std::clamp(int32_t(8.0f * (0.3f * fraction[0] + 0.59f * fraction[1] + 0.11f * fraction[2])), 0, 7);
    for (int32_t i = 0; i < 3; ++i)
        bytes[i] = LightmapClampByte(whole[i] + float(kLightmapDitherTable[row][i]));
    return bytes;
}
