// The per-worker state that the dynamic visibility's tile walks keep
// between frames.
#include "engine/render/MapRendererRecords.h"

int32_t PvsWorker::NextStamp()
{
    // Added as unsigned because signed overflow is undefined; the count runs through the negative
    // values back to 0.
    stamp = int32_t(uint32_t(stamp) + 1);
    if (stamp != 0)
        return stamp;
    // 0 marks an entry as unstamped, so after a wrap old stamps are cleared before numbers repeat.
    for (LeafState& leaf : leaves)
        leaf.stamp = 0;
    for (PortalFlow& portal : portals)
        portal.stamp = 0;
    polyStamps.Fill(0);
    stamp = 1;
    return stamp;
}

void PvsWorker::BeginFrame(int32_t leafCount)
{
    accumLeaves.Resize(leafCount);
    accumLeaves.ClearAll();
    walkSteps = 0;
    leaves.Resize(leafCount);
    for (LeafState& leaf : leaves) {
        leaf.accumBounds = ScreenBounds{};
        leaf.tileMask[0] = leaf.tileMask[1] = 0;
        leaf.boxTested = 0;
    }
    // Leaf stamps aren't reset above; a new number outdates them.
    NextStamp();
}
