#pragma once
// NavMeshBuilder: the navigation mesh of one agent hull. Triangles are
// rasterised into vertical spans per cell of a voxel grid; the spans an
// agent can stand on are grouped into regions per tile, outlined, simplified
// and triangulated into welded vertices and triangles that know their
// neighbours. The editor map owns sixteen builders, one per hull index, and
// stores each one's output.
//
// This header holds the records, the builder's state with its defaults and
// its operations, grouped by stage; the stages live in engine/compiler/navmesh/.
// z is up, lengths are world units, "cells" grid units. R(v) rounds to the
// nearest integer, halves away from zero.
//
// Errors: Build has no result. Input it cannot grid (hull sizes that are not
// positive and finite, a NaN agentRadius, a grid beyond gridCellLimit) is
// refused with a log line: no grid (gridBounds empty, width and height 0), no
// spans and no output, the input kept. Triangles with a non-finite corner stay
// in the input but are left out of the grid.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashMap.h"
#include "core/containers/IndexAllocator.h"
#include "core/text/String.h"
#include "engine/objects/MapInfo.h"
#include "geom/Box3.h"
#include "geom/Vec3.h"

class Stopwatch;
class Stream;

namespace Geom {
struct Polygon3;
}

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

    bool Write(Stream& stream) const;              // x, y, z, flags
    bool Read(Stream& stream);
};

// A walkable patch: its simplified outline (owned) and its area id.
struct NavRegion {
    Array<NavOutlinePoint> outline;
    int32_t area = -1;                             // set by the contour stage
    int32_t reserved[3] = {0, -1, -1};             // stored with the region, unchanged by the build

    bool Write(Stream& stream) const;              // point count, points, area, reserved
    // The outline takes the stored point count, growing as points arrive
    // where the stream cannot vouch for them; false at the first short read.
    bool Read(Stream& stream);
};

// The stored and exported layouts: the compiled map copies words 3 to 6 of a
// region and whole triangles; the hull travels in the map info.
static_assert(sizeof(void*) != 4 || sizeof(NavRegion) == 28, "the record is 28 bytes on the 32-bit target");
static_assert(sizeof(NavOutlinePoint) == 16);
static_assert(sizeof(Engine::MapInfo::NavAgentHull) == 36 && alignof(Engine::MapInfo::NavAgentHull) == 4);

// Eight int32 in the layout the game runtime's navigation data shares.
struct NavTriangle {
    int32_t vert0, vert1, vert2;
    int32_t adj0, adj1, adj2;                      // across (v0, v1), (v1, v2), (v2, v0); -1 none
    int32_t flags = 0;
    int32_t region = -1;                           // the region the triangle was cut from

    bool Write(Stream& stream) const;              // the eight int32 in order
    bool Read(Stream& stream);
};
static_assert(sizeof(NavTriangle) == 32);

// Welds outline corners into output vertices: exact per component, -0 equal to +0.
using NavVertexWeldMap = HashMap<Geom::Vec3, int32_t>;

class NavMeshBuilder {
public:
    NavMeshBuilder() = default;                    // the hull defaults, optimise on, every list empty
    NavMeshBuilder(const NavMeshBuilder&) = delete;
    NavMeshBuilder& operator=(const NavMeshBuilder&) = delete;

    // Input and output (NavMeshBuild.cpp). Use: Reset, AddTriangle and AddArea
    // as often as needed, Build; Build clears neither the input nor the output.
    void Reset();                                  // lists and grid emptied; settings and gridBounds kept
    int32_t AddTriangle(const NavInputTriangle& triangle);  // its index
    int32_t AddArea(const Geom::Box3& box);        // world units; the id, its index
    void Build(Engine::MapInfo::NavAgentHull settings, bool optimiseOutlines);
    Geom::Vec3 CellToWorld(int32_t col, int32_t row) const;  // the cell's low corner at the grid's base

    // Build's stages in their order, so that a caller can run the first ones
    // alone and look at their spans. The voxel stage copies the settings and
    // leaves the eroded spans; false when the grid was refused, and then the
    // later stages are skipped.
    bool BuildVoxelStage(const Engine::MapInfo::NavAgentHull& settings, bool optimiseOutlines);
    void BuildRegionStage();                       // macro regions, then the area ids
    void BuildContourStage();                      // tileSize, the partition and the outlines
    void BuildMeshStage(const Stopwatch& buildTime);  // Tessellate; buildTime runs since Build began
    void ReleaseWorkingStorage();                  // spans, slots and their storage freed

    // Voxelisation (NavMeshVoxelize.cpp).
    void WorldBoxToCells(Geom::Box3& box) const;   // world units to cells relative to the grid origin
    // Spans of one triangle over the cells [x0, x1) x [y0, y1); an obstacle is
    // widened into a cone of agentRadius.
    void VoxelizeTriangle(Geom::Polygon3& scratch, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                          const NavInputTriangle& triangle, bool walkable);

    // Span columns (NavMeshSpans.cpp). A column lists its spans newest first;
    // they neither overlap nor touch and none is free.
    void AddSpan(int32_t col, int32_t row, float bottom, float top, uint8_t flags);  // merges what it touches
    int32_t AllocSpan();                           // a freed slot before a fresh one (IndexAllocator's order)
    void FreeSpan(int32_t index);                  // unlinked from its column, SPAN_FREE set
    void CompressSpans();                          // non-walkable spans freed, the array packed in order

    // Erosion and areas (NavMeshErosion.cpp).
    bool IsNearObstacle(const NavSpan& span) const;   // beside the grid border or a level obstacle
    void ErodeWalkable();                          // one pass: clears SPAN_WALKABLE where IsNearObstacle held
    void ApplyAreaBoxes();                         // area ids from the boxes, a later box winning

    // Neighbour queries (NavMeshNeighbours.cpp): the first walkable span of a
    // neighbour column within the step height of the span's top, or -1.
    int32_t GetWalkableNeighbours(const NavSpan& span, int32_t neighbours[4]) const;  // -y, -x, +x, +y; count
    int32_t GetNeighbourPosX(const NavSpan& span, int32_t endCol) const;  // -1 from x + 1 >= endCol
    int32_t GetNeighbourPosY(const NavSpan& span, int32_t endRow) const;  // -1 from y + 1 >= endRow
    int32_t GetNeighbourNegY(const NavSpan& span, int32_t boundRow) const;  // -1 when y - 1 < boundRow

    // Regions. Two spans are connected when they are edge neighbours within
    // the step height. Macro regions (NavMeshRegions.cpp) are the connected
    // walkable surfaces; those below minRegionSurface are removed and every
    // remaining span is walkable. The partition (NavMeshPartition.cpp) then
    // cuts the surface per tile of tileSize cells into strips along +x joined
    // downwards in y: ids 0 to regionCounter - 1, each inside one tile with
    // one area id, and a fresh region list of regionCounter entries.
    void BuildMacroRegions();
    void PartitionCells();                         // needs tileSize and the area ids
    void PartitionTile(int32_t x0, int32_t y0, int32_t x1, int32_t y1);  // columns [x0, x1), rows [y0, y1)

    // Contours (NavMeshContours.cpp, NavMeshCorners.cpp, NavMeshSimplify.cpp):
    // each region's outline, a closed loop of cell corners clockwise seen from
    // above, heights from the surface around each corner, simplified between
    // the corners where three or more regions meet. With optimise, a region
    // whose outline comes out empty loses its spans and the pass repeats.
    void BuildContours();
    bool BuildTileContours(int32_t x0, int32_t y0, int32_t x1, int32_t y1);  // true when an outline came out empty
    // One region's outline in one tile. cells: the tile cells (index
    // (y - y0) * (x1 - x0) + x - x0) whose column holds a span of the region,
    // in row order; mask: one uint32 per tile cell, clear on entry and again
    // on return. True when the outline came out empty; false, and nothing
    // changed, without cells.
    bool BuildRegionContour(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t region, const int32_t* cells,
                            int32_t cellCount, uint32_t* mask);
    int32_t FindRegionSpan(int32_t col, int32_t row, int32_t region) const;  // first span of the column, or -1
    // Surface heights at the cell's corners q (bit 0: high x, bit 1: high y).
    void CornerHeights(const NavSpan& span, float heights[4]) const;
    bool IsCornerJunction(const NavSpan& span, int32_t corner) const;  // three or more regions meet there
    void SimplifyOutline(Array<NavOutlinePoint>& outline) const;  // closed, first point repeated at the end

    // Tessellation (NavMeshTessellate.cpp): each outline triangulated, equal
    // corners welded into one vertex, the triangles stably sorted by their
    // region's area id, then each one's neighbours across its edges (winding
    // plays no part). Replaces the vertices and triangles; false when an edge
    // lies in three or more triangles (the third gets no neighbour there).
    bool Tessellate();
    void TessellateRegion(const NavRegion& region, int32_t regionIndex, NavVertexWeldMap& weld);
    void SortTrianglesByArea();                    // a triangle without a valid region sorts as area -1

    // The stored record (NavMeshRecord.cpp): grid bounds, tileSize, vertices,
    // triangles and regions, each field 4 bytes. Read replaces just those; a
    // list never grows ahead of the bytes a sized stream holds (elements of
    // an unsized one are appended as they arrive), a negative count reads as
    // 0, and a triangle whose indices leave the lists read is refused. Both
    // stop with false at the first short transfer, keeping what was done;
    // neither logs.
    bool Write(Stream& stream) const;
    bool Read(Stream& stream);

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
    float inverseSizes[3] = {4.0f, 4.0f, 8.0f};    // 1/voxelSize (x, y), 1/voxelHeight (z); the default hull's
    Geom::Box3 gridBounds;                         // cell units; minv is the grid origin
    int32_t tileSize = 0;                          // cells
    int32_t regionCounter = 0;

    // Not stored with the mesh: the most cells a grid may have (2^26 cells
    // are 256 MiB of column heads). Hull settings come from map files.
    int64_t gridCellLimit = int64_t(1) << 26;
};
