// Portal flow: for each visportal, the leafs reachable through chains of
// portals that each lie at least partly beyond the source portal, with the
// source at least partly on the near side of each: the leafs it might see.
// One job per visportal; each writes only its own flow and flowCount.
#include "core/containers/Sort.h"
#include "core/containers/StackArray.h"
#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "core/text/String.h"
#include "core/threads/JobSystem.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/BspVisGeometry.h"

using Geom::Plane3;

namespace {

// A leaf on the flow's path and its next outgoing visportal to try.
struct BspFlowStep {
    int32_t leaf;
    int32_t next;
};

}  // namespace

void BspTree::PortalFlow()
{
    Stopwatch watch;
    watch.Start();
    JobSystem::ParallelFor(JobSystem::IndexBody::FromMethod(this, &BspTree::PortalFlowJob), visportals.count, 1);
    SortVisPortalOrder(BspSpan(visportals), visOrder);
    int32_t sum = 0;
    for (const BspVisPortal& visportal : visportals)
        sum += visportal.flowCount;
    LogLine::Printf("portal flow took %d msec", int32_t(watch.Elapsed()));
    LogLine::Printf("portal flow vis sum: %d", sum);
}

void BspTree::PortalFlowJob(int32_t visportal, int32_t)
{
    if (IsCancelled())
        return;
    progress.Invoke(String("Portal flow"), float(visportal) * 100.0f / float(visportals.count), -1.0f);
    FlowVisportal(visportal);
}

bool BspTree::SortVisPortalOrder(std::span<const BspVisPortal> list, Array<int32_t>& order)
{
    const int32_t n = int32_t(list.size());
    if (!order.SetCount(n))
        return false;
    for (int32_t i = 0; i < n; ++i)
        order[i] = i;
    StableSort(order.items, n, [&](int32_t a, int32_t b) { return list[size_t(a)].flowCount < list[size_t(b)].flowCount; });
    return true;
}

void BspTree::FlowVisportal(int32_t index)
{
    BspVisPortal& target = visportals[index];
    target.flow.Resize(leafs.count);
    target.flow.ClearAll();
    BitSet visited;
    visited.Resize(leafs.count);
    const Geom::Polygon3& source = portals[target.portal].winding;
    Geom::Box3 sourceBox;
    for (const Geom::Vec3& p : source.points)
        sourceBox.AddPoint(p);
    // The from-leaf in front, the view going behind.
    const Plane3 sourcePlane = target.side ? -source.plane : source.plane;

    visited.Set(target.fromLeaf);
    target.flow.Set(target.toLeaf);
    target.flow.Set(target.fromLeaf);
    StackArray<BspFlowStep, 64> path;
    path.Add(BspFlowStep{target.toLeaf, 0});
    while (path.count > 0) {
        BspFlowStep& step = path.Last();
        visited.Set(step.leaf);
        const BspLeaf& leaf = leafs[step.leaf];
        if (step.next >= leaf.visportals.count) {
            path.SetCount(path.count - 1);
            continue;
        }
        const BspVisPortal& next = visportals[leaf.visportals[step.next++]];
        // The tests only decide: the cheapest goes first.
        if (visited.Test(next.toLeaf))
            continue;
        const BspPortal& portal = portals[next.portal];
        // next's portal must reach behind the source, and the source in
        // front of next's portal (the side next looks from).
        if (BoxPlaneMinDistance(portal.bounds, sourcePlane) > 0.0f)
            continue;
        const Geom::PlaneSide beyond = portal.winding.ClassifyPlane(sourcePlane, kBspPlaneEpsilon);
        if (beyond != Geom::SideBack && beyond != Geom::SideSpanning)
            continue;
        const Plane3 nextPlane = next.side ? -portal.winding.plane : portal.winding.plane;
        if (BoxPlaneMaxDistance(sourceBox, nextPlane) < 0.0f)
            continue;
        const Geom::PlaneSide near = source.ClassifyPlane(nextPlane, kBspPlaneEpsilon);
        if (near != Geom::SideFront && near != Geom::SideSpanning)
            continue;
        target.flow.Set(next.toLeaf);
        path.Add(BspFlowStep{next.toLeaf, 0});
    }
    target.flowCount = CountBspSetBits(target.flow);
}
