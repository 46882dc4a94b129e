/*
 * Translates editor surfaces, lights and patch points into the encodings the lightmap baker takes.
 * The functions keep no state, so they can be called in any order. A surface word starts from its
 * material's bits and the polygon's are only ORed on, so neither source clears what the other set.
 * A light is copied field by field, with its type mapped and its falloff choice spread over three
 * weights.
 */
#include "engine/editor/lightmap/LightmapSceneRecords.h"

#include "engine/editor/PolyFlags.h"
#include "engine/lightmap/LightmapTriangle.h"
#include "engine/objects/Light.h"
#include "engine/resources/Material.h"

namespace {

constexpr float kUnlimitedLightRadius = 4096.0f;

int32_t LightmapKind(Engine::Light::LightType type)
{
    switch (type) {
    case Engine::Light::LT_DIRECTIONAL: return kLightmapDirectionalLight;
    case Engine::Light::LT_SPOT: return kLightmapSpotLight;
    case Engine::Light::LT_AMBIENT: return kLightmapAmbientLight;
    // A type outside the four known values is baked as a point light.
    case Engine::Light::LT_POINT:
    default: return kLightmapPointLight;
    }
}

}  // namespace

int32_t LightmapMaterialBits(const Material* material)
{
    if (!material)
        return 0;
    int32_t bits = 0;
    if (material->flags & MaterialFlags::kTraceAlpha)
        bits |= kLightmapAlphaMasked;
    if (material->flags & MaterialFlags::kReflectMonochromatic)
        bits |= kLightmapGrey;
    return bits;
}

int32_t LightmapSceneFlags(uint64_t polyFlags, const Material* material)
{
    int32_t word = LightmapMaterialBits(material);
    if (polyFlags & PF_SKY)
        word |= kLightmapSky;
    if (polyFlags & PF_NO_SHADOW)
        word |= kLightmapRayTransparentToo;
    if (polyFlags & PF_BOTHSIDED)
        word |= kLightmapTwoSided;
    // Shifted down before the narrowing to 32 bits, so the field survives even where it sits above
    // bit 31 of the polygon flags.
    word |= int32_t((polyFlags & PF_LMAP_DETAIL_MASK) >> PF_LMAP_DETAIL_SHIFT) << kLightmapTexelScaleShift;
    // Oversampling and smoothing sit at the same bits in both words.
    word |= int32_t(polyFlags & (PF_OVERSAMPLE_MASK | PF_SMOOTH_MASK));
    word |= int32_t((polyFlags & PF_LMAP_SPLIT_MASK) >> PF_LMAP_SPLIT_SHIFT) << kLightmapChartClassShift;
    return word;
}

LightmapLight MakeLightmapLight(const Engine::Light& light)
{
    LightmapLight record;
    record.kind = LightmapKind(light.lightType);
    record.position = light.origin;
    record.direction = light.lightDirection;
    const float scale = light.lightIntensity / 255.0f;
    record.color = Geom::Vec3(light.lightColor.r * scale, light.lightColor.g * scale, light.lightColor.b * scale);
    // Exactly one of the three weights becomes 1: constant for linear falloff with a radius,
    // linear for linear falloff without one, quadratic otherwise.
    const bool limited = light.linearFalloff && light.lightRadius > 0.0f;
    record.constant = light.linearFalloff ? (limited ? 1.0f : 0.0f) : 0.0f;
    record.linear = light.linearFalloff && !limited ? 1.0f : 0.0f;
    record.quadratic = light.linearFalloff ? 0.0f : 1.0f;
    record.range = light.lightRadius > 0.0f ? light.lightRadius : kUnlimitedLightRadius;
    record.linearFalloff = limited ? 1 : 0;
    record.innerCone = light.spotInnerAngle;
    record.outerCone = light.spotOuterAngle;
    record.spotOffset = light.spotOffset;
    record.dynamic = light.bakedDynamic ? 1 : 0;
    record.dynamicIndirect = light.bakedDynamicIndirect ? 1 : 0;
    return record;
}

int32_t EditorPatchPoint(int32_t scenePoint, int32_t columns, int32_t rows)
{
    // With 3 columns and 2 rows, scene point 3 gives 3 % 2 * 3 + 3 / 2 = 4, the editor's row 1,
    // column 1. rows must not be 0.
    return scenePoint % rows * columns + scenePoint / rows;
}
