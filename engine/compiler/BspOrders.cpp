/*
 * Ranks polygons and visportals for the BSP build by comparing keys: flag, axis and area for split
 * candidates, area alone for input planes, leaf zone for visportals. The sorts move only indices,
 * so the polygons and visportals themselves stay in place.
 */
#include "engine/compiler/BspOrders.h"

#include <cmath>

#include "core/containers/TempArray.h"
#include "engine/compiler/BspTree.h"

bool IsAxialNormal(const Geom::Vec3& n)
{
    const float x = std::fabs(n.x), y = std::fabs(n.y), z = std::fabs(n.z);
    if (x >= y && x >= z)
        return x >= 1.0f;
    // Reached only when x is not dominant: (0.6, 0.8, 0) is judged by y and fails, as 0.8 < 1.
    if (y >= x && y >= z)
        return y >= 1.0f;
    return z >= 1.0f;
}

BspSplitCandidate MakeBspSplitCandidate(const Geom::Polygon3& poly)
{
    return {poly.Area(), IsAxialNormal(poly.plane.n), (BspInputFlags(poly) & PF_CSG) != 0};
}

bool BspSplitCandidateLess(int32_t buildFlags, const BspSplitCandidate& a, const BspSplitCandidate& b)
{
    if ((buildFlags & BSP_FULL_BUILD) && a.csg != b.csg)
        return !a.csg;
    if (a.axial != b.axial)
        return a.axial;
    // Strict, so equal candidates come before each other in neither direction, as a sort's
    // comparison must.
    return a.area > b.area;
}

bool BspSplitCandidateLess(int32_t buildFlags, const Geom::Polygon3& a, const Geom::Polygon3& b)
{
    return BspSplitCandidateLess(buildFlags, MakeBspSplitCandidate(a), MakeBspSplitCandidate(b));
}

bool SortPolysByArea(std::span<const Geom::Polygon3> polys, Array<int32_t>& order)
{
    const int32_t n = int32_t(polys.size());
    TempArray<float> areas;
    if (!areas.SetCount(n))
        return false;
    for (int32_t i = 0; i < n; ++i)
        areas[i] = polys[size_t(i)].Area();
    if (!order.SetCount(n))
        return false;
    // Areas 4, 9, 4 give the order 1, 0, 2.
    ArgSort(order.items, n, areas.items, [](float a, float b) { return a > b; });
    return true;
}

int32_t SortVisPortalsByZone(int32_t* indices, int32_t first, int32_t last, const BspTree& tree)
{
    // Reads the zones during the sort, so they must be set beforehand and each toLeaf must be a
    // valid leaf index.
    auto zoneAcross = [&tree](int32_t visportal) { return tree.leafs[tree.visportals[visportal].toLeaf].zone; };
    return QuickSortBy(indices, first, last, [&](int32_t a, int32_t b) { return zoneAcross(a) < zoneAcross(b); });
}
