// Neighbour queries of the region and contour stages: a span's neighbour in
// a column is the first walkable span of that column within one step height.
#include <cmath>

#include "engine/compiler/navmesh/NavMeshGrid.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

// The span's column from its cell; false without a grid.
bool NavColumnOf(const NavMeshBuilder& b, const NavSpan& span, int32_t& x, int32_t& y)
{
    if (b.width <= 0)
        return false;
    x = span.cell % b.width;
    y = span.cell / b.width;
    return true;
}

// step: S, computed once per query.
int32_t NavStepNeighbour(const NavMeshBuilder& b, const NavSpan& span, int32_t x, int32_t y, double step)
{
    if (x < 0 || y < 0 || x >= b.width || y >= b.height)
        return -1;
    for (int32_t i = b.cellHeads[y * b.width + x]; i >= 0; i = b.spans[i].next) {
        const NavSpan& s = b.spans[i];
        if ((s.flags & SPAN_WALKABLE) != 0 && std::fabs(double(s.top) - double(span.top)) <= step)
            return i;
    }
    return -1;
}

}  // namespace

int32_t NavMeshBuilder::GetWalkableNeighbours(const NavSpan& span, int32_t neighbours[4]) const
{
    int32_t x, y;
    if (!NavColumnOf(*this, span, x, y))
        return 0;
    const int32_t columns[4][2] = {{x, y - 1}, {x - 1, y}, {x + 1, y}, {x, y + 1}};
    const double step = double(NavStepHeight(hull));
    int32_t count = 0;
    for (const auto& column : columns) {
        const int32_t found = NavStepNeighbour(*this, span, column[0], column[1], step);
        if (found >= 0)
            neighbours[count++] = found;
    }
    return count;
}

int32_t NavMeshBuilder::GetNeighbourPosX(const NavSpan& span, int32_t endCol) const
{
    int32_t x, y;
    if (!NavColumnOf(*this, span, x, y) || x + 1 >= endCol)
        return -1;
    return NavStepNeighbour(*this, span, x + 1, y, double(NavStepHeight(hull)));
}

int32_t NavMeshBuilder::GetNeighbourPosY(const NavSpan& span, int32_t endRow) const
{
    int32_t x, y;
    if (!NavColumnOf(*this, span, x, y) || y + 1 >= endRow)
        return -1;
    return NavStepNeighbour(*this, span, x, y + 1, double(NavStepHeight(hull)));
}

// The bound applies to the row looked at, mirroring GetNeighbourPosY.
int32_t NavMeshBuilder::GetNeighbourNegY(const NavSpan& span, int32_t boundRow) const
{
    int32_t x, y;
    if (!NavColumnOf(*this, span, x, y) || y - 1 < boundRow)
        return -1;
    return NavStepNeighbour(*this, span, x, y - 1, double(NavStepHeight(hull)));
}
