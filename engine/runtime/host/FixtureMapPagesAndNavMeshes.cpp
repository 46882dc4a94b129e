// The fixture map's lightmap pages and navigation meshes, written as the
// export writes them.
#include <cmath>
#include <map>
#include <utility>

#include "engine/runtime/host/FixtureMapBuilder.h"

namespace {

// Page sizes and offsets count bytes, while the source layers count texel words.
constexpr int32_t kTexelBytes = 4;

// The hull's grid: the bounds in voxels, whole numbers.
Geom::Box3 GridBounds(const FixtureNavMesh& mesh)
{
    Geom::Box3 world;
    for (const Geom::Vec3& vertex : mesh.vertices)
        world.AddPoint(vertex);
    // A mesh without vertices keeps the default box, as there are no bounds to scale.
    if (mesh.vertices.empty())
        return world;
    // Minimum corners round down and maximum corners up, so the grid covers the whole mesh. With a
    // voxel size of 16, x from 10 to 100 becomes 0 to 7. The hull's voxel sizes must not be zero.
    const Geom::Vec3 size(mesh.hull.voxelSize, mesh.hull.voxelSize, mesh.hull.voxelHeight);
    return Geom::Box3(Geom::Vec3(std::floor(world.minv.x / size.x), std::floor(world.minv.y / size.y),
                                 std::floor(world.minv.z / size.z)),
                      Geom::Vec3(std::ceil(world.maxv.x / size.x), std::ceil(world.maxv.y / size.y),
                                 std::ceil(world.maxv.z / size.z)));
}

// Each triangle's neighbour across edge k (vertex k to k + 1): the other
// triangle with that edge, -1 none.
void LinkNeighbours(MapNavMesh& mesh)
{
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> edgeTriangles;
    for (int32_t t = 0; t < mesh.triangles.count; ++t)
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t a = mesh.triangles[t].vertices[k], b = mesh.triangles[t].vertices[(k + 1) % 3];
            // The smaller index goes first because neighbouring triangles of like winding run
            // along their edge in opposite directions. Triangles (0, 1, 2) and (2, 1, 3) both file
            // under (1, 2). Edges match by vertex index, so vertices repeated at one position do
            // not link.
            edgeTriangles[{std::min(a, b), std::max(a, b)}].push_back(t);
        }
    for (int32_t t = 0; t < mesh.triangles.count; ++t)
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t a = mesh.triangles[t].vertices[k], b = mesh.triangles[t].vertices[(k + 1) % 3];
            // If more than two triangles share an edge, the last other one in the list wins.
            for (const int32_t other : edgeTriangles[{std::min(a, b), std::max(a, b)}])
                if (other != t)
                    mesh.triangles[t].neighbours[k] = other;
        }
}

}  // namespace

// A negative page means no lightmap and passes.
bool FixtureMapBuilder::FacesNameKnownPages() const
{
    for (const Room& room : rooms_)
        for (const FixtureFace& face : room.faces)
            if (face.lightmapPage >= int32_t(lightmapPages_.size()))
                return false;
    return true;
}

void FixtureMapBuilder::AddLightmaps()
{
    for (const FixtureLightmapPage& source : lightmapPages_) {
        MapLightmapPage page;
        page.width = source.width;
        page.height = source.height;
        page.kind = kMapLightmapPageStored;
        // Pages lie end to end, layer 0 before layer 1. A first page of 16 x 16 texels with one
        // layer takes 1024 bytes, so the next starts at 1024.
        page.offset = map_.lightmapData.count;
        page.layer0Size = int32_t(source.layer0.size()) * kTexelBytes;
        page.layer1Size = int32_t(source.layer1.size()) * kTexelBytes;
        const int32_t pageIndex = map_.lightmapPages.Add(page);
        // The data grows to its full size before WriteTexel fills it by offset.
        map_.lightmapData.SetCount(page.offset + page.layer0Size + page.layer1Size);
        int32_t offset = page.offset;
        for (const std::vector<uint32_t>* layer : {&source.layer0, &source.layer1})
            for (const uint32_t texel : *layer) {
                map_.WriteTexel(offset, texel);
                offset += kTexelBytes;
            }
        for (const int32_t index : source.cells) {
            MapLightmapCell cell;
            cell.page = pageIndex;
            cell.index = index;
            // No light indices are added here, so the cell's start is simply the current end of
            // the list.
            cell.firstLight = map_.indices.count;
            map_.lightmapCells.Add(cell);
        }
    }
}

void FixtureMapBuilder::AddNavMeshes()
{
    // Sized once up front, so the reference taken in each pass stays valid while its mesh is
    // filled.
    map_.navMeshes.Resize(int32_t(navMeshes_.size()));
    for (size_t m = 0; m < navMeshes_.size(); ++m) {
        const FixtureNavMesh& source = navMeshes_[m];
        MapNavMesh& mesh = map_.navMeshes[int32_t(m)];
        mesh.agentRadius = source.hull.agentRadius;
        mesh.agentHeight = source.hull.agentHeight;
        mesh.gridBounds = GridBounds(source);
        mesh.tileSize = int32_t(source.hull.cellSize);
        for (const Geom::Vec3& vertex : source.vertices)
            mesh.vertices.Add(vertex);
        for (const auto& triangle : source.triangles)
            mesh.triangles.Add(MapNavTriangle{{triangle[0], triangle[1], triangle[2]}, {-1, -1, -1}, 0, 0});
        // Needs every triangle in place, and overwrites the -1 neighbours only where an edge is
        // shared.
        LinkNeighbours(mesh);
        mesh.regions.Add(MapNavRegion{0, {0, -1, -1}});
        // A mesh without triangles gets its region but no run.
        if (mesh.triangles.count > 0)
            mesh.runs.Add(MapNavTriangleRun{0, mesh.triangles.count, 1.0f, 0});
    }
    // Without meshes the hull count keeps the value it had.
    if (map_.mapInfo && !navMeshes_.empty())
        map_.mapInfo->numNavHulls = int32_t(navMeshes_.size());
}
