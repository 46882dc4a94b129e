// MapFile's run-time queries: the leaf of a point, the visible sets of the
// leafs and zones, and the map info of the meta heap.
#include "engine/resources/map/MapFile.h"

int32_t MapFile::FindLeaf(const Geom::Vec3& point) const
{
    if (bspNodes.IsEmpty())
        return -1;
    // Children have higher indices than their parents (checked at load), so
    // the descent ends.
    int32_t i = 0;
    for (;;) {
        const MapBspNode& node = bspNodes[i];
        if (node.leaf >= 0)
            return node.leaf;
        const Geom::Plane3& plane = planes[node.plane];
        const float distance = Geom::Dot(plane.n, point) + plane.d;
        i = distance < 0.0f ? node.back : node.front;   // a point on the plane goes to the front
        if (i < 0)
            return -1;
    }
}

PvsIterator MapFile::BeginPvs(int32_t offset, int32_t length) const
{
    PvsIterator pvs;
    pvs.data = pvsData.items;
    // Records of a loaded map name ranges inside pvsData; any other range is empty.
    if (offset < 0 || length < 0 || int64_t(offset) + length > pvsData.count)
        return pvs;
    pvs.position = offset;
    pvs.end = offset + length;
    return pvs;
}

void MapFile::FindMapInfo()
{
    mapInfo = FirstMapInfo();
}
