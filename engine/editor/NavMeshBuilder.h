#pragma once
// NavMeshBuilder: the navigation mesh of one agent hull. Triangles are
// rasterised into vertical spans per cell of a voxel grid; the spans an
// agent can stand on are grouped into regions per tile, outlined, simplified
// and triangulated into welded vertices and triangles that know their
// neighbours. The editor map owns sixteen builders, one per hull index, and
// stores each one's output.
//
// This header holds the records and the builder's state with its defaults;
// z is up, lengths are world units, "cells" grid units.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/IndexAllocator.h"
#include "core/text/String.h"
#include "engine/objects/MapInfo.h"
#include "geom/Box3.h"
#include "geom/Vec3.h"

struct NavInputTriangle {
    Geom::Vec3 cornerA;
    Geom::Vec3 cornerB;
    Geom::Vec3 cornerC;
    uint8_t unwalkable;                            // nonzero: never walkable
};

struct NavAreaBox {
    Geom::Box3 box;                                // world units
    int32_t id;                                    // the box's index in the area list
};

// Span flags.
inline constexpr uint32_t SPAN_WALKABLE = 1u << 0;
inline constexpr uint32_t SPAN_MARK = 1u << 1;     // temporary, during voxelisation
inline constexpr uint32_t SPAN_FREE = 1u << 31;    // the slot is free

// A vertical run of occupied space in one cell column.
struct NavSpan {
    float bottom = 0.0f;                           // world z
    float top = 0.0f;                              // world z; the standing surface of a walkable span
    int32_t next = -1;                             // next span of the column, -1 at the end
    int32_t cell = -1;                             // row * width + col
    int32_t region = -1;
    int32_t area = -1;                             // area box id, -1 none
    uint32_t flags = 0;
};

inline constexpr int32_t OUTLINE_JUNCTION = 1 << 0;  // three or more regions meet here

struct NavOutlinePoint {
    Geom::Vec3 position;                           // world units
    int32_t flags;
};

// A walkable patch: its simplified outline (owned) and its area id.
struct NavRegion {
    Array<NavOutlinePoint> outline;
    int32_t area = -1;                             // set by the contour stage
    int32_t reserved[3] = {0, -1, -1};             // stored with the region, unchanged by the build
};

// Eight int32 in the layout the game runtime's navigation data shares.
struct NavTriangle {
    int32_t vert0, vert1, vert2;
    int32_t adj0, adj1, adj2;                      // across (v0, v1), (v1, v2), (v2, v0); -1 none
    int32_t flags = 0;
    int32_t region = -1;                           // the region the triangle was cut from
};
static_assert(sizeof(NavTriangle) == 32);

class NavMeshBuilder {
public:
    NavMeshBuilder() = default;                    // the hull defaults, optimise on, every list empty
    NavMeshBuilder(const NavMeshBuilder&) = delete;
    NavMeshBuilder& operator=(const NavMeshBuilder&) = delete;

    Delegate<void(float, float, const String&)> progress;
    Array<NavInputTriangle> inputTriangles;
    Array<NavAreaBox> areaBoxes;
    Array<Geom::Vec3> vertices;                    // output
    Array<NavTriangle> triangles;                  // output
    Array<int32_t> cellHeads;                      // per column: first span, -1 empty
    int32_t width = 0;                             // grid size, cells
    int32_t height = 0;
    Array<NavSpan> spans;                          // span pool; slots are reused
    IndexAllocator spanSlots;
    Array<NavRegion> regions;                      // output
    Engine::MapInfo::NavAgentHull hull;            // settings of the last build; the defaults when new
    uint8_t optimise = 1;                          // the contour stage's optimise passes
    float inverseSizes[3] = {0.0f, 0.0f, 0.0f};    // 1/voxelSize (x, y), 1/voxelHeight (z)
    Geom::Box3 gridBounds;                         // cell units; minv is the grid origin
    int32_t tileSize = 0;                          // cells
    int32_t regionCounter = 0;
};
