// EdMap::ExportCompiledMap: the editor map as the compiled map the game
// loads, built stage by stage (CompiledMapExport.h) and saved in one go.
#include "engine/editor/export/CompiledMapExport.h"

#include "core/system/Log.h"
#include "engine/editor/EdMap.h"

namespace {

// Turns the editor map into one in-memory MapFile and writes it with a single Save at the end, so
// the stream is untouched until every stage has run. ExportCompiledMap merges groups 0 and 1 into
// a temporary world brush, builds the groups, then lets the lightmap, light cell and nav mesh
// stages fill the same MapFile. The logging stage also changes data: it trims array capacity while
// it reports sizes.
template <typename T>
int32_t Kilobytes(const Array<T>& values)
{
    // Widened before the multiply so a large array cannot overflow 32 bits. The division
    // truncates: 1023 bytes log as 0 kB, 1536 as 1 kB.
    return int32_t(uint64_t(values.count) * sizeof(T) / 1024);
}

// Capacity down to the count, then the size line.
template <typename T>
void TrimAndLog(const char* format, Array<T>& values)
{
    values.ShrinkToFit();
    LogLine::Printf(format, Kilobytes(values));
}

}  // namespace

Ref<EdBrush> CompiledMapExport::MakeWorldGroup(const EdBrush& freePolygons, const EdBrush& csgWorld)
{
    // Ends one past the highest brush group among the free polygons. Groups 0, 2 and -1 give 3, so
    // CSG groups 0 and 1 become 3 and 4; with no group at or above 0 it stays 0.
    int32_t brushGroupOffset = 0;
    for (const EdPoly& poly : freePolygons.polys)
        if (poly.brushGroup + 1 > brushGroupOffset)
            brushGroupOffset = poly.brushGroup + 1;
    Ref<EdBrush> world(new EdBrush());
    world->CopyHeader(freePolygons);
    world->actor = freePolygons.actor;
    world->polys.Reserve(freePolygons.polys.count + csgWorld.polys.count);
    world->polys.Assign(freePolygons.polys);
    for (const EdPoly& poly : csgWorld.polys) {
        EdPoly& copy = world->polys[world->polys.Add(poly)];
        // A negative group must stay negative: with an offset of 3, -1 would become 2 and join a
        // free polygon group.
        if (copy.brushGroup >= 0)
            copy.brushGroup += brushGroupOffset;
    }
    return world;
}

void CompiledMapExport::LogSummary(const MapFile& map)
{
    LogLine::Print("--------------------");
    LogLine::Print("cmap export summary:");
    LogLine::Print("--------------------");
    LogLine::Printf("%d vertices", map.positions.count);
    LogLine::Printf("%d normals", map.normals.count);
    LogLine::Printf("%d tangents", map.tangents.count);
    LogLine::Printf("%d packed vertices", map.packedVertices.count);
    LogLine::Printf("%d tris", map.triangles.count);
    LogLine::Printf("%d polys", map.polys.count);
    LogLine::Printf("%d vertex buffers", map.vertexBufferSizes.count);
    LogLine::Printf("%d lightmaps (*two textures)", map.lightmapPages.count);
    LogLine::Print("--------------------");
    LogLine::Print("memory:");
    LogLine::Print("--------------------");
}

void CompiledMapExport::TrimAndLogSizes(MapFile& map)
{
    TrimAndLog("vertices: %d kB", map.positions);
    TrimAndLog("normals: %d kB", map.normals);
    TrimAndLog("tangents: %d kB", map.tangents);
    TrimAndLog("uvs: %d kB", map.uvs);
    TrimAndLog("planes: %d kB", map.planes);
    TrimAndLog("packed vertices: %d kB", map.packedVertices);
    TrimAndLog("indices: %d kB", map.indices);
    TrimAndLog("PVS ranges: %d kB", map.pvsData);
    TrimAndLog("triangles: %d kB", map.triangles);
    TrimAndLog("polys: %d kB", map.polys);
    TrimAndLog("bsp nodes: %d kB", map.bspNodes);
    TrimAndLog("portals: %d kB", map.portals);
    TrimAndLog("visPortals: %d kB", map.visPortals);
    TrimAndLog("leafs: %d kB", map.leafs);
    TrimAndLog("zonePortals: %d kB", map.zonePortals);
    TrimAndLog("zones: %d kB", map.zones);
    TrimAndLog("lightmap info: %d kB", map.lightmapPages);
    // The render trees only: the collision trees stay as built.
    uint64_t nodeBytes = 0, leafBytes = 0, elementBytes = 0;
    // Bytes are summed over all groups and divided once, so remainders add up: two groups of 600
    // bytes log 1 kB, not 0.
    for (MapGroup& group : map.groups) {
        KdTree3<int32_t>& tree = group.renderTree;
        tree.nodes.ShrinkToFit();
        tree.leafs.ShrinkToFit();
        tree.elementIds.ShrinkToFit();
        tree.leafElements.ShrinkToFit();
        // The element inside sizeof is not evaluated, so an empty tree is fine here.
        nodeBytes += uint64_t(tree.nodes.count) * sizeof(tree.nodes[0]);
        leafBytes += uint64_t(tree.leafs.count) * sizeof(tree.leafs[0]);
        elementBytes += uint64_t(tree.elementIds.count) * sizeof(int32_t) +
                        uint64_t(tree.leafElements.count) * sizeof(int32_t);
    }
    LogLine::Printf("Kd-tree nodes: %d kB", int32_t(nodeBytes / 1024));
    LogLine::Printf("Kd-tree leafs: %d kB", int32_t(leafBytes / 1024));
    LogLine::Printf("Kd-tree elems: %d kB", int32_t(elementBytes / 1024));
    LogLine::Printf("lightmap data: %d kB", int32_t(map.lightmapSizeStored / 1024));
    LogLine::Printf("lightmap data uncompressed: %d kB", int32_t(map.lightmapSizeRaw / 1024));
}

bool EdMap::ExportCompiledMap(Stream& stream, uint8_t noCompress)
{
    // Groups 0 and 1 are both dereferenced for the world brush below.
    if (groups.count < 2)
        return false;
    RebuildVertexNormals();
    MapFile map;
    Ref<EdBrush> world = CompiledMapExport::MakeWorldGroup(*groups[0], *groups[1]);
    // Only group 0 is built from the merged brush; every later index, group 1 included, passes
    // null.
    for (int32_t j = 0; j < groups.count; ++j)
        BuildMapGroup(j, map, j == 0 ? world.Get() : nullptr);
    // The merged polygons serve only the group builds, so their memory goes back before the
    // remaining stages.
    world->polys.Free();
    CompiledMapExport::ExportLightmapPages(*this, map);
    ExportDynamicLightCells(map);
    ExportNavMeshes(map);
    map.FinishVertexBuffer();
    map.mapHeap = mapPackage;
    map.metaHeap = metaPackage;
    CompiledMapExport::LogSummary(map);
    CompiledMapExport::TrimAndLogSizes(map);
    return map.Save(stream, noCompress == 0);
}
