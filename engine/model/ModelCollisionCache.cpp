// The collision cache: per triangle its plane and the indices of its distinct
// corner positions, with the ownership bits that let a trace test every
// shared corner and edge once. Positions and edges are found with the
// lightmap baker's welding tables, which compare as the collision positions
// must (exact, -0 equal to +0) and keep first-use order. A vertex shared by
// several triangles is welded once: its position index is kept per vertex.
#include "engine/lightmap/LightmapWeldTable.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "engine/editor/PolyFlags.h"
#include "engine/model/ModelFile.h"

namespace {

// Portals and hints are no surfaces; triangles that do not collide have none.
constexpr uint64_t kCollisionExcluded = PF_NO_COLLIDE | PF_PORTAL | PF_HINT;

}  // namespace

void ModelFile::RebuildCollisionCache()
{
    collisionTriangles.Clear();
    collisionPositions.Clear();
    if (collisionTree.elementIds.IsEmpty())
        return;
    ProfileScope profile("RebuildCollisionCache");
    if (!collisionTriangles.SetCount(triangles.count)) {
        LogLine::Printf("error: out of memory building the collision cache of model %s", name.CStr());
        return;
    }
    LightmapVec3Table positionTable;
    LightmapEdgeChains edgeChains;
    Array<LightmapEdge> usedEdges;
    // Per vertex its position's index once welded, -1 before; a vertex
    // whose weld the table did not keep (a NaN, a full table) is welded
    // again at each use, as its position would be.
    Array<int32_t> vertexPositions;
    if (!vertexPositions.Resize(vertices.count, -1)) {
        LogLine::Printf("error: out of memory building the collision cache of model %s", name.CStr());
        collisionTriangles.Clear();
        return;
    }
    // A closed mesh has about half as many positions as triangles and one
    // and a half times as many edges.
    positionTable.Reserve(triangles.count);
    collisionPositions.Reserve(triangles.count);
    edgeChains.Reserve(triangles.count, 2 * triangles.count);
    usedEdges.Reserve(2 * triangles.count);
    for (int32_t t = 0; t < triangles.count; ++t) {
        const ModelTriangle& triangle = triangles[t];
        ModelCollisionTriangle& out = collisionTriangles[t];
        out.flags = triangle.material < uint32_t(materials.count) ? materials[int32_t(triangle.material)].flags : 0;
        out.ownership = 0;
        if (out.flags & kCollisionExcluded) {
            out.corners[0] = out.corners[1] = out.corners[2] = -1;
            out.plane = Geom::Plane3(Geom::Vec3(0.0f, 0.0f, 0.0f), 0.0f);
            continue;
        }
        // Positions are numbered in order of first use, so a corner is the
        // first user of its position when the index is new to this triangle.
        const int32_t firstNew = collisionPositions.count;
        Geom::Vec3 p[3];
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t vertex = int32_t(triangle.vertices[i]);
            const float* v = vertices[vertex].position;
            p[i] = Geom::Vec3(v[0], v[1], v[2]);
            int32_t& welded = vertexPositions[vertex];
            if (welded >= 0) {
                out.corners[i] = welded;
                continue;
            }
            const int32_t valuesBefore = collisionPositions.count, keptBefore = positionTable.Count();
            out.corners[i] = WeldLightmapValue(positionTable, collisionPositions, p[i]);
            if (out.corners[i] >= 0 && (out.corners[i] < valuesBefore || positionTable.Count() > keptBefore))
                welded = out.corners[i];
        }
        for (int32_t i = 0; i < 3; ++i) {
            const bool repeated =
                (i > 0 && out.corners[0] == out.corners[i]) || (i > 1 && out.corners[1] == out.corners[i]);
            if (out.corners[i] >= firstNew && !repeated)
                out.ownership |= kCollisionOwnsCorner0 << i;
        }
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t a = out.corners[i], b = out.corners[(i + 1) % 3];
            if (a < 0 || b < 0)
                continue;   // a position the table had no room for
            const int32_t edgesBefore = usedEdges.count;
            edgeChains.FindOrAdd(usedEdges, a < b ? a : b, a < b ? b : a, 0);
            if (usedEdges.count > edgesBefore)
                out.ownership |= kCollisionOwnsEdge0 << i;
        }
        out.plane = CollisionTrianglePlane(p[0], p[1], p[2]);
    }
}
