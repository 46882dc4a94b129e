// RefinePath removes the corners a straight walk can skip; Raycast is the
// walk: the ray's xy projection followed across the mesh triangle by
// triangle, leaving each through the edge it exits by.
#include <cmath>

#include "core/system/Profiler.h"
#include "engine/resources/map/MapNavMesh.h"
#include "engine/runtime/NavSearchScratch.h"
#include "engine/runtime/NavSystem.h"
#include "engine/runtime/NavTriangles.h"

namespace {

// Exit parameters of an edge that the ray cannot leave by.
constexpr float kNavExitVisited = -3.0f;         // the neighbour was walked already
constexpr float kNavExitBehind = -2.0f;          // origin outside the edge, or heading inward
constexpr float kNavExitParallel = -4.0f;        // parallel, or crossing behind the origin
constexpr float kNavExitBeside = -1.0f;          // crossing the edge's line off the edge
constexpr float kNavEdgeTolerance = 0.0001f;     // along the edge, in edge lengths

// Points first .. end - 1 removed from both lists.
void NavRemovePathPoints(Array<Geom::Vec3>& points, Array<int32_t>& triangleIds, int32_t first, int32_t end)
{
    const int32_t removed = end - first;
    for (int32_t i = end; i < points.count; ++i) {
        points[i - removed] = points[i];
        triangleIds[i - removed] = triangleIds[i];
    }
    points.SetCount(points.count - removed);
    triangleIds.SetCount(triangleIds.count - removed);
}

struct NavEdgeExit {
    float parameter;                             // >= 0: where the ray leaves; else one of kNavExit*
    Geom::Vec2 normal;                           // unit outward normal (unnormalised for a zero-length edge)
};

NavEdgeExit NavExitThroughEdge(const Geom::Vec2& origin, const Geom::Vec2& direction, const Geom::Vec2& a,
                               const Geom::Vec2& b, bool neighbourVisited)
{
    const Geom::Vec2 edge = b - a;
    Geom::Vec2 normal(-edge.y, edge.x);
    normal.Normalize();
    if (neighbourVisited)
        return {kNavExitVisited, normal};
    if (origin == a || origin == b)
        return {0.0f, normal};
    const float outside = Geom::Dot(normal, origin - a);
    const float heading = Geom::Dot(normal, direction);
    if (outside > 0.0f || heading < 0.0f)
        return {kNavExitBehind, normal};
    const float t = heading == 0.0f ? Geom::NoHit : -outside / heading;
    if (t == Geom::NoHit || t < 0.0f)
        return {kNavExitParallel, normal};
    const float along = Geom::Dot(origin + direction * t - a, edge) / edge.LengthSq();
    if (along < -kNavEdgeTolerance || along > 1.0f + kNavEdgeTolerance)
        return {kNavExitBeside, normal};
    return {t, normal};
}

// A ray from a corner of a triangle: the corner index, or -1 when the
// origin is no corner.
int32_t NavCornerAt(const MapNavMesh& mesh, int32_t triangle, const Geom::Vec2& origin)
{
    for (int32_t k = 0; k < 3; ++k)
        if (mesh.vertices[mesh.triangles[triangle].vertices[k]].Xy() == origin)
            return k;
    return -1;
}

// Whether direction points into the triangle's angle at corner k (edges
// k - 1 and k meet there; their outward normals both face away from it).
bool NavPointsIntoCorner(const MapNavMesh& mesh, int32_t triangle, int32_t k, const Geom::Vec2& direction)
{
    const MapNavTriangle& t = mesh.triangles[triangle];
    const Geom::Vec2 corner = mesh.vertices[t.vertices[k]].Xy();
    const Geom::Vec2 next = mesh.vertices[t.vertices[(k + 1) % 3]].Xy();
    const Geom::Vec2 previous = mesh.vertices[t.vertices[(k + 2) % 3]].Xy();
    const Geom::Vec2 outgoing = next - corner, incoming = corner - previous;
    return Geom::Dot(Geom::Vec2(-outgoing.y, outgoing.x), direction) <= 0.0f &&
           Geom::Dot(Geom::Vec2(-incoming.y, incoming.x), direction) <= 0.0f;
}

constexpr int32_t kNavMaxFanSteps = 64;

// The triangles passed circling the corner's vertex from start, across the
// edge `firstEdge` (which holds the vertex) and on around, until one whose
// angle holds direction: the fan steps, or empty when a border, a blocked
// triangle or the fan's end comes first.
int32_t NavCircleCorner(const MapNavMesh& mesh, int32_t start, int32_t vertex, int32_t firstEdge,
                        const Geom::Vec2& direction, int32_t (&fan)[kNavMaxFanSteps])
{
    int32_t current = start, edge = firstEdge;
    for (int32_t steps = 0; steps < kNavMaxFanSteps; ++steps) {
        const int32_t next = mesh.triangles[current].neighbours[edge];
        if (next < 0 || next == start || NavTriangles::IsBlocked(mesh, next))
            return 0;
        fan[steps] = next;
        const MapNavTriangle& t = mesh.triangles[next];
        int32_t k = 0;
        while (k < 3 && t.vertices[k] != vertex)
            ++k;
        if (k == 3)
            return 0;
        if (NavPointsIntoCorner(mesh, next, k, direction))
            return steps + 1;
        // On around: the edge at the vertex that does not lead back.
        edge = t.neighbours[k] == current ? (k + 2) % 3 : k;
        current = next;
    }
    return 0;
}

// A ray that starts on a corner of its triangle and points outside it
// leaves through the corner into another triangle of the corner's fan. The
// walk then starts from the fan triangle the ray enters, reached by the
// shorter way around the vertex; the triangles passed count as walked.
int32_t NavEnterCornerFan(const MapNavMesh& mesh, NavSearchScratch& scratch, int32_t start, const Geom::Vec2& origin,
                          const Geom::Vec2& direction, int32_t targetTriangle, bool& reached)
{
    const int32_t k = NavCornerAt(mesh, start, origin);
    if (k < 0 || NavPointsIntoCorner(mesh, start, k, direction))
        return start;
    const int32_t vertex = mesh.triangles[start].vertices[k];
    int32_t forward[kNavMaxFanSteps], backward[kNavMaxFanSteps];
    const int32_t forwardSteps = NavCircleCorner(mesh, start, vertex, k, direction, forward);
    const int32_t backwardSteps = NavCircleCorner(mesh, start, vertex, (k + 2) % 3, direction, backward);
    const bool useForward = forwardSteps > 0 && (backwardSteps == 0 || forwardSteps <= backwardSteps);
    const int32_t steps = useForward ? forwardSteps : backwardSteps;
    if (steps == 0)
        return start;                            // the ray leaves the mesh at once
    scratch.Visit(start);
    const int32_t* fan = useForward ? forward : backward;
    for (int32_t i = 0; i < steps; ++i) {
        scratch.Visit(fan[i]);
        reached |= fan[i] == targetTriangle;
    }
    return fan[steps - 1];
}

}  // namespace

float NavSystem::Raycast(int32_t hull, int32_t startTriangle, const Geom::Ray3& ray, float maxFraction,
                         Geom::Vec3* wallNormal, int32_t targetTriangle) const
{
    if (wallNormal)
        *wallNormal = Geom::Vec3(0.0f, 0.0f, 0.0f);
    const Geom::Vec2 origin = ray.c.Xy();
    const Geom::Vec2 direction = ray.d.Xy();
    if (direction.x == 0.0f && direction.y == 0.0f)
        return 0.0f;
    const MapNavMesh* mesh = GetHull(hull);
    NavSearchScratch& scratch = NavSearchScratch::Current();
    if (!mesh || startTriangle < 0 || startTriangle >= mesh->triangles.count ||
        !scratch.BeginWalk(mesh->triangles.count))
        return 0.0f;

    float result = 0.0f;
    bool reached = startTriangle == targetTriangle;
    for (int32_t current = NavEnterCornerFan(*mesh, scratch, startTriangle, origin, direction, targetTriangle, reached);;) {
        scratch.Visit(current);
        reached |= current == targetTriangle;
        const MapNavTriangle& triangle = mesh->triangles[current];
        int32_t exitEdge = -1;
        NavEdgeExit exit{0.0f, Geom::Vec2(0.0f, 0.0f)};
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t neighbour = triangle.neighbours[k];
            const NavEdgeExit candidate = NavExitThroughEdge(
                origin, direction, mesh->vertices[triangle.vertices[k]].Xy(),
                mesh->vertices[triangle.vertices[(k + 1) % 3]].Xy(), neighbour >= 0 && scratch.Visited(neighbour));
            if (candidate.parameter < 0.0f)
                continue;
            // Equal parameters (a corner): the edge facing the ray more squarely.
            if (exitEdge < 0 || candidate.parameter > exit.parameter ||
                (candidate.parameter == exit.parameter &&
                 Geom::Dot(candidate.normal, direction) > Geom::Dot(exit.normal, direction))) {
                exitEdge = k;
                exit = candidate;
            }
        }
        if (exitEdge < 0) {
            if (wallNormal)
                *wallNormal = Geom::Vec3::FromVec2(-direction, 0.0f).Normalized();
            break;
        }
        if (exit.parameter > result)
            result = exit.parameter;
        if (result >= maxFraction) {
            result = Geom::NoHit;                // the whole ray lies on walkable mesh
            break;
        }
        const int32_t next = triangle.neighbours[exitEdge];
        if (next < 0 || NavTriangles::IsBlocked(*mesh, next)) {
            if (wallNormal)
                *wallNormal = Geom::Vec3::FromVec2(-exit.normal, 0.0f);
            break;
        }
        current = next;
    }
    if (targetTriangle >= 0 && !reached)
        return 0.0f;
    return result;
}

void NavSystem::RefinePath(int32_t hull, Array<Geom::Vec3>& points, Array<int32_t>& triangleIds) const
{
    ProfileScope scope("NavSystem::RefinePath");
    // Neighbour shortcuts: drop a corner when its two neighbours see each other.
    for (int32_t i = 2; i < points.count && triangleIds[i - 2] >= 0;) {
        const Geom::Ray3 ray(points[i - 2], points[i] - points[i - 2]);
        if (Raycast(hull, triangleIds[i - 2], ray, 1.0f, nullptr, triangleIds[i - 1]) >= 1.0f)
            NavRemovePathPoints(points, triangleIds, i - 1, i);
        else
            ++i;
    }
    // Long shortcuts: from each point, straight to the farthest one it sees.
    for (int32_t j = 1; j + 1 < points.count && triangleIds[j - 1] >= 0; ++j) {
        for (int32_t k = points.count - 1; k >= j + 1; --k) {
            const Geom::Ray3 ray(points[j - 1], points[k] - points[j - 1]);
            if (Raycast(hull, triangleIds[j - 1], ray, 1.0f, nullptr, triangleIds[k - 1]) >= 1.0f) {
                NavRemovePathPoints(points, triangleIds, j, k);
                break;
            }
        }
    }
}
