// PickRandomPoint: random points on a hull's mesh, drawn from one
// process-wide generator. Agents pick points from every job worker at once,
// so each call draws under a lock: its draws are one contiguous run of the
// single sequence, and the state is never advanced by two threads at once.
#include "core/containers/BitSet.h"
#include "core/system/Profiler.h"
#include "engine/resources/map/MapNavMesh.h"
#include "engine/runtime/NavRandomSource.h"
#include "engine/runtime/NavSystem.h"
#include "engine/runtime/NavTriangles.h"

namespace {

// The triangles reachable from start across edges to unblocked neighbours,
// each listed when first popped.
void NavFloodFill(const MapNavMesh& mesh, int32_t start, Array<int32_t>& reachable)
{
    BitSet visited;
    if (!visited.Resize(mesh.triangles.count))
        return;
    Array<int32_t> stack;
    stack.Add(start);
    while (!stack.IsEmpty()) {
        const int32_t triangle = stack.Last();
        stack.SetCount(stack.count - 1);
        if (visited.Test(triangle))
            continue;
        visited.Set(triangle);
        reachable.Add(triangle);
        for (int32_t neighbour : mesh.triangles[triangle].neighbours)
            if (neighbour >= 0 && !NavTriangles::IsBlocked(mesh, neighbour) && !visited.Test(neighbour))
                stack.Add(neighbour);
    }
}

// A weight in [0, 1] from the low 32 bits of one step.
float NavRandomWeight(Random& random)
{
    return float(uint32_t(random.Next64())) * 0x1p-32f;
}

}  // namespace

NavRandomSource& NavRandomSource::Global()
{
    static NavRandomSource source;
    return source;
}

Random& NavRandomSource::Locked()
{
    if (!ready_) {
        random_.Seed(0);                         // both words 0, then 64 steps
        ready_ = true;
    }
    return random_;
}

void NavRandomSource::Restart()
{
    SpinLockScope scope(lock);
    ready_ = false;
}

Random NavRandomSource::State()
{
    SpinLockScope scope(lock);
    return Locked();
}

Geom::Vec3 NavSystem::PickRandomPoint(int32_t hull, const Geom::Vec3& centre, float radius, bool reachableOnly) const
{
    ProfileScope scope("NavSystem::PickRandomPoint");
    const MapNavMesh* mesh = GetHull(hull);
    if (!mesh)
        return Geom::Vec3(0.0f, 0.0f, 0.0f);
    const float halfHeight = NavTriangles::HalfHeight(*mesh);
    const int32_t start = FindNearestTriangle(hull, centre - Geom::Vec3(0.0f, 0.0f, halfHeight));
    if (start < 0)
        return centre;
    Array<int32_t> reachable;
    if (reachableOnly) {
        NavFloodFill(*mesh, start, reachable);
        if (reachable.IsEmpty())
            return centre;
    }
    const int32_t choices = reachableOnly ? reachable.count : mesh->triangles.count;

    NavRandomSource& source = NavRandomSource::Global();
    SpinLockScope lock(source.lock);
    Random& random = source.Locked();
    RandomIntRange pick(random, 0, uint64_t(choices - 1));
    Geom::Vec3 point = centre;
    for (int32_t attempt = 0; attempt < kRandomPointTries; ++attempt) {
        const int32_t chosen = int32_t(pick.Next());
        const int32_t triangle = reachableOnly ? reachable[chosen] : chosen;
        if (reachableOnly && NavTriangles::IsBlocked(*mesh, triangle))
            continue;
        float a, b;
        do {
            a = NavRandomWeight(random);
            b = NavRandomWeight(random);
        } while (a + b > 1.0f);
        Geom::Vec3 c[3];
        NavTriangles::Corners(*mesh, triangle, c);
        point = NavTriangles::Raised(c[0] + (c[1] - c[0]) * a + (c[2] - c[0]) * b, halfHeight);
        if ((point - centre).LengthSq() <= radius * radius)
            break;
    }
    return point;
}
