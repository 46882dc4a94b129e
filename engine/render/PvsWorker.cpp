// The screen rectangles of the dynamic visibility and the per-worker state
// that the tile walks keep between frames.
#include <algorithm>

#include "engine/render/MapRendererRecords.h"

void ScreenBounds::Intersect(const ScreenBounds& other)
{
    if (IsEmpty() || other.IsEmpty())
        return;
    x0 = std::max(x0, other.x0);
    y0 = std::max(y0, other.y0);
    x1 = std::min(x1, other.x1);
    y1 = std::min(y1, other.y1);
    if (x0 >= x1 || y0 >= y1)
        *this = ScreenBounds{};
}

bool ScreenBounds::Contains(const ScreenBounds& other) const
{
    return !other.IsEmpty() && x0 <= other.x0 && other.x1 <= x1 && y0 <= other.y0 && other.y1 <= y1;
}

void ScreenBounds::Union(const ScreenBounds& other)
{
    if (other.IsEmpty())
        return;
    if (IsEmpty()) {
        *this = other;
        return;
    }
    x0 = std::min(x0, other.x0);
    y0 = std::min(y0, other.y0);
    x1 = std::max(x1, other.x1);
    y1 = std::max(y1, other.y1);
}

int32_t PvsWorker::NextStamp()
{
    stamp = int32_t(uint32_t(stamp) + 1);
    if (stamp != 0)
        return stamp;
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
    leaves.Resize(leafCount);
    for (LeafState& leaf : leaves) {
        leaf.accumBounds = ScreenBounds{};
        leaf.tileMask[0] = leaf.tileMask[1] = 0;
    }
    NextStamp();
}
