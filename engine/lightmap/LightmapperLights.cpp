/*
 * Prepares a light and appends it to lights: the direction gets unit length, the cone angles turn
 * from degrees into cosines, and the working lists start empty.
 */
#include <cmath>

#include "core/system/Log.h"
#include "engine/lightmap/LightmapColor.h"
#include "engine/lightmap/Lightmapper.h"

namespace {

constexpr float kLightmapDegreesToRadians = 0.017453292f;

}  // namespace

void Lightmapper::AddLight(LightmapLight light)
{
    light.direction.Normalize();
    // Cosines fall as angles grow: 45 degrees becomes about 0.707 and 60 degrees 0.5, so the wider
    // cone has the smaller value.
    light.innerCone = std::cos(light.innerCone * kLightmapDegreesToRadians);
    light.outerCone = std::cos(light.outerCone * kLightmapDegreesToRadians);
    light.color = NormalizeColor(light.color, gamma);
    light.dynamicTexels.Clear();
    light.cells.Clear();
    light.lock.Unlock();
    // A linear falloff has no length to fade over when the range is zero, so it is switched off.
    if (light.linearFalloff && light.range == 0.0f)
        light.linearFalloff = 0;
    const bool readsNoAttenuation = light.kind == kLightmapDirectionalLight || light.kind == kLightmapAmbientLight;
    if (!readsNoAttenuation && light.constant == 0.0f && light.linear == 0.0f && light.quadratic == 0.0f)
        LogLine::Printf("AddLight: light %d has no attenuation; using 1", int(lights.count));
    lights.Add(std::move(light));
}
