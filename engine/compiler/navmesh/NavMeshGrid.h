#pragma once
// The arithmetic the navigation-mesh stages share: the rounding R, cell ranges,
// the walkability test and the hull's derived sizes.
//
// Settings come from map files, so everything that turns a float into a cell
// count or an index goes through double and a clamp first: no value, however
// large or NaN, reaches an int conversion out of range.
#include <cmath>
#include <cstdint>

#include "engine/editor/NavMeshBuilder.h"
#include "geom/Vec3.h"

// The clip tolerance of the voxelisation (world units): the editor's geometry epsilon.
inline constexpr float kNavClipEpsilon = 1.0f / 1152.0f;

// R(v): the nearest integer, halves away from zero (v ± 0.5 truncated).
inline double NavRound(double v)
{
    return std::trunc(v < 0.0 ? v - 0.5 : v + 0.5);
}

// min(limit, max(R(v) + offset, 0)): one end of a cell range whose far ends
// are the spare cells around a box. NaN gives 0.
inline int32_t NavClampedCell(float v, int32_t offset, int32_t limit)
{
    const double cell = NavRound(v) + offset;
    if (!(cell > 0.0))
        return limit < 0 ? limit : 0;
    return cell < double(limit) ? int32_t(cell) : limit;
}

inline bool NavIsPositiveFinite(float v)
{
    return v > 0.0f && std::isfinite(v);
}

inline bool NavHasFiniteCorners(const NavInputTriangle& t)
{
    for (const Geom::Vec3* p : {&t.cornerA, &t.cornerB, &t.cornerC})
        if (!std::isfinite(p->x) || !std::isfinite(p->y) || !std::isfinite(p->z))
            return false;
    return true;
}

// c, the least normal z of a walkable surface: the angle product in float,
// the cosine in double (0.70710677 at 45 degrees, slightly below 0 at 90).
inline float NavCosMaxSlope(float maxSlopeDegrees)
{
    return float(std::cos(double(maxSlopeDegrees * 0.017453292f)));
}

// n = (C - A) x (B - A) points up for corners running clockwise seen from
// above; a degenerate triangle counts with its raw n.z, 0.
inline bool NavIsWalkable(const NavInputTriangle& t, float cosMaxSlope)
{
    const Geom::Vec3 n = Geom::Cross(t.cornerC - t.cornerA, t.cornerB - t.cornerA);
    const float length = std::sqrt(Geom::Dot(n, n));
    const float nz = length != 0.0f ? n.z / length : n.z;
    return nz >= cosMaxSlope && t.unwalkable == 0;
}

// ceil(value / quantum) * quantum: the division in float, the ceiling in
// double, the product in float.
inline float NavSnapUp(float value, float quantum)
{
    return float(std::ceil(double(value / quantum))) * quantum;
}

// Hc, the room a walkable span reserves below its surface: the agent height
// snapped to the cell edge (not to voxelHeight).
inline float NavAgentClearance(const Engine::MapInfo::NavAgentHull& hull)
{
    return NavSnapUp(hull.agentHeight, hull.voxelSize);
}

// S, the largest step between neighbouring walkable spans.
inline float NavStepHeight(const Engine::MapInfo::NavAgentHull& hull)
{
    return NavSnapUp(hull.agentStepHeight, hull.voxelHeight);
}

// Rc, the radius in whole cells by which obstacles grow, at most
// width + height (no cell of the grid lies farther, so a larger radius adds
// nothing); every negative radius adds nothing either and becomes -1.
inline int32_t NavRadiusCells(const Engine::MapInfo::NavAgentHull& hull, int32_t width, int32_t height)
{
    const double cells = NavRound(std::ceil(double(hull.agentRadius / hull.voxelSize)) * double(hull.voxelSize) /
                                  double(hull.voxelSize));
    const double reach = std::fmin(double(width < 0 ? 0 : width) + double(height < 0 ? 0 : height), 2147483647.0);
    if (std::isnan(cells) || cells < -1.0)
        return -1;
    return int32_t(cells < reach ? cells : reach);
}

// The most cells a tile edge may have: more than any grid side within the
// builder's cell limit, so the clamp changes no tiling.
inline constexpr int32_t kNavMaxTileCells = int32_t(1) << 30;

// tileSize, R(max(1, ceil(cellSize / voxelSize))): the division in float, the
// rest in double; cellSize comes from map files, so NaN gives 1 and a huge
// value the clamp.
inline int32_t NavTileSize(const Engine::MapInfo::NavAgentHull& hull)
{
    const double cells = NavRound(std::fmax(1.0, std::ceil(double(hull.cellSize / hull.voxelSize))));
    return cells < double(kNavMaxTileCells) ? int32_t(cells) : kNavMaxTileCells;
}
