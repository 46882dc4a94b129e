// The build of the node and leaf structure. Its orders decide every cut the
// CSG makes with the tree, so they are fixed:
//   - input planes are snapped in SortPolysByArea order (stable, largest
//     first) against `planes` in insertion order;
//   - a node's candidates are its polygons in BspSplitCandidateLess order
//     through QuickSortBy, the first candidatePlanes kept, then the new axis
//     planes of a large node; the first of equal costs wins;
//   - nodes are numbered in pre-order with the front side first: a node's
//     front child is created and completely split before its back child is
//     created. The split runs on an explicit stack (job workers have 1 MiB of
//     stack and a tree's depth is bounded only by its input), which gives the
//     same numbering as recursing front first.
#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/containers/TempArray.h"
#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "core/threads/Atomic.h"
#include "engine/compiler/BspOrders.h"
#include "engine/compiler/BspTree.h"
#include "geom/PlaneSide.h"
#include "geom/PolygonSide.h"

namespace {

using Geom::Plane3;
using Geom::Polygon3;
using Geom::Vec3;

constexpr float kBspInitialBestCost = 1e37f;
constexpr float kBspNearPlaneDot = 0.99f;   // near-duplicate planes: normals at least this parallel

bool IsBspPortalOrHint(const Polygon3& poly)
{
    return (BspInputFlags(poly) & PF_PORTAL_MASK) != 0;
}

// CountPlaneSides' rule for points: within the epsilon on the plane, below
// it behind, otherwise (NaN included) in front.
void AddBspPointSides(std::span<const Vec3> points, const Plane3& plane, BspPlaneSides& sides)
{
    for (const Vec3& p : points) {
        const float d = Geom::PlaneDistance(p, plane);
        if (std::fabs(d) <= kBspPlaneEpsilon)
            ++sides.onPlane;
        else if (d < 0.0f)
            ++sides.back;
        else
            ++sides.front;
    }
}

void AddBspPolygonSides(std::span<const Polygon3> polys, const Plane3& plane, BspPlaneSides& sides)
{
    for (const Polygon3& poly : polys) {
        switch (poly.ClassifyPlane(plane, kBspPlaneEpsilon)) {
        case Geom::SideOn: ++sides.onPlane; break;
        case Geom::SideFront: ++sides.front; break;
        case Geom::SideBack: ++sides.back; break;
        default: ++sides.spanning; break;
        }
    }
}

float BspSplitCost(const BspPlaneSides& sides, const BspBuildParams& params)
{
    return float(std::abs(sides.front - sides.back)) * params.balanceWeight +
           float(sides.spanning) * params.splitWeight - float(sides.onPlane) * params.onPlaneWeight;
}

// The point nearest the centre of the box of every polygon point and point:
// polygon points first, in order, then the points; a later one wins only
// when strictly nearer.
Vec3 BspPointNearestCentre(std::span<const Polygon3> polys, std::span<const Vec3> points)
{
    Geom::Box3 box;
    for (const Polygon3& poly : polys)
        for (const Vec3& p : poly.points)
            box.AddPoint(p);
    for (const Vec3& p : points)
        box.AddPoint(p);
    const Vec3 centre = box.Center();
    Vec3 nearest = centre;
    float nearestSq = 0.0f;
    bool found = false;
    auto consider = [&](const Vec3& p) {
        const float sq = (p - centre).LengthSq();
        if (!found || sq < nearestSq) {
            nearest = p;
            nearestSq = sq;
            found = true;
        }
    };
    for (const Polygon3& poly : polys)
        for (const Vec3& p : poly.points)
            consider(p);
    for (const Vec3& p : points)
        consider(p);
    return nearest;
}

// A plane or corner that is not finite places a polygon nowhere: its plane
// equals no plane, itself included, so no split would ever consume it.
bool IsFiniteBspInput(const Polygon3& poly)
{
    const Plane3& plane = poly.plane;
    if (!std::isfinite(plane.n.x) || !std::isfinite(plane.n.y) || !std::isfinite(plane.n.z) ||
        !std::isfinite(plane.d))
        return false;
    for (const Vec3& p : poly.points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            return false;
    return true;
}

template <typename T>
std::span<const T> BspSpanOf(const Array<T>& values)
{
    return {values.items, size_t(values.count)};
}

}  // namespace

// A child of a split node that is still to be made, with what goes into it.
struct BspTree::PendingChild {
    int32_t parent = -1;
    bool back = false;                      // the back child of parent, else the front child
    bool portalSplitter = false;            // parent's plane came from a PF_PORTAL_MASK polygon
    Array<Geom::Polygon3> polys;
    Array<Geom::Vec3> points;
};

BspPlaneSides BspTree::CountPlaneSides(std::span<const BspInputPoly> polys, std::span<const Geom::Vec3> points,
                                       const Geom::Plane3& plane)
{
    BspPlaneSides sides;
    AddBspPolygonSides(polys, plane, sides);
    AddBspPointSides(points, plane, sides);
    return sides;
}

bool BspTree::AddPlaneUnique(const Geom::Plane3& plane)
{
    if (planes.Contains(plane) || planes.Contains(-plane))
        return true;
    const Vec3 nearOrigin = plane.n * -plane.d / plane.n.LengthSq();
    for (const auto& entry : planes) {
        const Plane3& stored = entry.key;
        if (Geom::Dot(stored.n, plane.n) >= kBspNearPlaneDot &&
            std::fabs(Geom::PlaneDistance(nearOrigin, stored)) <= kBspPlaneEpsilon)
            return true;
    }
    planes.Add(plane);
    planes.Add(-plane);
    return false;
}

void BspTree::GatherSplitPlanes(std::span<const BspInputPoly> polys, std::span<const Geom::Vec3> points,
                                Array<BspSplitPlane>& out)
{
    out.Clear();
    const int32_t n = int32_t(polys.size());
    TempArray<BspSplitCandidate> keys;
    TempArray<int32_t> order;
    if (!keys.SetCount(n) || !order.SetCount(n))
        return;
    for (int32_t i = 0; i < n; ++i) {
        keys[i] = MakeBspSplitCandidate(polys[size_t(i)]);
        order[i] = i;
    }
    const int32_t flags = params.flags;
    QuickSortBy(order.items, 0, n - 1,
                [&](int32_t a, int32_t b) { return BspSplitCandidateLess(flags, keys[a], keys[b]); });
    // At least one candidate, or a node with polygons could not be split.
    const int32_t kept = n < params.candidatePlanes ? n : params.candidatePlanes > 1 ? params.candidatePlanes : 1;
    for (int32_t k = 0; k < kept; ++k) {
        const Polygon3& poly = polys[size_t(order[k])];
        out.Add(BspSplitPlane{poly.plane, true, IsBspPortalOrHint(poly)});
    }
    if (int64_t(n) + int64_t(points.size()) <= params.largeNodeThreshold)
        return;
    const Vec3 through = BspPointNearestCentre(polys, points);
    const Plane3 axisPlanes[3] = {Plane3(Vec3(1.0f, 0.0f, 0.0f), -through.x),
                                  Plane3(Vec3(0.0f, 1.0f, 0.0f), -through.y),
                                  Plane3(Vec3(0.0f, 0.0f, 1.0f), -through.z)};
    for (const Plane3& axis : axisPlanes)
        if (!AddPlaneUnique(axis))
            out.Add(BspSplitPlane{axis, false, false});
}

int32_t BspTree::ChooseSplitPlane(std::span<const BspInputPoly> polys, std::span<const Geom::Vec3> points,
                                  std::span<const BspSplitPlane> candidates) const
{
    int32_t best = -1;
    float bestCost = kBspInitialBestCost;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const BspSplitPlane& candidate = candidates[i];
        BspPlaneSides sides;
        AddBspPolygonSides(polys, candidate.plane, sides);
        // An axis plane must divide the polygons themselves; points alone
        // never justify it.
        if (!candidate.fromPolygon && !((sides.front > 0 && sides.back > 0) || sides.spanning > 0))
            continue;
        AddBspPointSides(points, candidate.plane, sides);
        const float cost = BspSplitCost(sides, params);
        if (cost < bestCost) {
            bestCost = cost;
            best = int32_t(i);
        }
    }
    return best;
}

void BspTree::Build(std::span<const BspInputPoly> input, std::span<const Geom::Vec3> points)
{
    AtomicExchange(reinterpret_cast<volatile uint32_t*>(&cancel), 0u);
    Reset();
    nodes.Add(BspNode());
    Array<Polygon3> polys;
    if (!polys.Resize(int32_t(input.size())))
        return;
    for (int32_t i = 0; i < polys.count; ++i)
        polys[i] = input[size_t(i)];
    SnapInputPlanes(polys);
    for (int32_t i = 0; i < polys.count; ++i)
        polys[i].user0 = uint32_t(i);
    WeldInput(polys);
    Array<Vec3> pointCopy;
    pointCopy.Append(points.data(), int32_t(points.size()));
    if (!(params.flags & BSP_FULL_BUILD)) {
        SplitNode(polys, pointCopy, 0);
        return;
    }
    Stopwatch watch;
    watch.Start();
    Array<Polygon3> splitCopy = polys;   // the split takes its polygons; portalizing needs them too
    SplitNode(splitCopy, pointCopy, 0);
    LogLine::Printf("BSP built in %d msec", int32_t(watch.Elapsed()));
    LogStats();
    LogLine::Printf("BSP input: %d polys", int32_t(input.size()));
    Portalize(BspSpanOf(polys));
}

void BspTree::SnapInputPlanes(Array<BspInputPoly>& polys)
{
    planes.Clear();
    Array<int32_t> order;
    SortPolysByArea(BspSpanOf(polys), order);
    for (int32_t index : order) {
        Polygon3& poly = polys[index];
        if (planes.Contains(poly.plane))
            continue;
        bool snapped = false;
        for (const auto& entry : planes) {
            if (Geom::Dot(entry.key.n, poly.plane.n) > 0.0f &&
                poly.ClassifyPlane(entry.key, kBspPlaneEpsilon) == Geom::SideOn) {
                poly.plane = entry.key;
                snapped = true;
                break;
            }
        }
        if (!snapped) {
            const Plane3 plane = poly.plane;
            planes.Add(plane);
            planes.Add(-plane);
        }
    }
}

void BspTree::WeldInput(Array<BspInputPoly>& polys)
{
    bounds.Clear();
    for (Polygon3& poly : polys) {
        if (!IsFiniteBspInput(poly)) {
            poly.points.Clear();
            continue;
        }
        poly.RemoveDegeneratePoints(kBspPlaneEpsilon);
        for (Vec3& p : poly.points) {
            welder.Weld(p);
            bounds.AddPoint(p);
        }
    }
    // The last copy takes the place of a dropped one, so the order changes.
    for (int32_t i = 0; i < polys.count;) {
        if (polys[i].points.count >= 3) {
            ++i;
            continue;
        }
        if (i != polys.count - 1)
            polys[i] = std::move(polys.Last());
        polys.RemoveAt(polys.count - 1);
    }
}

void BspTree::SplitNode(Array<BspInputPoly>& polys, Array<Geom::Vec3>& points, int32_t node)
{
    Array<PendingChild> pending;
    SplitOneNode(node, polys, points, pending);
    while (pending.count > 0) {
        PendingChild child = std::move(pending.Last());
        pending.RemoveAt(pending.count - 1);
        const int32_t index = MakeChild(child.parent, child.back, child.polys.count > 0, child.portalSplitter);
        if (index >= 0 && child.polys.count > 0)
            SplitOneNode(index, child.polys, child.points, pending);
    }
}

int32_t BspTree::MakeChild(int32_t parent, bool back, bool hasPolys, bool portalSplitter)
{
    // Behind a solid splitter with nothing left behind it lies solid space.
    if (back && !hasPolys && !portalSplitter)
        return -1;
    BspNode child;
    child.parent = parent;
    const int32_t index = nodes.Add(child);
    if (index < 0)
        return -1;
    (back ? nodes[parent].back : nodes[parent].front) = index;
    if (!hasPolys) {
        BspLeaf leaf;
        leaf.node = index;
        nodes[index].leaf = leafs.Add(std::move(leaf));
    }
    return index;
}

void BspTree::PartitionBySplitPlane(const Geom::Plane3& plane, Array<BspInputPoly>& polys,
                                    std::span<const Geom::Vec3> points, Array<BspInputPoly>& frontPolys,
                                    Array<BspInputPoly>& backPolys, Array<Geom::Vec3>& frontPoints,
                                    Array<Geom::Vec3>& backPoints)
{
    for (Polygon3& poly : polys) {
        if (poly.plane == plane || poly.plane == -plane)
            continue;  // lies in the splitting plane: consumed
        switch (poly.ClassifyPlane(plane, kBspPlaneEpsilon)) {
        case Geom::SideOn: break;
        case Geom::SideFront: frontPolys.Add(std::move(poly)); break;
        case Geom::SideBack: backPolys.Add(std::move(poly)); break;
        default: {
            ++splitCount;
            Polygon3 frontPiece = poly;
            frontPiece.ClipByPlane(-plane, &welder, kBspPlaneEpsilon);
            if (frontPiece.points.count > 2)
                frontPolys.Add(std::move(frontPiece));
            poly.ClipByPlane(plane, &welder, kBspPlaneEpsilon);
            if (poly.points.count > 2)
                backPolys.Add(std::move(poly));
            break;
        }
        }
    }
    polys.Clear();
    for (const Vec3& p : points) {
        const float d = Geom::PlaneDistance(p, plane);
        if (std::fabs(d) <= kBspPlaneEpsilon)
            continue;
        (d < 0.0f ? backPoints : frontPoints).Add(p);
    }
}

void BspTree::SplitOneNode(int32_t node, Array<BspInputPoly>& polys, Array<Geom::Vec3>& points,
                           Array<PendingChild>& pending)
{
    if (polys.count == 0)
        return;  // a root without polygons: the whole tree is solid
    Array<BspSplitPlane> candidates;
    GatherSplitPlanes(BspSpanOf(polys), BspSpanOf(points), candidates);
    const int32_t chosen = ChooseSplitPlane(BspSpanOf(polys), BspSpanOf(points), BspSpanOf(candidates));
    if (chosen < 0)
        return;  // no candidate: only when storage failed
    const BspSplitPlane split = candidates[chosen];
    const Plane3 plane = split.plane;

    PendingChild front, back;
    front.parent = back.parent = node;
    back.back = true;
    back.portalSplitter = split.portal;
    PartitionBySplitPlane(plane, polys, BspSpanOf(points), front.polys, back.polys, front.points, back.points);
    nodes[node].plane = plane;
    if (split.fromPolygon && !split.portal) {
        bool onlyPortals = true;
        for (const Polygon3& poly : back.polys)
            onlyPortals = onlyPortals && IsBspPortalOrHint(poly);
        if (onlyPortals)
            back.polys.Clear();
    }
    // The front child goes on top, so its whole subtree is made first.
    pending.Add(std::move(back));
    pending.Add(std::move(front));
}
