// Visibility: each visportal's flow set narrowed to its final vis set, and
// each leaf's pvs from the vis sets of the visportals leaving it.
//
// The exact test follows passes: a source winding (the part of the
// visportal's own portal that can still see on), a pass winding (the last
// portal crossed, facing back) and the leafs that may still be seen. The
// planes that separate source and pass bound what lies beyond the pass; a
// next portal clipped by them, when something of it stays open, is seen,
// and narrows the source for the pass after it.
//
// The might-see set through a next visportal is narrowed by that
// visportal's vis when it is final, else by its flow. The clipping is no
// exact geometry (tolerances, the smallest area), so which of the two is
// taken can change a set; taking the vis of exactly the visportals earlier
// in the pass keeps the sets those of one worker however many run. A job
// waits for an earlier visportal still running: the jobs claim positions in
// order, so it runs on another worker and waits only on earlier ones.
// done is set by an atomic exchange after the last write to vis.
#include <utility>

#include "core/containers/StackArray.h"
#include "core/system/Log.h"
#include "core/system/Stopwatch.h"
#include "core/text/String.h"
#include "core/threads/Atomic.h"
#include "core/threads/JobSystem.h"
#include "core/threads/Thread.h"
#include "engine/compiler/BspTree.h"
#include "engine/compiler/BspVisGeometry.h"

using Geom::Plane3;
using Geom::Polygon3;

struct BspTree::VisPass {
    Polygon3 source;
    Polygon3 pass;              // facing back: the source side in front
    BitSet mightSee;
    int32_t leaf = -1;          // the leaf beyond pass
};

namespace {

// True when from holds a bit that into lacks.
bool HasBspBitsOutside(const BitSet& from, const BitSet& into)
{
    const Array<uint32_t>& a = from.Words();
    const Array<uint32_t>& b = into.Words();
    for (int32_t i = 0; i < a.count; ++i)
        if (a[i] & ~(i < b.count ? b[i] : 0u))
            return true;
    return false;
}

// A read tree may name no portal or leaf (-1) where a built one names one:
// such a visportal sees nothing and leads nowhere.
bool IsBspWholeVisportal(const BspTree& tree, int32_t v)
{
    if (v < 0 || v >= tree.visportals.count)
        return false;
    const BspVisPortal& visportal = tree.visportals[v];
    return visportal.portal >= 0 && visportal.fromLeaf >= 0 && visportal.toLeaf >= 0;
}

}  // namespace

void BspTree::ComputeVisibility(bool fullVis, bool sampled, bool allVisible)
{
    if (IsCancelled())
        return;
    if (!fullVis) {
        for (BspVisPortal& visportal : visportals) {
            if (allVisible) {
                visportal.vis.Resize(leafs.count);
                visportal.vis.SetRange(0, leafs.count);
            } else {
                visportal.vis = visportal.flow;
            }
        }
        BuildLeafPvs();
        return;
    }
    Stopwatch watch;
    watch.Start();
    if (sampled)
        BuildSamplePoints();
    for (BspVisPortal& visportal : visportals) {
        visportal.vis.Resize(leafs.count);
        visportal.vis.ClearAll();
        visportal.flow.Resize(leafs.count);   // none on a read tree that had no flow
        AtomicStore(&visportal.done, 0);
    }
    // A build that skipped the flow has no order of its own.
    const std::span<const int32_t> order = UsableVisOrder() ? BspSpan(visOrder) : std::span<const int32_t>();
    Array<int32_t> positions;
    positions.SetCount(visportals.count);
    for (int32_t i = 0; i < positions.count; ++i)
        positions[order.empty() ? i : order[size_t(i)]] = i;
    const std::span<const int32_t> placed = BspSpan(positions);
    JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda([this, order, placed, sampled](int32_t position, int32_t) {
                               VisibilityJob(position, order, placed, sampled);
                           }),
                           visportals.count, 1);
    BuildLeafPvs();
    int32_t sum = 0;
    for (const BspVisPortal& visportal : visportals)
        sum += CountBspSetBits(visportal.vis);
    LogLine::Printf("Visibility took %d msec", int32_t(watch.Elapsed()));
    LogLine::Printf("vis_sum=%d", sum);
}

// visOrder names every visportal once.
bool BspTree::UsableVisOrder() const
{
    if (visOrder.count != visportals.count)
        return false;
    BitSet seen;
    if (!seen.Resize(visportals.count))
        return false;
    for (int32_t v : visOrder) {
        if (v < 0 || v >= visportals.count || seen.Test(v))
            return false;
        seen.Set(v);
    }
    return true;
}

void BspTree::VisibilityJob(int32_t position, std::span<const int32_t> order, std::span<const int32_t> positions,
                            bool sampled)
{
    if (IsCancelled())
        return;
    progress.Invoke(String("Visibility"), float(position) * 100.0f / float(visportals.count), -1.0f);
    const int32_t visportal = order.empty() ? position : order[size_t(position)];
    if (!IsBspWholeVisportal(*this, visportal)) {
        AtomicExchange(&visportals[visportal].done, 1);
        return;
    }
    if (sampled)
        SampleVisportalVis(visportal);
    else
        ComputeVisportalVis(visportal, positions);
}

void BspTree::ComputeVisportalVis(int32_t index, std::span<const int32_t> positions)
{
    BspVisPortal& target = visportals[index];
    Polygon3 source = portals[target.portal].winding;
    if (target.side)
        source.Flip();   // the from-leaf in front
    Array<VisPass> stack;
    PushFirstVisPasses(target, source, stack);
    target.vis.Set(target.fromLeaf);
    target.vis.Set(target.toLeaf);
    while (stack.count > 0) {
        VisPass pass = std::move(stack.Last());
        stack.RemoveAt(stack.count - 1);
        target.vis.Set(pass.leaf);
        if (HasBspBitsOutside(pass.mightSee, target.vis))
            ProcessVisPass(target, index, positions, pass, stack);
    }
    AtomicExchange(&target.done, 1);
}

// A pass through each portal of the to-leaf that lies partly beyond the
// source and leads to a leaf of the flow other than the two of the source.
void BspTree::PushFirstVisPasses(const BspVisPortal& target, const Geom::Polygon3& source, Array<VisPass>& stack) const
{
    const Plane3 sourcePlane[1] = {source.plane};
    for (int32_t c : leafs[target.toLeaf].visportals) {
        if (!IsBspWholeVisportal(*this, c))
            continue;
        const BspVisPortal& next = visportals[c];
        if (next.toLeaf == target.fromLeaf || next.toLeaf == target.toLeaf || !target.flow.Test(next.toLeaf))
            continue;
        Polygon3 pass = portals[next.portal].winding;
        ClipPolygonByPlanes(pass, sourcePlane);
        if (pass.points.count <= 2)
            continue;
        if (next.side)
            pass.Flip();
        VisPass& made = stack[stack.Add(VisPass())];
        made.source = source;
        made.pass = std::move(pass);
        made.mightSee = target.flow;
        made.mightSee.And(next.flow);
        made.mightSee.Clear(target.fromLeaf);
        made.mightSee.Clear(target.toLeaf);
        made.leaf = next.toLeaf;
    }
}

// What a pass through visportal narrows the might-see set by (see the top).
const BitSet& BspTree::VisNarrowing(int32_t visportal, int32_t targetIndex, std::span<const int32_t> positions) const
{
    const BspVisPortal& next = visportals[visportal];
    if (positions.empty())
        return AtomicLoad(&next.done) == 1 ? next.vis : next.flow;
    if (positions[size_t(visportal)] > positions[size_t(targetIndex)])
        return next.flow;
    // Earlier in the pass: claimed, so running or done (a cancelled job
    // never finishes; the sets are dropped then).
    for (int32_t spins = 0; AtomicLoad(&next.done) != 1; ++spins) {
        if (IsCancelled())
            return next.flow;
        if (spins > 64)
            Thread::Sleep(0);
        else
            SpinPause();
    }
    return next.vis;
}

void BspTree::ProcessVisPass(BspVisPortal& target, int32_t targetIndex, std::span<const int32_t> positions,
                             VisPass& from, Array<VisPass>& stack) const
{
    StackArray<Plane3, 64> planes;
    AddSeparatingPlanes(from.source, from.pass, planes, true);
    planes.Add(from.source.plane);
    planes.Add(from.pass.plane);
    StackArray<Plane3, 64> narrowing;
    for (int32_t m : leafs[from.leaf].visportals) {
        if (!IsBspWholeVisportal(*this, m))
            continue;
        const BspVisPortal& next = visportals[m];
        if (!from.mightSee.Test(next.toLeaf))
            continue;
        const BspPortal& portal = portals[next.portal];
        const int32_t boxSide = ClassifyBoxPlanes(portal.bounds, BspSpan(planes));
        if (boxSide == 1)
            continue;
        Polygon3 pass = portal.winding;
        if (next.side)
            pass.Flip();
        if (from.source.ClassifyPlane(pass.plane, kBspPlaneEpsilon) == Geom::SideBack)
            continue;
        if (boxSide == 2) {
            ClipPolygonByPlanes(pass, BspSpan(planes));
            if (pass.points.count < 3 || pass.Area() <= kBspMinWindingArea)
                continue;
        }
        target.vis.Set(next.toLeaf);

        // What of the source can still see through both passes.
        AddSeparatingPlanes(pass, from.pass, narrowing, true);
        narrowing.Add(-pass.plane);
        narrowing.Add(-from.pass.plane);
        Polygon3 source = from.source;
        ClipPolygonByPlanes(source, BspSpan(narrowing));
        if (source.points.count <= 2 || source.Area() <= kBspMinWindingArea)
            continue;
        VisPass& made = stack[stack.Add(VisPass())];
        made.source = std::move(source);
        made.pass = std::move(pass);
        made.mightSee = from.mightSee;
        made.mightSee.And(VisNarrowing(m, targetIndex, positions));
        made.mightSee.Clear(from.leaf);
        made.leaf = next.toLeaf;
    }
}

void BspTree::BuildLeafPvs()
{
    if (IsCancelled())
        return;
    for (BspLeaf& leaf : leafs) {
        leaf.samplePoints.Free();
        leaf.pvs.Resize(leafs.count);
        leaf.pvs.ClearAll();
    }
    for (const BspVisPortal& visportal : visportals)
        if (visportal.fromLeaf >= 0 && visportal.fromLeaf < leafs.count)
            leafs[visportal.fromLeaf].pvs.Or(visportal.vis);
    for (int32_t i = 0; i < leafs.count; ++i)
        leafs[i].pvs.Set(i);
}
