// The map a NavSystem answers for, and the triangle under or nearest to a point.
#include <cmath>

#include "core/containers/StackArray.h"
#include "core/system/Profiler.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/NavSystem.h"
#include "engine/runtime/NavTriangles.h"

namespace {

// Resolves hull indices to the current map's meshes and finds the unblocked triangle for a point.
// The fast lookup considers just the triangles crossed by the vertical line through the point,
// inside a fixed column. The full lookup widens a box until it meets an unblocked triangle, ranks
// candidates by true distance, then lets the fast lookup's answer replace a similarly near one.
// Both return -1 when nothing is found or the hull does not exist.
constexpr int32_t kNavInlineCandidates = 64;

using NavCandidates = StackArray<int32_t, kNavInlineCandidates>;

// One growing axis is enough. Zero stays zero and infinity stays infinite when doubled, so neither
// counts as growth.
bool NavExtentsGrew(const Geom::Vec3& before, const Geom::Vec3& after)
{
    return std::fabs(after.x) > std::fabs(before.x) || std::fabs(after.y) > std::fabs(before.y) ||
           std::fabs(after.z) > std::fabs(before.z);
}

}  // namespace

void NavSystem::SetMap(MapFile* newMap)
{
    map = newMap;
}

// Without a map there are zero hulls, so GetHull gives null for every index and loops over the
// hulls do nothing.
int32_t NavSystem::HullCount() const
{
    return map ? map->navMeshes.count : 0;
}

MapNavMesh* NavSystem::GetHull(int32_t hull) const
{
    return hull >= 0 && hull < HullCount() ? &map->navMeshes[hull] : nullptr;
}

int32_t NavSystem::FindNearestTriangleFast(int32_t hull, const Geom::Vec3& point) const
{
    ProfileScope scope("NavSystem::FindNearestTriangleFast");
    const MapNavMesh* mesh = GetHull(hull);
    if (!mesh)
        return -1;
    const Geom::Vec3 halfColumn(kColumnHalfWidth, kColumnHalfWidth, kColumnHalfHeight);
    NavCandidates candidates;
    mesh->triangleTree.Query(Geom::Box3(point - halfColumn, point + halfColumn), candidates);
    const Geom::Ray3 up(point, Geom::Vec3(0.0f, 0.0f, 1.0f));
    int32_t best = -1;
    float bestDistanceSq = Geom::NoHit;
    for (int32_t triangle : candidates) {
        if (NavTriangles::IsBlocked(*mesh, triangle))
            continue;
        Geom::Vec3 c[3];
        NavTriangles::Corners(*mesh, triangle, c);
        // The box query also brings in triangles merely near the column, so the xy test drops
        // those not over or under the point.
        if (!PointInTriangle2D(c, point))
            continue;
        float u, v;
        const float t = up.IntersectTriangle(c[0], c[1], c[2], u, v, kVerticalHitTolerance);
        if (t == Geom::NoHit)
            continue;
        // Squaring removes the direction, so hits above and below the point would compete on equal
        // terms.
        const float distanceSq = (up.At(t) - point).LengthSq();
        if (distanceSq < bestDistanceSq) {
            bestDistanceSq = distanceSq;
            best = triangle;
        }
    }
    return best;
}

int32_t NavSystem::FindNearestTriangle(int32_t hull, const Geom::Vec3& point) const
{
    ProfileScope scope("NavSystem::FindNearestTriangle");
    const MapNavMesh* mesh = GetHull(hull);
    if (!mesh)
        return -1;
    const float halfHeight = NavTriangles::HalfHeight(*mesh);
    // Doubled before each try; a try with infinite extents covers the mesh.
    // A size that is not a number (a damaged file) never grows and never
    // stops differing from itself, so growth alone keeps the search going.
    Geom::Vec3 extents(mesh->agentRadius, mesh->agentRadius, halfHeight);
    int32_t best = -1;
    float bestDistance = Geom::NoHit;
    NavCandidates candidates;
    for (;;) {
        // With an agent radius of 16 the first box reaches 32 to each side, the next 64.
        const Geom::Vec3 doubled = extents * 2.0f;
        if (!NavExtentsGrew(extents, doubled))
            break;
        extents = doubled;
        mesh->triangleTree.Query(Geom::Box3(point - extents, point + extents), candidates);
        for (int32_t triangle : candidates) {
            if (NavTriangles::IsBlocked(*mesh, triangle))
                continue;
            Geom::Vec3 c[3];
            NavTriangles::Corners(*mesh, triangle, c);
            const float distance = PointTriangleDistance(point, c[0], c[1], c[2]);
            // The comparison is strict, so of equally near triangles the first one the query
            // returned stays.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = triangle;
            }
        }
        // Blocked triangles leave best at -1, so a box holding nothing else is widened again.
        if (best >= 0)
            break;
    }
    // The triangle right under the point wins when it is about as near.
    const int32_t under = FindNearestTriangleFast(hull, point);
    // With a half height of 36, a best distance of 5 and 30 for the triangle under the point, the
    // difference of 25 is within 36 and the one under the point is returned.
    if (under >= 0) {
        Geom::Vec3 c[3];
        NavTriangles::Corners(*mesh, under, c);
        if (std::fabs(PointTriangleDistance(point, c[0], c[1], c[2]) - bestDistance) <= halfHeight)
            return under;
    }
    return best;
}
