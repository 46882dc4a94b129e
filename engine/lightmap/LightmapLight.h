#pragma once
// LightmapLight: the baker's own light record (not the engine's light actor;
// the scene gatherer maps the kinds). Lights are prepared and appended by
// Lightmapper::AddLight; Evaluate gives the factor a light contributes at a
// surface point, ToLight the vector a shadow ray follows.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/threads/Mutex.h"
#include "engine/lightmap/LightmapPlacement.h"
#include "geom/Vec3.h"

enum LightmapLightKind : int32_t {
    kLightmapPointLight = 0,
    kLightmapDirectionalLight = 1,
    kLightmapSpotLight = 2,
    kLightmapAmbientLight = 3,
};

// A texel that a dynamic light reaches, appended by the lighting jobs.
struct LightmapDynamicTexel {
    int32_t chart;                                  // later the atlas page
    int32_t cell;
    int32_t x;
    int32_t y;
    Geom::Vec3 colors[3];                           // one per colour basis
};

struct LightmapLight {
    int32_t kind = kLightmapPointLight;
    Geom::Vec3 position{0, 0, 0};
    Geom::Vec3 direction{0, 0, 0};                  // unit, the way the light shines
    Geom::Vec3 color{0, 0, 0};
    float constant = 0.0f;
    float linear = 0.0f;
    float quadratic = 0.0f;
    int32_t linearFalloff = 0;                      // multiply by 1 - distance / range
    float range = 0.0f;
    float innerCone = 0.0f;                         // cosines once added (degrees before)
    float outerCone = 0.0f;
    float spotOffset = 0.0f;                        // the spot's origin lies this far behind position
    uint16_t dynamic = 0;
    uint16_t dynamicIndirect = 0;
    Array<LightmapDynamicTexel> dynamicTexels;
    Array<Array<LightmapPlacement>> cells;          // per atlas page
    SpinLock lock;                                  // guards dynamicTexels while jobs append

    LightmapLight() = default;
    LightmapLight(const LightmapLight& other);

    static LightmapLight MakeAmbient(const Geom::Vec3& color);
    // A zero direction stays zero; the range becomes 4096.
    static LightmapLight MakeDirectional(const Geom::Vec3& direction, const Geom::Vec3& color);

    // The light's factor (0 or more) at point on a surface of unit normal.
    // Attenuation that would divide by zero or overflow counts as 1.
    float Evaluate(const Geom::Vec3& point, const Geom::Vec3& normal) const;
    // The vector from point towards the light; false when the light cannot
    // reach that far.
    bool ToLight(const Geom::Vec3& point, Geom::Vec3& out) const;
};
