#pragma once
// What the editor map hands the lightmapper for one surface or light: the
// triangle flags word packed from a polygon's flags and its material, the
// two material bits a material enters with, the baker's light record of an
// engine light, and the order in which a patch's points reach it.
#include <cstdint>

#include "engine/lightmap/LightmapLight.h"

struct Material;
namespace Engine {
class Light;
}

// Material flags "tracealpha" and "reflect_monochromatic" as the baker's
// alpha-mask and grey bits; 0 without a material.
int32_t LightmapMaterialBits(const Material* material);
// Polygon flags (sky, no shadow, two-sided, lightmap detail, oversampling,
// smoothing, chart split) and the material bits in one word.
int32_t LightmapSceneFlags(uint64_t polyFlags, const Material* material);
// The light's kind, place, colour times intensity / 255, falloff weights,
// radius (4096 for none), cones and baked-dynamic flags.
LightmapLight MakeLightmapLight(const Engine::Light& light);

// The baker fronts counter-clockwise triangles, the editor clockwise ones. A
// patch therefore enters transposed (the editor's columns as its rows), which
// turns every cell's two triangles over and keeps their diagonal: point
// scenePoint of the baker's grid is this point of the editor's grid of
// columns x rows.
int32_t EditorPatchPoint(int32_t scenePoint, int32_t columns, int32_t rows);
