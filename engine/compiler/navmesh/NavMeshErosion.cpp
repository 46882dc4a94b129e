// Erosion and area ids. Erosion keeps agents off the grid's outer ring and off
// cells beside an obstacle of about their height; the obstacle cones of the
// voxelisation have already pushed such obstacles a radius out.
#include <cmath>

#include "engine/compiler/navmesh/NavMeshGrid.h"
#include "engine/editor/NavMeshBuilder.h"

bool NavMeshBuilder::IsNearObstacle(const NavSpan& span) const
{
    if ((span.flags & SPAN_WALKABLE) == 0 || width <= 0)
        return false;
    const int32_t x = span.cell % width, y = span.cell / width;
    const double reach = 2.0 * double(NavStepHeight(hull));
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            const int32_t nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                return true;
            for (int32_t i = cellHeads[ny * width + nx]; i >= 0; i = spans[i].next) {
                const NavSpan& s = spans[i];
                if ((s.flags & SPAN_WALKABLE) == 0 && std::fabs(double(s.top) - double(span.top)) <= reach)
                    return true;
            }
        }
    }
    return false;
}

void NavMeshBuilder::ErodeWalkable()
{
    // Marks first, so every test sees the walkable bits as they were.
    for (NavSpan& s : spans)
        if ((s.flags & (SPAN_FREE | SPAN_WALKABLE)) == SPAN_WALKABLE && IsNearObstacle(s))
            s.flags |= SPAN_MARK;
    for (NavSpan& s : spans)
        if ((s.flags & SPAN_MARK) != 0)
            s.flags &= ~(SPAN_MARK | SPAN_WALKABLE);
}

void NavMeshBuilder::ApplyAreaBoxes()
{
    // The cells come from the box grown by the agent's reach; the heights
    // from the box as given.
    const float grow = 2.0f * hull.voxelHeight + hull.agentRadius;
    for (const NavAreaBox& area : areaBoxes) {
        Geom::Box3 cells = area.box;
        cells.Inflate(grow);
        WorldBoxToCells(cells);
        const int32_t x0 = NavClampedCell(cells.minv.x, -1, width), x1 = NavClampedCell(cells.maxv.x, 2, width);
        const int32_t y0 = NavClampedCell(cells.minv.y, -1, height), y1 = NavClampedCell(cells.maxv.y, 2, height);
        for (int32_t y = y0; y < y1; ++y) {
            for (int32_t x = x0; x < x1; ++x) {
                for (int32_t i = cellHeads[y * width + x]; i >= 0; i = spans[i].next) {
                    NavSpan& s = spans[i];
                    if (area.box.minv.z <= s.top && s.top <= area.box.maxv.z)
                        s.area = area.id;
                }
            }
        }
    }
}
