// Neighbour queries of the region and contour stages: a span's neighbour in
// a column is the first walkable span of that column within one step height.
#include <cmath>

#include "engine/compiler/navmesh/NavMeshGrid.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

int32_t NavStepNeighbour(const NavMeshBuilder& b, const NavSpan& span, int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= b.width || y >= b.height)
        return -1;
    const double step = double(NavStepHeight(b.hull));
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
    const int32_t x = span.cell % width, y = span.cell / width;
    const int32_t columns[4][2] = {{x, y - 1}, {x - 1, y}, {x + 1, y}, {x, y + 1}};
    int32_t count = 0;
    for (const auto& column : columns) {
        const int32_t found = NavStepNeighbour(*this, span, column[0], column[1]);
        if (found >= 0)
            neighbours[count++] = found;
    }
    return count;
}

int32_t NavMeshBuilder::GetNeighbourPosX(const NavSpan& span, int32_t endCol) const
{
    const int32_t x = span.cell % width, y = span.cell / width;
    return x + 1 >= endCol ? -1 : NavStepNeighbour(*this, span, x + 1, y);
}

int32_t NavMeshBuilder::GetNeighbourPosY(const NavSpan& span, int32_t endRow) const
{
    const int32_t x = span.cell % width, y = span.cell / width;
    return y + 1 >= endRow ? -1 : NavStepNeighbour(*this, span, x, y + 1);
}

// The bound applies to the row looked at, mirroring GetNeighbourPosY.
int32_t NavMeshBuilder::GetNeighbourNegY(const NavSpan& span, int32_t boundRow) const
{
    const int32_t x = span.cell % width, y = span.cell / width;
    return y - 1 < boundRow ? -1 : NavStepNeighbour(*this, span, x, y - 1);
}
