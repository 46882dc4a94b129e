// What an outline corner learns from the columns around it. A surface of a
// neighbour column counts when its top lies within agentHeight of the span's
// top, whatever its region: the surface an agent there would stand on.
#include <cmath>

#include "core/containers/StackArray.h"
#include "engine/compiler/navmesh/NavMeshCorners.h"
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

NavCornerView NavViewCorner(const NavMeshBuilder& b, const NavSpan& span, int32_t q)
{
    double sum = double(span.top);
    int32_t count = 1;
    StackArray<int32_t, 9> ids;                    // the span's own and at most eight more
    ids.Add(span.region);
    const int32_t x = b.width > 0 ? span.cell % b.width : 0, y = b.width > 0 ? span.cell / b.width : 0;
    for (int32_t dy = -1; dy <= 1; ++dy) {
        for (int32_t dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            if (!NavColumnInGrid(b, x + dx, y + dy)) {
                ids.AddUnique(-1);                 // whichever corner is asked
                continue;
            }
            if (!NavTouchesCorner(dx, dy, q))
                continue;
            const int32_t n = NavSurfaceNear(b, x + dx, y + dy, span.top);
            ids.AddUnique(n >= 0 ? b.spans[n].region : -1);
            if (n >= 0) {
                sum += double(b.spans[n].top);
                ++count;
            }
        }
    }
    return NavCornerView{float(sum / count), ids.count > 2};
}

void NavMeshBuilder::CornerHeights(const NavSpan& span, float heights[4]) const
{
    for (int32_t q = 0; q < 4; ++q)
        heights[q] = NavViewCorner(*this, span, q).height;
}

bool NavMeshBuilder::IsCornerJunction(const NavSpan& span, int32_t corner) const
{
    return NavViewCorner(*this, span, corner).junction;
}
