// r_navmesh: one navigation mesh of the loaded map as world debug
// primitives, the triangle nearest to the eye highlighted, blocked triangles
// left unfilled, and the links between neighbours' centroids.
#include "app/render/RenderTypes.h"
#include "core/system/CVarTable.h"
#include "engine/render/Renderer.h"
#include "engine/resources/map/MapFile.h"
#include "engine/runtime/NavSystem.h"
#include "engine/runtime/NavTriangles.h"

namespace {

constexpr uint32_t kNearestFillColour = 0xeff06040;   // bytes (0x40, 0x60, 0xf0, 0xef)
constexpr uint32_t kFillColour = 0x2f905030;          // bytes (0x30, 0x50, 0x90, 0x2f)
constexpr uint32_t kOutlineColour = 0xff402010;
constexpr uint32_t kLinkColour = 0x3f209090;

Geom::Vec3 Centroid(const MapNavMesh& mesh, int32_t triangle)
{
    Geom::Vec3 c[3];
    NavTriangles::Corners(mesh, triangle, c);
    return (c[0] + c[1] + c[2]) / 3.0f;
}

}  // namespace

void Renderer::RenderNavMeshOverlay(const Geom::Vec3& eye)
{
    const int32_t hull = CVars::r_navmesh.value;
    if (!mapFile || hull < 0 || hull >= mapFile->navMeshes.count)
        return;
    const MapNavMesh& mesh = mapFile->navMeshes[hull];
    // The queries read nothing but the map, so a system over the renderer's
    // map answers as the runtime's does.
    NavSystem nav;
    nav.SetMap(mapFile);
    const int32_t nearest = nav.FindNearestTriangle(hull, Geom::Vec3(eye.x, eye.y, eye.z - mesh.agentHeight));
    for (int32_t t = 0; t < mesh.triangles.count; ++t) {
        if (!NavTriangles::IsBlocked(mesh, t)) {
            Geom::Vec3 c[3];
            NavTriangles::Corners(mesh, t, c);
            const Geom::Vec3 outline[4] = {c[0], c[1], c[2], c[0]};
            AddDebugPrimitive(Render::kTriangleFan, c, 3, t == nearest ? kNearestFillColour : kFillColour);
            AddDebugPrimitive(Render::kLineStrip, outline, 4, kOutlineColour);
        }
        const Geom::Vec3 centre = Centroid(mesh, t);
        for (const int32_t neighbour : mesh.triangles[t].neighbours) {
            if (neighbour < 0 || neighbour >= mesh.triangles.count)
                continue;
            const Geom::Vec3 link[2] = {centre, Centroid(mesh, neighbour)};
            AddDebugPrimitive(Render::kLineStrip, link, 2, kLinkColour);
        }
    }
}
