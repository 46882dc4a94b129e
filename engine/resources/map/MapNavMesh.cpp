/*
 * Stores and loads a navigation mesh, and derives from it the lookup data that route searches use.
 * Read takes in the stored fields first, then checks the indices, and only then builds the tree
 * and the per-triangle data, which index the arrays without checks of their own. MergeWriteCache
 * is separate from loading: it moves newly found routes into the cache that searches read.
 */
#include "engine/resources/map/MapNavMesh.h"

#include "core/io/Stream.h"
#include "engine/resources/map/MapListIo.h"

namespace {

bool NavIndexInRange(int32_t index, int32_t count)
{
    return index >= 0 && index < count;
}

// Accepts -1 as "none"; other negative values are out of range.
bool NavIndexOrNone(int32_t index, int32_t count)
{
    return index == -1 || NavIndexInRange(index, count);
}

}  // namespace

bool MapNavTriangle::Write(Stream& stream) const
{
    return stream.WriteValue(vertices[0]) && stream.WriteValue(vertices[1]) && stream.WriteValue(vertices[2]) &&
           stream.WriteValue(neighbours[0]) && stream.WriteValue(neighbours[1]) && stream.WriteValue(neighbours[2]) &&
           stream.WriteValue(flags) && stream.WriteValue(region);
}

bool MapNavRegion::Write(Stream& stream) const
{
    return stream.WriteValue(areaId) && stream.WriteValue(values[0]) && stream.WriteValue(values[1]) &&
           stream.WriteValue(values[2]);
}

bool MapNavTriangleRun::Write(Stream& stream) const
{
    return stream.WriteValue(firstTriangle) && stream.WriteValue(triangleCount) && stream.WriteValue(weight) &&
           stream.WriteValue(reserved);
}

bool MapNavMesh::Write(Stream& stream) const
{
    using namespace MapListIo;
    if (!stream.WriteValue(agentRadius) || !stream.WriteValue(agentHeight) || !gridBounds.Write(stream) ||
        !stream.WriteValue(tileSize) || !WriteRecords(stream, vertices) || !WriteRecords(stream, triangles) ||
        !WriteRecords(stream, regions) || !WriteRecords(stream, runs))
        return false;
    for (int32_t i = 0; i < kReservedWords; ++i)
        if (!stream.WriteValue(uint32_t(0)))
            return false;
    return true;
}

// A failure returns at once and leaves in place what was read up to then, so a mesh whose Read
// returned false must not be used.
bool MapNavMesh::Read(Stream& stream)
{
    using namespace MapListIo;
    if (!stream.ReadValue(agentRadius) || !stream.ReadValue(agentHeight) || !gridBounds.Read(stream) ||
        !stream.ReadValue(tileSize) || !ReadBlockList(stream, vertices) || !ReadBlockList(stream, triangles) ||
        !ReadBlockList(stream, regions) || !ReadBlockList(stream, runs))
        return false;
    for (int32_t i = 0; i < kReservedWords; ++i) {
        uint32_t word = 0;
        if (!stream.ReadValue(word) || word != 0)
            return false;
    }
    // The box tree and the route data index with what was just read.
    return IndicesInRange() && BuildTriangleTree() && BuildTriangleInfo();
}

// Must pass before BuildTriangleTree and BuildTriangleInfo run, as both use these indices
// directly.
bool MapNavMesh::IndicesInRange() const
{
    for (const MapNavTriangle& t : triangles) {
        for (int32_t k = 0; k < 3; ++k)
            if (!NavIndexInRange(t.vertices[k], vertices.count) || !NavIndexOrNone(t.neighbours[k], triangles.count))
                return false;
        if (!NavIndexOrNone(t.region, regions.count))
            return false;
    }
    // The end of a run is summed in 64 bits so that two large values cannot wrap past the test.
    // With 10 triangles, first 8 and count 2 pass, while first 8 and count 3 fail; an empty run at
    // 10 passes.
    for (const MapNavTriangleRun& run : runs)
        if (run.firstTriangle < 0 || run.triangleCount < 0 ||
            int64_t(run.firstTriangle) + run.triangleCount > triangles.count)
            return false;
    return true;
}

bool MapNavMesh::BuildTriangleTree()
{
    triangleTree.Clear();
    for (int32_t i = 0; i < triangles.count; ++i) {
        Geom::Box3 box;
        for (int32_t vertex : triangles[i].vertices)
            box.AddPoint(vertices[vertex]);
        // A triangle lying flat in an axis plane has a box of no thickness; the margin gives it
        // some.
        box.Inflate(kTriangleBoxMargin);
        triangleTree.Add(box, i);
    }
    triangleTree.Build(2);
    // The loop does not check each Add, so a payload count short of the triangle count is what
    // reports a failure.
    return triangleTree.payloads.count == triangles.count;
}

bool MapNavMesh::BuildTriangleInfo()
{
    if (!triangleInfo.Resize(triangles.count))
        return false;
    for (int32_t i = 0; i < triangles.count; ++i) {
        const MapNavTriangle& t = triangles[i];
        MapNavTriangleInfo& info = triangleInfo[i];
        info.centroid = (vertices[t.vertices[0]] + vertices[t.vertices[1]] + vertices[t.vertices[2]]) / 3.0f;
        for (int32_t k = 0; k < 3; ++k)
            info.neighbours[k] = t.neighbours[k];
        info.flags = t.flags;
    }
    // A second pass, because a neighbour may have a higher index: triangle 0 next to triangle 5
    // needs the centroid of 5, which the first pass has set by now.
    for (int32_t i = 0; i < triangles.count; ++i) {
        MapNavTriangleInfo& info = triangleInfo[i];
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t neighbour = info.neighbours[k];
            info.neighbourDistances[k] = neighbour < 0 ? kNoNeighbourDistance
                                                       : (triangleInfo[neighbour].centroid - info.centroid).Length();
        }
    }
    return true;
}

// Does not take writeCacheLock itself, so the caller has to keep searches out. An entry for which
// FindOrAdd gives nothing is skipped, and is gone once the write cache is cleared.
void MapNavMesh::MergeWriteCache()
{
    for (const auto& entry : writeCache) {
        auto route = routeCache.FindOrAdd(entry.key);
        // Only the value's low word is the runtime's.
        if (route)
            route.Value() = uint32_t(entry.value);
    }
    writeCache.Clear();
    // Tested after the merge, so the routes just added are dropped with the rest. Exactly 131072
    // entries are kept; one more empties the cache.
    if (routeCache.Count() > kMaxRouteCacheEntries)
        routeCache.Clear();
}
