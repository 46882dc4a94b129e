// What an outline corner learns from the columns around it: its height, the
// mean of the surfaces that meet there, and whether three or more regions
// (the void beyond the surface counting as one, -1) meet there. A surface of
// a neighbour column counts when its top lies within agentHeight of the
// span's top, whatever its region: the surface an agent there would stand on.
#include <cmath>

#include "core/containers/StackArray.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

// The first walkable span of column (x, y), inside the grid, whose top lies
// strictly within agentHeight of top; -1 when there is none.
int32_t NavSurfaceNear(const NavMeshBuilder& b, int32_t x, int32_t y, float top)
{
    const double reach = double(b.hull.agentHeight);
    for (int32_t i = b.cellHeads[y * b.width + x]; i >= 0; i = b.spans[i].next) {
        const NavSpan& s = b.spans[i];
        if ((s.flags & SPAN_WALKABLE) != 0 && std::fabs(double(s.top) - double(top)) < reach)
            return i;
    }
    return -1;
}

bool NavColumnInGrid(const NavMeshBuilder& b, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < b.width && y < b.height;
}

// Whether neighbour (dx, dy) is one of the three columns around corner q
// (bit 0: high x, bit 1: high y).
bool NavTouchesCorner(int32_t dx, int32_t dy, int32_t q)
{
    return ((q & 1) != 0 ? dx >= 0 : dx <= 0) && ((q & 2) != 0 ? dy >= 0 : dy <= 0);
}

}  // namespace

void NavMeshBuilder::CornerHeights(const NavSpan& span, float heights[4]) const
{
    double sums[4];
    int32_t counts[4];
    for (int32_t q = 0; q < 4; ++q) {
        sums[q] = double(span.top);
        counts[q] = 1;
    }
    const int32_t x = width > 0 ? span.cell % width : 0, y = width > 0 ? span.cell / width : 0;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            if ((dx == 0 && dy == 0) || !NavColumnInGrid(*this, x + dx, y + dy))
                continue;
            const int32_t n = NavSurfaceNear(*this, x + dx, y + dy, span.top);
            if (n < 0)
                continue;
            // An edge neighbour feeds both corners of its edge, a diagonal one its corner.
            const int32_t q = (dx >= 0 ? 1 : 0) + (dy >= 0 ? 2 : 0);
            const int32_t fed[3] = {q, dy == 0 ? q ^ 2 : -1, dx == 0 ? q ^ 1 : -1};
            for (const int32_t corner : fed) {
                if (corner >= 0) {
                    sums[corner] += double(spans[n].top);
                    ++counts[corner];
                }
            }
        }
    }
    for (int32_t q = 0; q < 4; ++q)
        heights[q] = float(sums[q] / counts[q]);
}

bool NavMeshBuilder::IsCornerJunction(const NavSpan& span, int32_t corner) const
{
    // The distinct ids: the span's own and at most eight more.
    StackArray<int32_t, 9> ids;
    ids.Add(span.region);
    const int32_t x = width > 0 ? span.cell % width : 0, y = width > 0 ? span.cell / width : 0;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            if (!NavColumnInGrid(*this, x + dx, y + dy)) {
                ids.AddUnique(-1);                 // beyond the grid, whichever corner is asked
                continue;
            }
            if (!NavTouchesCorner(dx, dy, corner))
                continue;
            const int32_t n = NavSurfaceNear(*this, x + dx, y + dy, span.top);
            ids.AddUnique(n >= 0 ? spans[n].region : -1);
        }
    }
    return ids.count > 2;
}
