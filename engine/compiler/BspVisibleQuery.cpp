// The visible-polygon query: from the start leaf's stored visibility (or, in
// refine mode, its portals tested against the view), the leafs whose boxes
// the view reaches, narrowed by chains of zone portals, and their polygons.
// The frustum is widened first: its near and side planes pass through a point
// 0.1 behind the eye, so that portals and leafs at the eye are not lost.
#include <cmath>
#include <utility>

#include "core/containers/HashSet.h"
#include "core/containers/StackArray.h"
#include "core/system/Stopwatch.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/BspVisGeometry.h"
#include "geom/Frustum.h"
#include "geom/PolygonSide.h"

using Geom::Frustum;
using Geom::Plane3;
using Geom::Polygon3;
using Geom::Vec3;

namespace {

constexpr float kBspEyeOffset = 0.1f;          // the widened frustum's apex behind the eye
constexpr float kBspNearPortalDistance = 0.1f; // an eye this close to a portal sees all its vis
constexpr int32_t kBspFrustumClipPlanes = 6;   // planes 0 to 5: near, sides, far
constexpr int32_t kBspFrustumMovedPlanes = 5;  // planes 0 to 4 pass through the apex
// A zone walk whose passes keep finding open windings (slivers within the
// tolerance, around a loop of zones) stops here and masks nothing.
constexpr int32_t kBspZoneWalkLimit = 1 << 16;

using BspPlaneList = StackArray<Plane3, 16>;

struct BspQueryView {
    Frustum frustum;            // the widened copy
    int32_t planeCount;         // of frustum
    int32_t clipPlaneCount;     // planes 0 to 5 that exist
};

BspQueryView MakeBspQueryView(const Frustum& frustum, const Vec3& eye)
{
    BspQueryView view{frustum, frustum.planeCount, 0};
    view.planeCount = view.planeCount < 0 ? 0 : view.planeCount > 10 ? 10 : view.planeCount;
    view.clipPlaneCount = view.planeCount < kBspFrustumClipPlanes ? view.planeCount : kBspFrustumClipPlanes;
    if (view.planeCount == 0)
        return view;
    const Vec3 apex = eye + frustum.planes[0].n * kBspEyeOffset;
    for (int32_t i = 0; i < view.planeCount && i < kBspFrustumMovedPlanes; ++i)
        view.frustum.planes[i].d = -Geom::Dot(view.frustum.planes[i].n, apex);
    view.frustum.bounds.AddPoint(apex);
    return view;
}

std::span<const Plane3> BspViewPlanes(const BspQueryView& view)
{
    return {view.frustum.planes, size_t(view.planeCount)};
}

std::span<const Plane3> BspViewClipPlanes(const BspQueryView& view)
{
    return {view.frustum.planes, size_t(view.clipPlaneCount)};
}

// The planes through the eye and each edge of winding, negated when the eye
// sees it from behind: the view through the winding lies behind them all.
void AddBspEyeEdgePlanes(const Vec3& eye, const Polygon3& winding, bool fromBehind, Array<Plane3>& planes)
{
    const int32_t n = winding.points.count;
    for (int32_t k = 0; k < n; ++k) {
        const Plane3 plane = EyeEdgePlane(eye, winding.points[k], winding.points[k + 1 < n ? k + 1 : 0]);
        planes.Add(fromBehind ? -plane : plane);
    }
}

// For every plane some corner of the leaf's volume lies strictly behind it.
bool BspVolumeMayBeInside(const BspLeaf& leaf, std::span<const Plane3> planes)
{
    if (leaf.volumeVerts.count == 0)
        return false;
    for (const Plane3& plane : planes) {
        bool behind = false;
        for (const Vec3& v : leaf.volumeVerts)
            behind = behind || Geom::PlaneDistance(v, plane) < 0.0f;
        if (!behind)
            return false;
    }
    return true;
}

bool BspBoxInsideAllPlanes(const Geom::Box3& box, std::span<const Plane3> planes)
{
    for (const Plane3& plane : planes)
        if (BoxPlaneMaxDistance(box, plane) >= 0.0f)
            return false;
    return true;
}

bool TestBspBit(const BitSet& set, int32_t i)
{
    return i >= 0 && i < set.BitCount() && set.Test(i);
}

// A read tree may name no visportal (-1) where a built one names one.
const BspVisPortal* BspQueryVisportal(const BspTree& tree, int32_t v)
{
    return v >= 0 && v < tree.visportals.count ? &tree.visportals[v] : nullptr;
}

// Refine mode's start: the start leaf, and the leafs seen through each of
// its portals that the view reaches (all of a portal's vis when the eye is
// at the portal).
void GatherBspRefinedLeafs(const BspTree& tree, const BspQueryView& view, const Vec3& eye, int32_t start,
                           BitSet& candidates)
{
    candidates.Set(start);
    for (int32_t w : tree.leafs[start].visportals) {
        const BspVisPortal* leaving = BspQueryVisportal(tree, w);
        if (!leaving || leaving->portal < 0 || leaving->portal >= tree.portals.count)
            continue;
        const BspVisPortal& visportal = *leaving;
        const BspPortal& portal = tree.portals[visportal.portal];
        if (std::fabs(Geom::PlaneDistance(eye, portal.winding.plane)) <= kBspNearPortalDistance) {
            candidates.Or(visportal.vis);
            continue;
        }
        if (view.frustum.bounds.IsEmpty() || !BoxesOverlap(portal.bounds, view.frustum.bounds) ||
            BoxInFrontOfAnyPlane(portal.bounds, BspViewPlanes(view)))
            continue;
        Polygon3 opening = portal.winding;
        BspPlaneList through;
        bool open = true;
        for (const Plane3& plane : BspViewClipPlanes(view)) {
            opening.ClipByPlane(plane, nullptr, kBspPlaneEpsilon);
            through.Add(plane);
            if (opening.points.count < 3) {
                open = false;
                break;
            }
        }
        if (!open)
            continue;
        through.Add(visportal.side ? -portal.winding.plane : portal.winding.plane);
        AddBspEyeEdgePlanes(eye, opening, visportal.side != 0, through);
        for (int32_t leaf = visportal.vis.FindNext(0); leaf >= 0 && leaf < tree.leafs.count;
             leaf = visportal.vis.FindNext(leaf + 1))
            if (!BoxInFrontOfAnyPlane(tree.leafs[leaf].bounds, BspSpan(through)))
                candidates.Set(leaf);
    }
}

void CullBspLeafsByView(const BspTree& tree, const BspQueryView& view, bool refine, BitSet& candidates)
{
    const Geom::Box3& viewBounds = view.frustum.bounds;
    for (int32_t w = candidates.FindNext(0); w >= 0; w = candidates.FindNext(w + 1)) {
        const BspLeaf& leaf = tree.leafs[w];
        bool keep = !viewBounds.IsEmpty() && !leaf.bounds.IsEmpty() && BoxesOverlap(leaf.bounds, viewBounds) &&
                    !BoxInFrontOfAnyPlane(leaf.bounds, BspViewPlanes(view));
        // A box across a side of the view may hold the view only outside its volume.
        if (keep && refine && !BspBoxInsideAllPlanes(leaf.bounds, BspViewPlanes(view)))
            keep = BspVolumeMayBeInside(leaf, BspViewPlanes(view));
        if (!keep)
            candidates.Clear(w);
    }
}

// The leafs reached from start through visportals into candidates.
void KeepBspConnectedLeafs(const BspTree& tree, int32_t start, BitSet& candidates)
{
    BitSet reached;
    reached.Resize(tree.leafs.count);
    reached.Set(start);
    StackArray<int32_t, 64> open;
    open.Add(start);
    while (open.count > 0) {
        const int32_t leaf = open.Last();
        open.SetCount(open.count - 1);
        for (int32_t v : tree.leafs[leaf].visportals) {
            const BspVisPortal* leaving = BspQueryVisportal(tree, v);
            const int32_t to = leaving ? leaving->toLeaf : -1;
            if (TestBspBit(candidates, to) && !reached.Test(to)) {
                reached.Set(to);
                open.Add(to);
            }
        }
    }
    candidates = std::move(reached);
}

// A zone the view has reached and the winding it came through (none for the
// start zone).
struct BspZoneWalkEntry {
    Polygon3 winding;
    int32_t zone;
};

bool BspZoneMaskApplies(const BspTree& tree, int32_t start)
{
    const int32_t zone = tree.leafs[start].zone;
    return tree.zones.count > 0 && zone >= 0 && zone < tree.zones.count && tree.zones[zone].zonePortals.count > 0;
}

// Keeps the start leaf and the leafs of each zone that the view reaches
// through chains of zone portals, each portal clipped to the view through
// the one before. The walk stops once it has reached every candidate: more
// could not change what stays.
void MaskBspLeafsByZones(const BspTree& tree, const BspQueryView& view, const Vec3& eye, int32_t start,
                         BitSet& candidates)
{
    BitSet reached;
    reached.Resize(tree.leafs.count);
    reached.Set(start);
    int32_t unreached = CountBspSetBits(candidates) - 1;
    Array<BspZoneWalkEntry> walk;
    walk.Add(BspZoneWalkEntry{Polygon3(), tree.leafs[start].zone});
    BspPlaneList planes;
    for (int32_t steps = 0; walk.count > 0; ++steps) {
        if (steps == kBspZoneWalkLimit || unreached == 0)
            return;
        BspZoneWalkEntry entry = std::move(walk.Last());
        walk.RemoveAt(walk.count - 1);
        if (entry.zone < 0 || entry.zone >= tree.zones.count)
            continue;
        const bool throughWinding = entry.winding.points.count >= 3;
        planes.Clear();
        if (throughWinding) {
            AddBspEyeEdgePlanes(eye, entry.winding, false, planes);
            planes.Add(entry.winding.plane);
        } else {
            planes.Append(view.frustum.planes, view.clipPlaneCount);
        }
        const BspZone& zone = tree.zones[entry.zone];
        for (int32_t leaf = candidates.FindNext(0); leaf >= 0; leaf = candidates.FindNext(leaf + 1)) {
            if (reached.Test(leaf) || !TestBspBit(zone.leafs, leaf) ||
                BoxInFrontOfAnyPlane(tree.leafs[leaf].bounds, BspSpan(planes)))
                continue;
            reached.Set(leaf);
            --unreached;
        }
        for (int32_t z : zone.zonePortals) {
            if (z < 0 || z >= tree.zonePortals.count)
                continue;
            const BspZonePortal& zonePortal = tree.zonePortals[z];
            if (zonePortal.portal < 0 || zonePortal.portal >= tree.portals.count)
                continue;
            const BspPortal& portal = tree.portals[zonePortal.portal];
            if (BoxInFrontOfAnyPlane(portal.bounds, BspSpan(planes)))
                continue;
            Polygon3 next = portal.winding;
            if (zonePortal.reversed)
                next.Flip();
            if (next.plane == -entry.winding.plane)
                continue;   // the way back
            if (throughWinding) {
                const Geom::PlaneSide side = entry.winding.ClassifyPlane(next.plane, kBspPlaneEpsilon);
                if (side != Geom::SideFront && side != Geom::SideSpanning)
                    continue;
            }
            for (const Plane3& plane : planes) {
                next.ClipByPlane(plane, nullptr, kBspPlaneEpsilon);
                if (next.points.count < 3)
                    break;
            }
            if (next.points.count >= 3)
                walk.Add(BspZoneWalkEntry{std::move(next), zonePortal.otherZone});
        }
    }
    candidates.And(reached);
}

// The polygons of the leafs not in front of the caller's near plane, each
// once, in first appearance over ascending leafs.
int32_t CollectBspVisiblePolys(const BspTree& tree, const Frustum& frustum, const BitSet& candidates,
                               Array<int32_t>& result)
{
    auto visible = [&](int32_t w) {
        return frustum.planeCount <= 0 || BoxPlaneMinDistance(tree.leafs[w].bounds, frustum.planes[0]) <= 0.0f;
    };
    // The set spans the indices the leafs use, at most polyCount. Numbers
    // past it (the BSP driver numbers world polygons after the world-box
    // faces it leaves out; a read tree may hold any) are few: a hash set
    // keeps those.
    int32_t span = 0;
    for (int32_t w = candidates.FindNext(0); w >= 0 && w < tree.leafs.count; w = candidates.FindNext(w + 1))
        for (int32_t p : tree.leafs[w].polys)
            span = p >= span && uint32_t(p) < tree.polyCount ? p + 1 : span;
    BitSet listed;
    listed.Resize(span);
    HashSet<int32_t> listedPast;
    auto firstTime = [&](int32_t p) {
        if (p < listed.BitCount()) {
            const bool first = !listed.Test(p);
            listed.Set(p);
            return first;
        }
        return !listedPast.Contains(p) && listedPast.Add(p) >= 0;
    };
    int32_t visibleLeafs = 0;
    for (int32_t w = candidates.FindNext(0); w >= 0 && w < tree.leafs.count; w = candidates.FindNext(w + 1)) {
        if (!visible(w))
            continue;
        ++visibleLeafs;
        for (int32_t p : tree.leafs[w].polys)
            if (p >= 0 && firstTime(p))
                result.Add(p);
    }
    return visibleLeafs;
}

}  // namespace

Array<int32_t>& BspTree::QueryVisiblePolys(Array<int32_t>& result, bool refine, const Geom::Vec3& eye,
                                           const Geom::Frustum& frustum, int32_t startLeaf, int32_t* visibleLeafCount,
                                           int64_t* elapsedUs) const
{
    result.Clear();
    if (visibleLeafCount)
        *visibleLeafCount = 0;
    if (elapsedUs)
        *elapsedUs = 0;
    PreciseStopwatch watch;
    watch.Start();
    if (startLeaf < 0 || startLeaf >= leafs.count)
        return result;

    const BspQueryView view = MakeBspQueryView(frustum, eye);
    BitSet candidates;
    if (refine) {
        candidates.Resize(leafs.count);
        GatherBspRefinedLeafs(*this, view, eye, startLeaf, candidates);
    } else {
        candidates = leafs[startLeaf].pvs;
        candidates.Resize(leafs.count);
    }
    CullBspLeafsByView(*this, view, refine, candidates);
    candidates.Set(startLeaf);
    if (refine)
        KeepBspConnectedLeafs(*this, startLeaf, candidates);
    if (BspZoneMaskApplies(*this, startLeaf))
        MaskBspLeafsByZones(*this, view, eye, startLeaf, candidates);
    const int32_t visibleLeafs = CollectBspVisiblePolys(*this, frustum, candidates, result);
    if (visibleLeafCount)
        *visibleLeafCount = visibleLeafs;
    if (elapsedUs)
        *elapsedUs = int64_t(watch.Elapsed());
    return result;
}
