// Macro regions: the connected walkable surfaces. Surfaces smaller than
// minRegionSurface are removed, so that the partition, the outlines and the
// triangles see only surfaces an agent can use.
#include "core/containers/Array.h"
#include "core/system/Log.h"
#include "engine/compiler/navmesh/NavMeshLabels.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

// Each live span's label replaced by its merged label; none without them.
void NavApplyMergedLabels(NavMeshBuilder& b, const Array<int32_t>& labels)
{
    if (labels.IsEmpty())
        return;
    for (NavSpan& s : b.spans)
        if ((s.flags & SPAN_FREE) == 0 && s.region >= 0)
            s.region = labels[s.region];
}

// Frees the spans of every region whose surface (voxelSize² per span, summed
// in float) lies below minRegionSurface; returns how many were freed.
// Without memory for the surfaces every region stays (logged).
int32_t NavRemoveSmallRegions(NavMeshBuilder& b, int32_t regionCount)
{
    Array<float> surfaces;
    if (!surfaces.Resize(regionCount, 0.0f)) {
        LogLine::Printf("error: no memory to measure %d macro-regions", regionCount);
        return 0;
    }
    const float cellArea = b.hull.voxelSize * b.hull.voxelSize;
    for (const NavSpan& s : b.spans)
        if ((s.flags & SPAN_FREE) == 0 && s.region >= 0)
            surfaces[s.region] += cellArea;
    int32_t removed = 0;
    for (int32_t i = 0; i < b.spans.count; ++i) {
        const NavSpan& s = b.spans[i];
        if ((s.flags & SPAN_FREE) == 0 && s.region >= 0 && b.hull.minRegionSurface > surfaces[s.region]) {
            b.FreeSpan(i);
            ++removed;
        }
    }
    return removed;
}

}  // namespace

void NavMeshBuilder::BuildMacroRegions()
{
    progress.Invoke(0.0f, 25.0f, String("macro regions + filtering"));
    // From here on every live span is walkable.
    CompressSpans();

    int32_t passes;
    {
        NavNeighbourTable neighbours;
        const int32_t labelCount = NavAssignInitialLabels(*this, neighbours);
        LogLine::Printf("%d initial regions found", labelCount);
        Array<int32_t> labels;
        passes = NavMergeTouchingLabels(*this, neighbours, labelCount, labels);
        NavApplyMergedLabels(*this, labels);
    }
    const int32_t regionCount = NavRenumberRegions(*this);
    LogLine::Printf("%d traversable macro-regions found; %d loops", regionCount, passes);

    LogLine::Printf("%d small-region spans removed", NavRemoveSmallRegions(*this, regionCount));
    CompressSpans();
    LogLine::Printf("%d final traversable macro-regions found", NavRenumberRegions(*this));
}
