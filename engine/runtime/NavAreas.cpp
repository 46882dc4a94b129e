// Switching areas (triangle runs) of the navigation meshes off and on.
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "engine/resources/map/MapNavMesh.h"
#include "engine/runtime/NavSystem.h"
#include "engine/runtime/NavTriangles.h"

namespace {

// A run read from a file was checked on load; one made in memory is checked here.
bool NavRunInRange(const MapNavMesh& mesh, const MapNavTriangleRun& run)
{
    return run.firstTriangle >= 0 && run.triangleCount >= 0 &&
           int64_t(run.firstTriangle) + run.triangleCount <= mesh.triangles.count &&
           int64_t(run.firstTriangle) + run.triangleCount <= mesh.triangleInfo.count;
}

void NavSetBlocked(int32_t& flags, bool blocked)
{
    flags = blocked ? flags | NavTriangles::kBlockedFlag : flags & ~NavTriangles::kBlockedFlag;
}

}  // namespace

void NavSystem::SetAreaEnabled(int32_t area, bool enabled)
{
    for (int32_t hull = 0; hull < HullCount(); ++hull) {
        MapNavMesh& mesh = *GetHull(hull);
        if (area < 0 || area >= mesh.runs.count)
            continue;
        const MapNavTriangleRun& run = mesh.runs[area];
        if (!NavRunInRange(mesh, run)) {
            LogLine::Printf("NavSystem::SetAreaEnabled: area %d of hull %d lies outside its %d triangles", area,
                            hull, mesh.triangles.count);
            continue;
        }
        for (int32_t t = run.firstTriangle; t < run.firstTriangle + run.triangleCount; ++t) {
            NavSetBlocked(mesh.triangles[t].flags, !enabled);
            NavSetBlocked(mesh.triangleInfo[t].flags, !enabled);
        }
        // Cached hops may cross the area: they go once no search runs.
        PostDeferredCall.Invoke(DeferredCall::FromLambda([this, hull] {
            if (MapNavMesh* target = GetHull(hull)) {
                target->routeCache.Clear();
                target->writeCache.Clear();
            }
        }));
    }
}
