// The navigation meshes of the compiled map: one per agent hull in use, each
// a copy of the editor's built mesh with its triangles' neighbours kept, the
// regions cut down to their area id and stored values, and the runs of
// consecutive triangles that share an area the route search walks by.
#include <algorithm>

#include "engine/editor/EdMap.h"
#include "engine/objects/MapInfo.h"

namespace {

// The compiled map takes at most this many hulls, one fewer than the
// editor map's kNavMeshCount.
constexpr int32_t kExportedNavMeshLimit = 15;

MapNavRegion ExportRegion(const NavRegion& region)
{
    return MapNavRegion{region.area, {region.reserved[0], region.reserved[1], region.reserved[2]}};
}

MapNavTriangle ExportTriangle(const NavTriangle& triangle)
{
    return MapNavTriangle{{triangle.vert0, triangle.vert1, triangle.vert2},
                          {triangle.adj0, triangle.adj1, triangle.adj2},
                          0,
                          triangle.region};
}

// A triangle whose region is missing counts as area -1, which no run keeps.
int32_t TriangleArea(const MapNavMesh& mesh, int32_t triangle)
{
    const int32_t region = mesh.triangles[triangle].region;
    return region >= 0 && region < mesh.regions.count ? mesh.regions[region].areaId : -1;
}

void AddTriangleRuns(MapNavMesh& mesh)
{
    int32_t first = 0;
    for (int32_t t = 1; t <= mesh.triangles.count; ++t) {
        const int32_t area = TriangleArea(mesh, first);
        if (t < mesh.triangles.count && TriangleArea(mesh, t) == area)
            continue;
        if (area >= 0)
            mesh.runs.Add(MapNavTriangleRun{first, t - first, 1.0f, 0});
        first = t;
    }
}

void ExportNavMesh(const NavMeshBuilder& source, MapNavMesh& mesh)
{
    mesh.agentRadius = source.hull.agentRadius;
    mesh.agentHeight = source.hull.agentHeight;
    mesh.gridBounds = source.gridBounds;
    mesh.tileSize = source.tileSize;
    mesh.vertices.Assign(source.vertices);
    for (const NavTriangle& triangle : source.triangles)
        mesh.triangles.Add(ExportTriangle(triangle));
    for (const NavRegion& region : source.regions)
        mesh.regions.Add(ExportRegion(region));
    AddTriangleRuns(mesh);
}

}  // namespace

void EdMap::ExportNavMeshes(MapFile& map)
{
    map.navMeshes.Clear();
    const Core::Object* meta = FindMetaObject();
    if (!meta)
        return;
    const int32_t hulls = std::clamp(static_cast<const Engine::MapInfo*>(meta)->numNavHulls, 0, kExportedNavMeshLimit);
    map.navMeshes.Resize(hulls);
    for (int32_t h = 0; h < hulls; ++h)
        ExportNavMesh(navMeshes[h], map.navMeshes[h]);
}
