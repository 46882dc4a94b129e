#include "engine/lightmap/LightmapColor.h"

#include <cmath>

namespace {

// Clamped to 0 .. 255; NaN packs as 0 like every value that rounds to 0 or less.
uint8_t PackSnormByte(float x)
{
    float rounded = std::round(x * 127.0f + 128.0f);
    if (!(rounded > 0.0f))
        return 0;
    return rounded >= 255.0f ? uint8_t(255) : uint8_t(rounded);
}

float UnpackSnormByte(uint8_t byte) { return float(int32_t(byte) - 128) / 127.0f; }

float GammaChannel(float channel, float magnitude, float exponent)
{
    float lifted = magnitude * std::pow(std::fabs(channel) / magnitude, exponent);
    return channel < 0.0f ? -lifted : lifted;
}

}  // namespace

Geom::Vec3 NormalizeColor(const Geom::Vec3& color, float gamma)
{
    float r = std::fabs(color.x), g = std::fabs(color.y), b = std::fabs(color.z);
    float magnitude = (r >= g && r >= b) ? r : (g >= b ? g : b);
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
    return length != 0.0f ? v / length : v;
}
