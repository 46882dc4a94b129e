// Portals: the convex openings between empty leafs. Each candidate plane (a
// splitting plane of the tree, once for it and its negation) carries a
// quadrilateral covering the tree's bounds down the tree; the pieces that
// end with two leafs recorded become the portals. The portals that lie in a
// zone-portal polygon are then marked, the marks spread to the portals of the
// same leaf and plane, and the leaf volumes, visportals and zones follow.
#include <cmath>
#include <utility>

#include "core/containers/HashSet.h"
#include "core/containers/Sort.h"
#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "core/text/String.h"
#include "engine/compiler/BspOrders.h"
#include "engine/compiler/BspTree.h"

namespace {

using Geom::Plane3;
using Geom::Polygon3;
using Geom::Vec3;

constexpr float kBspNoHitDistance = 1e37f;

// x when |x| >= |y| and |x| >= |z|, else y when |y| >= |z|, else z.
int32_t BspDominantAxis(const Vec3& n)
{
    const float x = std::fabs(n.x), y = std::fabs(n.y), z = std::fabs(n.z);
    if (x >= y && x >= z)
        return 0;
    return y >= z ? 1 : 2;
}

bool IsBspZonePortalPolygon(const Polygon3& poly)
{
    const uint64_t flags = BspInputFlags(poly);
    return (flags & PF_PORTAL) && !(flags & PF_HINT);
}

}  // namespace

void BspTree::Portalize(std::span<const BspInputPoly> polys)
{
    portals.Clear();
    zonePortals.Clear();
    // Zones name zone portals: a cancelled run must not leave them naming
    // records it dropped.
    zones.Clear();
    visportals.Clear();
    for (BspLeaf& leaf : leafs) {
        leaf.portals.Clear();
        leaf.visportals.Clear();
    }
    // An order left from an earlier tree would name visportals this one lacks.
    visOrder.Clear();

    HashSet<Plane3> candidates;
    GatherPortalPlanes(candidates);
    LogLine::Printf("%d candidate portal planes extracted", candidates.Count());
    Stopwatch watch;
    watch.Start();
    const String label("Portalizing");
    const int32_t total = candidates.Count();
    for (int32_t i = 0; i < total; ++i) {
        if (IsCancelled())
            return;
        progress.Invoke(label, float(i) * 100.0f / float(total), -1.0f);
        AddPortalsOfPlane(candidates.KeyAt(i));
    }
    const int32_t assigned = MarkZonePortals(polys) + PropagateZonePortals();
    LogLine::Printf("%d portals extracted", portals.count);
    LogLine::Printf("portalized in %d msec", int32_t(watch.Elapsed()));
    LogLine::Printf("%d zone portals assigned", assigned);

    BuildLeafVolumes();
    FindVisportals();
    BuildZones();
}

// Every splitting plane in node order, unless its exact negation came first.
void BspTree::GatherPortalPlanes(HashSet<Geom::Plane3>& candidates) const
{
    for (const BspNode& node : nodes)
        if (node.leaf == -1 && !node.IsLeafOrEmpty() && !candidates.Contains(-node.plane))
            candidates.Add(node.plane);
}

void BspTree::MakeBaseWinding(const Geom::Plane3& plane, Geom::Polygon3& out) const
{
    out.Clear();
    const int32_t k = BspDominantAxis(plane.n), j = (k + 1) % 3, l = (k + 2) % 3;
    const Vec3& lo = bounds.minv;
    const Vec3& hi = bounds.maxv;
    const float onJ[4] = {lo[j], lo[j], hi[j], hi[j]};
    const float onL[4] = {lo[l], hi[l], hi[l], lo[l]};
    Vec3 corners[4];
    for (int32_t i = 0; i < 4; ++i) {
        Vec3& c = corners[i];
        c[k] = lo[k];
        c[j] = onJ[i];
        c[l] = onL[i];
        // Along axis k onto the plane.
        const float t = plane.n[k] != 0.0f ? (-Geom::Dot(plane.n, c) - plane.d) / plane.n[k] : kBspNoHitDistance;
        c[k] += t;
    }
    const bool reverse = Geom::Dot(plane.n, Geom::Cross(corners[3] - corners[0], corners[1] - corners[0])) < 0.0f;
    for (int32_t i = 0; i < 4; ++i)
        out.points.Add(corners[reverse ? 3 - i : i]);
    out.plane = plane;
}

// The pieces of plane's base winding that reach two leafs become portals,
// listed in the first leaf and then in the second.
void BspTree::AddPortalsOfPlane(const Geom::Plane3& plane)
{
    Array<Polygon3> fragments;
    Polygon3& base = fragments[fragments.Add(Polygon3())];
    MakeBaseWinding(plane, base);
    base.user0 = uint32_t(-1);
    SetBspSecondUserField(base, -1);
    ClipPortal(fragments, 0);
    for (Polygon3& fragment : fragments) {
        const int64_t second = BspSecondUserField(fragment);
        const int32_t first = BspFirstUserField(fragment);
        if (second < 0 || first < 0)
            continue;
        BspPortal portal;
        portal.leafA = int32_t(second);
        portal.leafB = first;
        portal.winding = std::move(fragment);
        for (const Vec3& p : portal.winding.points)
            portal.bounds.AddPoint(p);
        const int32_t index = portals.Add(std::move(portal));
        if (index < 0)
            return;
        leafs[int32_t(second)].portals.Add(index);
        leafs[first].portals.Add(index);
    }
}

// Each portal takes the first zone-portal polygon (PF_PORTAL without
// PF_HINT, in input order) in its plane or the negation that holds its
// centroid, or whose centroid it holds. Then its points are welded, so that
// portal corners agree across portals. Returns the portals marked.
int32_t BspTree::MarkZonePortals(std::span<const BspInputPoly> polys)
{
    Array<int32_t> zonePolys;
    for (int32_t i = 0; i < int32_t(polys.size()); ++i)
        if (IsBspZonePortalPolygon(polys[size_t(i)]))
            zonePolys.Add(i);
    // The build's processed copies may have swapped places; user0 is the input index.
    StableSort(zonePolys.items, zonePolys.count,
               [&](int32_t a, int32_t b) { return polys[size_t(a)].user0 < polys[size_t(b)].user0; });
    Array<Vec3> centroids;
    for (int32_t z : zonePolys)
        centroids.Add(polys[size_t(z)].Centroid());

    Geom::PointWelder stageWelder(kBspWeldCellSize, kBspWeldTolerance);
    int32_t assigned = 0;
    for (BspPortal& portal : portals) {
        const Polygon3& winding = portal.winding;
        const Vec3 centre = winding.Centroid();
        for (int32_t k = 0; k < zonePolys.count; ++k) {
            const Polygon3& zonePoly = polys[size_t(zonePolys[k])];
            if (zonePoly.plane != winding.plane && zonePoly.plane != -winding.plane)
                continue;
            if (!zonePoly.ContainsProjectedPoint(centre) && !winding.ContainsProjectedPoint(centroids[k]))
                continue;
            portal.zonePortal = int32_t(zonePoly.user0);
            portal.zoneFlags = BspInputFlags(zonePoly);
            ++assigned;
            break;
        }
        for (Vec3& p : portal.winding.points)
            stageWelder.Weld(p);
    }
    return assigned;
}

// A marked portal passes its mark to the unmarked portals of the same leaf
// in exactly its plane (pieces of one opening cut apart by the tree; their
// flags stay 0). Returns the portals marked.
int32_t BspTree::PropagateZonePortals()
{
    int32_t assigned = 0;
    for (const BspLeaf& leaf : leafs) {
        for (int32_t j = 0; j < leaf.portals.count; ++j) {
            const BspPortal& marked = portals[leaf.portals[j]];
            if (marked.zonePortal < 0)
                continue;
            for (int32_t k = 0; k < leaf.portals.count; ++k) {
                BspPortal& other = portals[leaf.portals[k]];
                if (k == j || other.zonePortal != -1 || other.winding.plane != marked.winding.plane)
                    continue;
                other.zonePortal = marked.zonePortal;
                ++assigned;
            }
        }
    }
    return assigned;
}
