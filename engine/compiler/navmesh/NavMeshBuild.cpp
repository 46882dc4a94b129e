// The builder's input operations and its build driver. Build is the list of
// its stages; the voxel stage grids the input and leaves eroded spans, which
// the later stages turn into regions, outlines and triangles.
#include <cmath>

#include "core/containers/TempArray.h"
#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "engine/compiler/navmesh/NavMeshGrid.h"
#include "engine/editor/NavMeshBuilder.h"
#include "geom/Polygon3.h"

namespace {

using Geom::Vec3;

// The box of every triangle's corners, from the canonical empty box.
// Triangles with a non-finite corner stay out: one NaN would make every later
// comparison of the box false.
Geom::Box3 NavInputBounds(const Array<NavInputTriangle>& input)
{
    Geom::Box3 bounds;
    int32_t skipped = 0;
    for (const NavInputTriangle& t : input) {
        if (!NavHasFiniteCorners(t)) {
            ++skipped;
            continue;
        }
        bounds.AddPoint(t.cornerA);
        bounds.AddPoint(t.cornerB);
        bounds.AddPoint(t.cornerC);
    }
    if (skipped > 0)
        LogLine::Printf("%d input tris with non-finite corners skipped", skipped);
    return bounds;
}

float NavFloorDiv(float v, float size)
{
    return float(std::floor(double(v / size)));
}

float NavCeilDiv(float v, float size)
{
    return float(std::ceil(double(v / size)));
}

// A refused grid ends the build like empty input: no grid, no spans and no
// output, the input lists as they came, and inverse sizes that stay usable.
void NavRefuseGrid(NavMeshBuilder& b, double cellsX, double cellsY)
{
    LogLine::Printf("navmesh grid refused: %.0f x %.0f cells", cellsX, cellsY);
    b.gridBounds.Clear();
    b.width = 0;
    b.height = 0;
    b.cellHeads.Free();
    b.spans.Clear();
    b.spanSlots.Reset(0);
    b.regions.Clear();
    b.vertices.Clear();
    b.triangles.Clear();
}

// Steps 3 to 5: the grid in cell units and its empty columns. The extents are
// checked in double before they become int: hull settings and corners come
// from map files.
bool NavSizeGrid(NavMeshBuilder& b, const Geom::Box3& bounds)
{
    const Engine::MapInfo::NavAgentHull& hull = b.hull;
    const Geom::Box3 grid(Vec3(NavFloorDiv(bounds.minv.x, hull.voxelSize), NavFloorDiv(bounds.minv.y, hull.voxelSize),
                               NavFloorDiv(bounds.minv.z, hull.voxelHeight)),
                          Vec3(NavCeilDiv(bounds.maxv.x, hull.voxelSize), NavCeilDiv(bounds.maxv.y, hull.voxelSize),
                               NavCeilDiv(bounds.maxv.z, hull.voxelHeight)));
    const double cellsX = NavRound(grid.maxv.x - grid.minv.x);
    const double cellsY = NavRound(grid.maxv.y - grid.minv.y);
    const double limit = double(b.gridCellLimit);
    const bool sizesUsable = NavIsPositiveFinite(hull.voxelSize) && NavIsPositiveFinite(hull.voxelHeight) &&
                             !std::isnan(hull.agentRadius);
    // Each side alone is bounded too: a flat wall of input has a side of 0
    // cells, and empty input negative sides.
    const bool gridFits = std::isfinite(cellsX) && std::isfinite(cellsY) && std::fabs(cellsX) <= limit &&
                          std::fabs(cellsY) <= limit && cellsX * cellsY <= limit;
    if (!sizesUsable || !gridFits) {
        NavRefuseGrid(b, cellsX, cellsY);
        return false;
    }

    b.inverseSizes[0] = 1.0f / hull.voxelSize;
    b.inverseSizes[1] = 1.0f / hull.voxelSize;
    b.inverseSizes[2] = 1.0f / hull.voxelHeight;
    b.gridBounds = grid;
    b.width = int32_t(cellsX);
    b.height = int32_t(cellsY);
    LogLine::Printf("voxel map size: %d x %d", b.width, b.height);

    b.spans.Clear();
    b.spanSlots.Reset(0);
    // Exactly the grid's columns, not a growth step above the old grid; the
    // negative sides of empty input have none.
    b.cellHeads.Free();
    if (!b.cellHeads.Resize(b.width > 0 && b.height > 0 ? b.width * b.height : 0, -1)) {
        LogLine::Printf("navmesh grid of %d x %d cells: out of memory", b.width, b.height);
        NavRefuseGrid(b, cellsX, cellsY);
        return false;
    }
    return true;
}

// Step 7: the walkable triangles move to the end in the order met, each one's
// slot taken by the current last triangle, which is examined next. Walkable
// surfaces are voxelised last, so they win over obstacles level with them.
void NavMoveWalkableLast(Array<NavInputTriangle>& input, float cosMaxSlope)
{
    TempArray<NavInputTriangle> walkable;
    for (int32_t i = 0; i < input.count;) {
        if (!NavIsWalkable(input[i], cosMaxSlope)) {
            ++i;
            continue;
        }
        walkable.Add(input[i]);
        input[i] = input.Last();
        input.SetCount(input.count - 1);
    }
    input.Append(walkable.items, walkable.count);
}

// Step 8: each triangle over the cells of its box, with one spare cell below
// and two above on x and y.
void NavVoxelizeInput(NavMeshBuilder& b, float cosMaxSlope)
{
    const String label("voxelizing triangles");
    Geom::Polygon3 scratch;
    const int32_t n = b.inputTriangles.count;
    for (int32_t i = 0; i < n; ++i) {
        b.progress.Invoke(float(double(float(i)) * 100.0 / double(float(n))), 0.0f, label);
        const NavInputTriangle& t = b.inputTriangles[i];
        if (!NavHasFiniteCorners(t))
            continue;
        Geom::Box3 cells;
        cells.AddPoint(t.cornerA);
        cells.AddPoint(t.cornerB);
        cells.AddPoint(t.cornerC);
        b.WorldBoxToCells(cells);
        const int32_t x0 = NavClampedCell(cells.minv.x, -1, b.width);
        const int32_t y0 = NavClampedCell(cells.minv.y, -1, b.height);
        const int32_t x1 = NavClampedCell(cells.maxv.x, 2, b.width);
        const int32_t y1 = NavClampedCell(cells.maxv.y, 2, b.height);
        b.VoxelizeTriangle(scratch, x0, y0, x1, y1, t, NavIsWalkable(t, cosMaxSlope));
    }
}

}  // namespace

void NavMeshBuilder::Reset()
{
    inputTriangles.Clear();
    areaBoxes.Clear();
    vertices.Clear();
    triangles.Clear();
    cellHeads.Clear();
    spans.Clear();
    spanSlots.Reset(0);
    width = 0;
    height = 0;
    regions.Clear();
}

int32_t NavMeshBuilder::AddTriangle(const NavInputTriangle& triangle)
{
    return inputTriangles.Add(triangle);
}

int32_t NavMeshBuilder::AddArea(const Geom::Box3& box)
{
    return areaBoxes.Add(NavAreaBox{box, areaBoxes.count});
}

Geom::Vec3 NavMeshBuilder::CellToWorld(int32_t col, int32_t row) const
{
    const Vec3& origin = gridBounds.minv;
    return Vec3(float(col) / inverseSizes[0] + origin.x / inverseSizes[0],
                float(row) / inverseSizes[1] + origin.y / inverseSizes[1], origin.z / inverseSizes[2]);
}

void NavMeshBuilder::Build(Engine::MapInfo::NavAgentHull settings, bool optimiseOutlines)
{
    Stopwatch buildTime;
    buildTime.Start();
    if (BuildVoxelStage(settings, optimiseOutlines)) {
        BuildRegionStage();
        BuildContourStage();
        BuildMeshStage(buildTime);
    }
    ReleaseWorkingStorage();
}

bool NavMeshBuilder::BuildVoxelStage(const Engine::MapInfo::NavAgentHull& settings, bool optimiseOutlines)
{
    hull = settings;
    optimise = optimiseOutlines ? 1 : 0;
    LogLine::Printf("%d input tris", inputTriangles.count);
    if (!NavSizeGrid(*this, NavInputBounds(inputTriangles)))
        return false;

    const float cosMaxSlope = NavCosMaxSlope(hull.maxSlope);
    NavMoveWalkableLast(inputTriangles, cosMaxSlope);
    Stopwatch voxelTime;
    voxelTime.Start();
    NavVoxelizeInput(*this, cosMaxSlope);
    ErodeWalkable();
    LogLine::Printf("voxelized in %d msec", int32_t(voxelTime.Stop()));
    return true;
}

// Steps 10 and 11. Area ids come after the small surfaces are gone, so that
// the partition can cut strips where they change.
void NavMeshBuilder::BuildRegionStage()
{
    Stopwatch regionTime;
    regionTime.Start();
    BuildMacroRegions();
    LogLine::Printf("small regions filtered in %d msec", int32_t(regionTime.Stop()));

    ApplyAreaBoxes();
    int32_t free = 0, walkable = 0;
    for (const NavSpan& s : spans) {
        free += (s.flags & SPAN_FREE) != 0;
        walkable += (s.flags & (SPAN_FREE | SPAN_WALKABLE)) == SPAN_WALKABLE;
    }
    LogLine::Printf("%d spans found: %d free, %d walkable", spans.count, free, walkable);
}

// Steps 12 and 13; the logged time includes the partition.
void NavMeshBuilder::BuildContourStage()
{
    Stopwatch contourTime;
    contourTime.Start();
    tileSize = NavTileSize(hull);
    PartitionCells();
    BuildContours();
    LogLine::Printf("contours built in %d msec", int32_t(contourTime.Stop()));
}

// Step 14; an edge in three triangles is logged by Tessellate and the mesh kept.
void NavMeshBuilder::BuildMeshStage(const Stopwatch& buildTime)
{
    Stopwatch meshTime;
    meshTime.Start();
    Tessellate();
    LogLine::Printf("tesselated in %d msec", int32_t(meshTime.Stop()));
    LogLine::Printf("full navmesh build took %d msec", int32_t(buildTime.Elapsed()));
}

void NavMeshBuilder::ReleaseWorkingStorage()
{
    spans.Free();
    spanSlots.ResetAndRelease(0);
}
