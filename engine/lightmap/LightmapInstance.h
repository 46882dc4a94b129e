#pragma once
// Static models in the bake: what a caller hands to
// Lightmapper::AddStaticModel, the instance record, and the per-model record.
//
// A model's triangles enter the baker once, in model space, from
// firstTriangle on; every instance lights its own copies of the model's
// stored charts (its sub-charts, from firstChart on) in world placement, and
// the atlas places its instance chart, into which the sub-charts are copied.
// Rays reach model triangles through the instance box tree and the model's
// own ray tree, carried into model space by the instance's inverse.
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/spatial/KdTree3.h"
#include "geom/Box3.h"
#include "geom/Mat3.h"
#include "geom/Mat4.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"

class LightmapGroup;
class ModelFile;

struct LightmapStaticModelInput {
    ModelFile* model = nullptr;                 // not owned; outlives the lightmapper
    Geom::Vec3 position{0.0f, 0.0f, 0.0f};
    Geom::Mat3 rotation = Geom::Mat3::Identity;
    float scale = 1.0f;                         // uniform
    void* userData = nullptr;                   // the caller's own (the editor's actor)
};

struct LightmapInstance {
    LightmapStaticModelInput input;
    // Model space to world: the model's root transform (as the renderer
    // draws it), then scale, rotation and position.
    Geom::Mat4 matrix = Geom::Mat4::Identity;
    Geom::Mat4 inverse = Geom::Mat4::Identity;
    Geom::Mat3 normalRotation = Geom::Mat3::Identity;   // matrix's 3 x 3 over its first row's length
    Geom::Box3 worldBounds;                     // the model's vertices through matrix, grown by 0.05
    // The same vertices grown by half as much: a ray's hit on the model lies
    // inside, with room to spare for the rounding of the two spaces.
    Geom::Box3 hitBounds;
    int32_t model = -1;                         // entry of Lightmapper::staticModels
    int32_t firstTriangle = 0;                  // the model's first triangle in the baker
    LightmapGroup* chart = nullptr;             // the instance chart; null when the model has none
    int32_t firstChart = -1;                    // the first sub-chart's index
    // Written by the atlas: where the instance chart landed, the half texel
    // included in the offset.
    int32_t page = -1;
    Geom::Vec2 lightmapOffset{0.0f, 0.0f};
    Geom::Vec2 lightmapScale{0.0f, 0.0f};
};

struct LightmapStaticModel {
    ModelFile* model = nullptr;
    int32_t firstTriangle = -1;
    LightmapGroup* placeholder = nullptr;       // one reference; null when refused
    Array<LightmapGroup*> charts;               // the stored charts, one reference each
    Array<int32_t> triangleCharts;              // per model triangle: its stored chart, -1 none
    // What the model's owner had bound, given back when the bake is over.
    KdTree3<int32_t>::RayTest previousRayTest;
    bool previousRayHitsWithinBoxes = false;
    bool prepared = false;                      // trees rebuilt for the bake, ray test to restore
};

// A model's lightmap layout blob, read and checked against the model
// (LightmapStaticModelLayout.cpp): u32 T (the model's triangle count), T
// chart indexes (-1 or below C), u32 C and C chart records whose sizes,
// placement inside the lightmapWidth x lightmapHeight model lightmap,
// coverage, triangles and sample runs hold together. False, with both lists
// empty, for anything short or inconsistent.
bool ReadStaticModelLayout(const uint8_t* bytes, int32_t size, int32_t triangleCount, int32_t lightmapWidth,
                           int32_t lightmapHeight, Array<int32_t>& triangleCharts, Array<LightmapGroup*>& charts);
