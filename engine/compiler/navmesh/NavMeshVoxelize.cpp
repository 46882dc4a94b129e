// Voxelisation: each triangle is clipped to every cell column of its range and
// becomes one span per column it covers. A walkable span reaches Hc below its
// lowest point, so a floor closer below than that merges into it; an obstacle
// becomes a cone of spans that drops one step height per cell of distance,
// which keeps agents a radius away from it after erosion.
#include <algorithm>
#include <cmath>

#include "core/containers/StackArray.h"
#include "engine/compiler/navmesh/NavMeshGrid.h"
#include "engine/editor/NavMeshBuilder.h"
#include "geom/Polygon3.h"

namespace {

using Geom::Plane3;
using Geom::Vec3;

// The clip of a triangle to the column [xl, xh] x [yl, yh] takes four walls in
// this order, each facing out of the column (ClipByPlane keeps the part behind
// it): y >= yl, x <= xh, y <= yh, x >= xl. The order is part of the result.
// The first wall is the same for a whole row, so a row clips once by it and
// each column starts from that part: the same operations on the same points
// as four clips per column (NavMeshRowClip.EqualsFourClipsPerColumn
// holds them equal). Each returns false when fewer than three points remain.
bool NavClipToRow(Geom::Polygon3& poly, float yl)
{
    poly.ClipByPlane(Plane3(Vec3(0.0f, -1.0f, 0.0f), yl), nullptr, kNavClipEpsilon);  // keeps y >= yl
    return poly.points.count >= 3;
}

bool NavClipRowPartToColumn(Geom::Polygon3& poly, float xl, float xh, float yh)
{
    const Plane3 walls[3] = {
        Plane3(Vec3(1.0f, 0.0f, 0.0f), -xh),   // keeps x <= xh
        Plane3(Vec3(0.0f, 1.0f, 0.0f), -yh),   // keeps y <= yh
        Plane3(Vec3(-1.0f, 0.0f, 0.0f), xl),   // keeps x >= xl
    };
    for (const Plane3& wall : walls) {
        poly.ClipByPlane(wall, nullptr, kNavClipEpsilon);
        if (poly.points.count < 3)
            return false;
    }
    return true;
}

}  // namespace

void NavMeshBuilder::WorldBoxToCells(Geom::Box3& box) const
{
    for (int32_t axis = 0; axis < 3; ++axis) {
        box.minv[axis] = float(std::floor(double(box.minv[axis] * inverseSizes[axis])));
        box.maxv[axis] = float(std::ceil(double(box.maxv[axis] * inverseSizes[axis])));
    }
    box.Translate(-gridBounds.minv);
}

void NavMeshBuilder::VoxelizeTriangle(Geom::Polygon3& scratch, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                      const NavInputTriangle& triangle, bool walkable)
{
    const float clearance = NavAgentClearance(hull);
    const float step = NavStepHeight(hull);
    const int32_t radius = NavRadiusCells(hull, width, height);
    const int64_t radiusSquared = int64_t(radius) * radius;
    const Vec3& origin = gridBounds.minv;
    const float cell = hull.voxelSize;
    const float inverseHeight = inverseSizes[2];

    StackArray<Vec3, 8> rowPart;                  // a triangle cut by one wall has at most 4 points
    for (int32_t y = y0; y < y1; ++y) {
        scratch.Clear();
        scratch.points.Add(triangle.cornerA);
        scratch.points.Add(triangle.cornerB);
        scratch.points.Add(triangle.cornerC);
        if (!NavClipToRow(scratch, (float(y) + origin.y) * cell))
            continue;
        rowPart.Assign(scratch.points);
        for (int32_t x = x0; x < x1; ++x) {
            scratch.points.Assign(rowPart);
            if (!NavClipRowPartToColumn(scratch, (float(x) + origin.x) * cell, (float(x + 1) + origin.x) * cell,
                                        (float(y + 1) + origin.y) * cell))
                continue;
            float zmin = scratch.points[0].z, zmax = zmin;
            for (const Vec3& p : scratch.points) {
                zmin = std::min(zmin, p.z);
                zmax = std::max(zmax, p.z);
            }
            const float top = std::ceil(zmax * inverseHeight) / inverseHeight;
            const float bottom = std::floor(zmin * inverseHeight) / inverseHeight - clearance;
            if (walkable) {
                AddSpan(x, y, bottom, top, SPAN_WALKABLE);
                continue;
            }
            // The cone, rows outer; AddSpan ignores cells outside the grid, so
            // the loops skip them (a radius may be as large as the grid).
            const int32_t dyEnd = std::min(radius, height - 1 - y), dxEnd = std::min(radius, width - 1 - x);
            for (int32_t dy = std::max(-radius, -y); dy <= dyEnd; ++dy) {
                for (int32_t dx = std::max(-radius, -x); dx <= dxEnd; ++dx) {
                    const int64_t d2 = int64_t(dx) * dx + int64_t(dy) * dy;
                    if (d2 > radiusSquared)
                        continue;
                    const float t = top - step * (std::sqrt(float(d2)) + 1.0f);
                    if (t >= bottom)
                        AddSpan(x + dx, y + dy, bottom, t, 0);
                }
            }
        }
    }
}
