/*
 * Finds or appends edges when the inline look-up cannot finish, and prepares and empties the edge
 * chains and the corner cache. An edge goes into its smaller position's chain while that has room,
 * otherwise into the overflow table. Either way it gets one entry in the edge list and one link at
 * the same index.
 */
#include "engine/lightmap/LightmapWeldTable.h"

bool LightmapEdgeChains::Reserve(int32_t positionCount, int32_t edgeCount)
{
    // Lengths first: the inline look-up trusts every position below the
    // heads' count to have its length.
    return (positionCount <= heads_.count ||
            (lengths_.Resize(positionCount, 0) && heads_.Resize(positionCount, -1))) &&
           next_.Reserve(edgeCount);
}

void LightmapEdgeChains::Clear()
{
    heads_.Clear();
    lengths_.Clear();
    next_.Clear();
    overflow_.Clear();
}

int32_t LightmapEdgeChains::FindOrAddSlow(Array<LightmapEdge>& edges, int32_t low, int32_t high, int32_t group)
{
    if (low >= heads_.count && !(lengths_.Resize(low + 1, 0) && heads_.Resize(low + 1, -1)))
        return -1;
    for (int32_t e = heads_[low]; e >= 0; e = next_[e])
        if (edges[e].high == high && edges[e].group == group)
            return e;
    // With eight edges already chained, a position's ninth goes to the overflow table; the chain
    // was searched first because its older edges stay there.
    if (lengths_[low] < kChainLength) {
        const int32_t index = Append(edges, low, high, group);
        if (index >= 0) {
            next_[index] = heads_[low];
            heads_[low] = index;
            ++lengths_[low];
        }
        return index;
    }
    const LightmapWeldTable<3>::Key key{{uint32_t(low), uint32_t(high), uint32_t(group)}};
    // Room first, so that the index the table stores is always appended.
    if (!HasRoomForOneMoreLightmapValue(edges) || !HasRoomForOneMoreLightmapValue(next_))
        return -1;
    const int32_t index = overflow_.FindOrAdd(LightmapWeldTable<3>::ProbeOf(key), edges.count, [&edges](int32_t stored) {
        const LightmapEdge& edge = edges[stored];
        return LightmapWeldTable<3>::Key{{uint32_t(edge.low), uint32_t(edge.high), uint32_t(edge.group)}};
    });
    // Getting the proposed index back means the edge is new. Its link stays -1, as no chain leads
    // to it.
    if (index == edges.count)
        Append(edges, low, high, group);
    return index;
}

// The new edge and its chain link (-1 until the caller chains it).
int32_t LightmapEdgeChains::Append(Array<LightmapEdge>& edges, int32_t low, int32_t high, int32_t group)
{
    if (next_.Add(-1) < 0)
        return -1;
    const int32_t index = edges.Add({low, high, group, {-1, -1}});
    // Undoes the link, so that links and edges keep matching indexes.
    if (index < 0)
        next_.RemoveAt(next_.count - 1);
    return index;
}

bool LightmapCornerCache::MakeSlots() { return corners_.Resize(kSlotCount, Corner{{}, {-1, -1, -1}}); }

void LightmapCornerCache::Clear()
{
    // Find rejects a slot whose first index is negative, so the stale words can stay.
    for (Corner& corner : corners_)
        corner.indexes[0] = -1;
}
