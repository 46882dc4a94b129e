#pragma once
// Curved patches: the control grid a caller hands to Lightmapper::AddPatch
// and the welded record that becomes one chart of triangles.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/text/String.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"

struct LightmapInputPatchVertex {
    Geom::Vec3 position;
    Geom::Vec2 uv;
    Geom::Vec2 layoutCoord;
    uint8_t edgeFlag;
};

struct LightmapInputPatch {
    int32_t width = 0;                      // vertices per row
    int32_t height = 0;
    Array<LightmapInputPatchVertex> vertices;  // width x height, row-major
    String material;
    int32_t flags = 0;
    int32_t group = -1;
    int32_t id = -1;
};

struct LightmapPatchVertex {
    int32_t position;
    int32_t normal;                         // -1 until written back after the bake
    int32_t uv;
    Geom::Vec2 layoutCoord;
    Geom::Vec2 lightmapCoord;
    Geom::Vec4 tangent;
    uint8_t edgeFlag;
};

struct LightmapPatch {
    int32_t width = 0;
    int32_t height = 0;
    Array<LightmapPatchVertex> vertices;
    int32_t group = -1;
    int32_t id = -1;
    int32_t material = -1;
    int32_t flags = 0;
    int32_t page = -1;
    int32_t chart = -1;
    float longestRow = 0.0f;                // summed vertex distances of the longest row
    float longestColumn = 0.0f;
    int32_t firstTriangle = 0;
    int32_t triangleCount = 0;
    bool closedU = false;                   // every row's first and last vertex coincide
    bool closedV = false;
};
