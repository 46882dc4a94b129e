#pragma once
// The scene's triangles: what a caller hands to Lightmapper::AddTriangle, the
// welded record the stages work on, the meaning of its flag bits, and the
// per-surface tables the flags index.
#include <cstdint>
#include <cstring>

#include "core/text/String.h"
#include "geom/Vec2.h"
#include "geom/Vec3.h"
#include "geom/Vec4.h"

enum LightmapTriangleFlags : int32_t {
    kLightmapRayTransparent = 0x1,          // not seen by lighting rays unless a ray asks for them
    kLightmapAlphaMasked = 0x2,             // rays test the material's alpha mask
    kLightmapAoOpen = 0x4,                  // ambient occlusion counts the texel as fully open
    kLightmapSky = 0x8,                     // sky for directional lights, not lit directly, coarse texels
    kLightmapRayTransparentToo = 0x10,      // as 0x1
    kLightmapEmitter = 0x20,                // emits light; a surface of its own
    kLightmapTwoSided = 0x40,               // two-sided for the gather
    kLightmapGrey = 0x80,                   // grey reflectance
    kLightmapLit = 0x200,                   // reflects light; cleared on input
    kLightmapBorderEdge0 = 0x400,           // edge 0 lies on a chart border (then 0x800, 0x1000)
    kLightmapGroupingClears = 0xfc00,       // cleared by grouping before the border bits are set
    kLightmapMaterialFlags = kLightmapAlphaMasked | kLightmapGrey,  // what a new material keeps
};

constexpr int32_t kLightmapTexelScaleShift = 16;       // 4 bits: index into TexelScaleTable
constexpr int32_t kLightmapGatherShift = 20;           // 2 bits: gather ray multiplier
constexpr int32_t kLightmapSmoothingShift = 22;        // 3 bits: index into SmoothingAngleCosines
constexpr int32_t kLightmapChartClassShift = 25;       // 3 bits: must equal the chart's

// World units per texel relative to the settings' texelSize, by flag bits 16-19.
extern const float TexelScaleTable[16];
// Cosines of 47, 60, 75, 90, 0, 12, 23 and 35 degrees, by flag bits 22-24.
extern const float SmoothingAngleCosines[8];

// 0 x, 1 y, 2 z: the largest magnitude, x before y before z on ties.
int32_t DominantLightmapAxis(const Geom::Vec3& n);

// A float's bits, loaded as an integer: a float load goes through the vector
// unit, which an emulated x86 makes slow.
inline uint32_t LightmapFloatBits(const float& value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// DominantLightmapAxis of a vector without NaN, from the magnitudes' bits,
// which order as the magnitudes do: no float compares.
inline int32_t DominantLightmapAxisOfNumbers(const Geom::Vec3& n)
{
    const uint32_t ax = LightmapFloatBits(n.x) & 0x7fffffffu;
    const uint32_t ay = LightmapFloatBits(n.y) & 0x7fffffffu;
    const uint32_t az = LightmapFloatBits(n.z) & 0x7fffffffu;
    if (ax >= ay && ax >= az)
        return 0;
    return ay >= az ? 1 : 2;
}

struct LightmapInputTriangle {
    Geom::Vec3 positions[3];
    Geom::Vec3 normals[3];
    Geom::Vec2 uvs[3];
    String material;
    int32_t flags = 0;
    int32_t group = -1;                     // the caller's source group
    int32_t id = -1;                        // the source polygon within the group
    uint8_t edgeFlags[3] = {0, 0, 0};

    LightmapInputTriangle();
};

struct LightmapTriangle {
    int32_t positions[3];
    int32_t edges[3];                       // edge i joins corners i and (i + 1) mod 3
    int32_t normals[3];
    int32_t uvs[3];
    int32_t layoutCoords[3];                // into the uv array; -1 for scene triangles
    int32_t planeNormal;
    int32_t chartKey;                       // axis | 4 when negative | group << 3; -1 for patches
    int32_t group;
    int32_t id;
    int32_t page;
    int32_t chart;
    int32_t material;
    int32_t flags;
    int32_t owner;                          // the patch of a patch triangle, else -1
    int32_t patchCell;                      // cell * 2 + half for patch triangles, else -1
    int32_t neighbours[3];
    Geom::Vec2 lightmapCoords[3];
    Geom::Vec4 tangents[3];                 // w: handedness
    uint8_t edgeFlags[3];
};

// Joins two corners; a third triangle on the same edge is not recorded.
struct LightmapEdge {
    int32_t low;                            // the smaller position index
    int32_t high;
    int32_t group;
    int32_t triangles[2];                   // -1 when empty
};

