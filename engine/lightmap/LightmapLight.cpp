/*
 * Builds ambient and directional light records and computes what a light gives a surface point.
 * Evaluate picks the vector to the light by kind, then multiplies distance attenuation, the spot
 * cone and the facing cosine; shadowing is not part of it, and ToLight supplies the ray for that.
 * The copy constructor names its fields one by one, so a new field left out there keeps its
 * default in copies.
 */
#include "engine/lightmap/LightmapLight.h"

#include <cmath>

// The lock word is the copy's own: a copy starts unlocked.
LightmapLight::LightmapLight(const LightmapLight& other)
    : kind(other.kind), position(other.position), direction(other.direction), color(other.color),
      constant(other.constant), linear(other.linear), quadratic(other.quadratic),
      linearFalloff(other.linearFalloff), range(other.range), innerCone(other.innerCone),
      outerCone(other.outerCone), spotOffset(other.spotOffset), dynamic(other.dynamic),
      dynamicIndirect(other.dynamicIndirect), dynamicTexels(other.dynamicTexels), cells(other.cells)
{
}

LightmapLight LightmapLight::MakeAmbient(const Geom::Vec3& color)
{
    LightmapLight light;
    light.kind = kLightmapAmbientLight;
    light.color = color;
    return light;
}

LightmapLight LightmapLight::MakeDirectional(const Geom::Vec3& direction, const Geom::Vec3& color)
{
    LightmapLight light;
    light.kind = kLightmapDirectionalLight;
    float length = direction.Length();
    // A zero length is replaced by a divisor of 1, which avoids NaN components.
    light.direction = direction / (length == 0.0f ? length + 1.0f : length);
    // Evaluate does no range test for this kind; ToLight uses the value as the length of its
    // vector.
    light.range = 4096.0f;
    light.color = color;
    return light;
}

float LightmapLight::Evaluate(const Geom::Vec3& point, const Geom::Vec3& normal) const
{
    if (kind == kLightmapAmbientLight)
        return 1.0f;
    Geom::Vec3 toLight;
    if (kind == kLightmapDirectionalLight)
        toLight = -direction;
    else if (kind == kLightmapSpotLight)
        toLight = (position - direction * spotOffset) - point;
    else
        toLight = position - point;

    float distance = toLight.Length();
    if (kind != kLightmapDirectionalLight && distance > range)
        return 0.0f;
    // A point exactly at the light keeps a zero vector, so its facing term is 0.
    if (distance != 0.0f)
        toLight = toLight / distance;

    float factor = 1.0f;
    if (kind != kLightmapDirectionalLight) {
        float denominator = linear * distance + constant + quadratic * distance * distance;
        // With constant 1, linear 0, quadratic 0.25 and distance 2 the denominator is 2 and the
        // factor 0.5.
        float attenuation = denominator > 0.0f ? 1.0f / denominator : 1.0f;
        if (std::isfinite(attenuation))
            factor = attenuation;
        if (linearFalloff)
            factor *= 1.0f - distance / range;
    }

    float facing = Dot(normal, toLight);
    if (kind == kLightmapSpotLight) {
        // Cosine of the angle off the spot's axis, so the outer limit is the smaller number. With
        // outer 0.5 and inner 0.9, a cosine of 0.7 gives 0.2 / 0.4 = 0.5. Equal limits never reach
        // the division.
        float cone = -Dot(direction, toLight);
        if (outerCone > cone)
            factor = 0.0f;
        else if (cone < innerCone)
            factor *= (cone - outerCone) / (innerCone - outerCone);
        // Within spotOffset of position, a surface is lit whichever way it faces; the cone factor
        // still applies.
        if (spotOffset * spotOffset >= (point - position).LengthSq())
            return std::fmax(0.0f, std::fabs(facing) * factor);
    }
    return std::fmax(0.0f, facing * factor);
}

bool LightmapLight::ToLight(const Geom::Vec3& point, Geom::Vec3& out) const
{
    if (kind == kLightmapDirectionalLight) {
        out = -direction * range;
        return true;
    }
    // Not normalized, and written even when the result is false. For a spot it runs to position
    // itself, without spotOffset.
    out = position - point;
    return range * range >= out.LengthSq();
}
