#include "engine/lightmap/LightmapTriangle.h"

#include <cmath>

namespace {

// In single precision, as the engine turns every angle: 90 degrees lands just
// above a right angle, so its cosine is slightly negative and perpendicular
// faces smooth together.
float CosineOfDegrees(float degrees) { return std::cos(degrees * 0.017453292f); }

}  // namespace

const float TexelScaleTable[16] = {1.0f,  0.75f, 0.5f, 0.375f, 0.25f, 0.1875f, 0.125f, 0.09375f,
                                   16.0f, 12.0f, 8.0f, 6.0f,   4.0f,  3.0f,    2.0f,   1.5f};

const float SmoothingAngleCosines[8] = {CosineOfDegrees(47), CosineOfDegrees(60), CosineOfDegrees(75),
                                        CosineOfDegrees(90), CosineOfDegrees(0),  CosineOfDegrees(12),
                                        CosineOfDegrees(23), CosineOfDegrees(35)};

int32_t DominantLightmapAxis(const Geom::Vec3& n)
{
    float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az)
        return 0;
    return ay >= az ? 1 : 2;
}

LightmapInputTriangle::LightmapInputTriangle()
{
    for (int32_t i = 0; i < 3; ++i) {
        positions[i] = Geom::Vec3(0, 0, 0);
        normals[i] = Geom::Vec3(0, 0, 0);
        uvs[i] = Geom::Vec2(0, 0);
    }
}

