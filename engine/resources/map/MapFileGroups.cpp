// What a load derives from the groups: the per-group index ranges and vertex
// buffer ranges, the poly and triangle tables, and the check of the world's
// triangle normals. Every index used here was checked when it was read.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/system/Log.h"
#include "engine/resources/map/MapFile.h"

namespace {

// The last buffer j whose first packed vertex starts[j] is at or before vertex.
int32_t MapBufferHolding(const Array<int64_t>& starts, int64_t vertex)
{
    int32_t lo = 0, hi = starts.count - 1;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo + 1) / 2;
        if (starts[mid] <= vertex)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

}  // namespace

bool MapFile::BuildGroupRanges()
{
    // starts[i]: the first packed vertex of buffer i; one more entry, total + 1.
    Array<int64_t> starts;
    if (!starts.SetCount(vertexBufferSizes.count + 1))
        return false;
    int64_t total = 0;
    for (int32_t i = 0; i < vertexBufferSizes.count; ++i) {
        starts[i] = total;
        total += vertexBufferSizes[i];
    }
    starts.Last() = total + 1;

    for (int32_t g = 0; g < groups.count; ++g) {
        MapGroup& group = groups[g];
        group.ResetDerived();
        for (int32_t p = group.firstPoly; p < group.firstPoly + group.polyCount; ++p) {
            const MapPoly& poly = polys[p];
            group.planeRange.Extend(poly.planeIndex);
            for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t) {
                for (int32_t packed : triangles[t].vertices) {
                    const MapPackedVertex& vertex = packedVertices[packed];
                    group.packedRange.Extend(packed);
                    group.positionRange.Extend(vertex.position);
                    group.normalRange.Extend(vertex.normal);
                    group.tangentRange.Extend(vertex.tangent);
                }
            }
        }
        if (!group.packedRange.IsEmpty())
            LogLine::Printf("brush %d ranges: pvert %d, %d vert %d, %d norm %d, %d tang %d, %d", g,
                            group.packedRange.first, group.packedRange.count, group.positionRange.first,
                            group.positionRange.count, group.normalRange.first, group.normalRange.count,
                            group.tangentRange.first, group.tangentRange.count);
        // The world is drawn from the whole buffers; brush groups move and draw their own part.
        if (g == 0)
            continue;
        const MapIndexRange& packed = group.packedRange;
        int64_t vertex = packed.first;
        const int64_t end = int64_t(packed.first) + packed.count;
        // Size-0 buffers can close the table: the walk ends with it. An
        // exported group starts at a buffer boundary and fills its buffers;
        // a range of any other file still ends with its buffer and its group.
        for (int32_t j = MapBufferHolding(starts, vertex); vertex < end && j < vertexBufferSizes.count; ++j) {
            const int64_t bufferEnd = starts[j] + vertexBufferSizes[j];
            const int32_t count = int32_t(std::min(end, bufferEnd) - vertex);
            if (group.bufferRanges.Add(MapBufferRange{j, int32_t(vertex), count}) < 0)
                return false;
            vertex += count;
        }
        if (!group.planes.SetCount(group.planeRange.count))
            return false;
        if (group.planeRange.count > 0)
            std::memcpy(group.planes.items, planes.items + group.planeRange.first,
                        sizeof(Geom::Plane3) * size_t(group.planeRange.count));
    }
    return true;
}

bool MapFile::BuildPolyTables()
{
    if (!polyGroup.SetCount(polys.count) || !triPoly.SetCount(triangles.count))
        return false;
    polyGroup.Fill(-1);
    triPoly.Fill(-1);
    for (int32_t g = 0; g < groups.count; ++g) {
        for (int32_t p = groups[g].firstPoly; p < groups[g].firstPoly + groups[g].polyCount; ++p) {
            polyGroup[p] = g;
            for (int32_t t = polys[p].firstTriangle; t < polys[p].firstTriangle + polys[p].numTriangles; ++t)
                triPoly[t] = p;
        }
    }
    return true;
}

void MapFile::CheckTriangleNormals() const
{
    const int64_t worldEnd = groups.count > 0 ? int64_t(groups[0].firstPoly) + groups[0].polyCount : 0;
    for (int32_t t = 0; t < triangles.count; ++t) {
        const MapTriangle& triangle = triangles[t];
        if (triangle.poly >= worldEnd || triangle.normal < 0)
            continue;
        const Geom::Vec3& p0 = positions[packedVertices[triangle.vertices[0]].position];
        const Geom::Vec3& p1 = positions[packedVertices[triangle.vertices[1]].position];
        const Geom::Vec3& p2 = positions[packedVertices[triangle.vertices[2]].position];
        Geom::Vec3 n = Geom::Cross(p2 - p0, p1 - p0);
        const float length = n.Length();
        if (length != 0.0f)
            n = n / length;
        const Geom::Vec3& stored = normals[triangle.normal];
        if (std::fabs(Geom::Dot(n, stored)) < 0.9f)
            LogLine::Printf("BAD_TRI_NORMAL found!!! [idx=%d, trinormidx=%d] [export bug?!] pln=[%g %g %g] trin=[%g %g %g]",
                            t, triangle.normal, double(n.x), double(n.y), double(n.z), double(stored.x),
                            double(stored.y), double(stored.z));
    }
}
