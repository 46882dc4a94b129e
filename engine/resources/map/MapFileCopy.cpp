// MapFile's copy and reset. Each map keeps its own lightmap job: a job bound
// to another map would unfilter that map's lightmaps (and outlive it).
#include <utility>

#include "core/threads/Job.h"
#include "engine/resources/map/MapFile.h"

template <typename Source>
void MapFile::AssignMembers(Source&& other)
{
    // std::forward<Source>(other).member moves from a temporary and copies otherwise.
#define MAP_ASSIGN(member) member = std::forward<Source>(other).member
    MAP_ASSIGN(magic);
    MAP_ASSIGN(version);
    MAP_ASSIGN(flags);
    MAP_ASSIGN(reservedWord);
    MAP_ASSIGN(positions);
    MAP_ASSIGN(normals);
    MAP_ASSIGN(tangents);
    MAP_ASSIGN(uvs);
    MAP_ASSIGN(planes);
    MAP_ASSIGN(indices);
    MAP_ASSIGN(packedVertices);
    MAP_ASSIGN(vertexBufferSizes);
    MAP_ASSIGN(triangles);
    MAP_ASSIGN(polys);
    MAP_ASSIGN(groups);
    MAP_ASSIGN(polyGroup);
    MAP_ASSIGN(triPoly);
    MAP_ASSIGN(bspNodes);
    MAP_ASSIGN(portals);
    MAP_ASSIGN(visPortals);
    MAP_ASSIGN(pvsData);
    MAP_ASSIGN(leafs);
    MAP_ASSIGN(zonePortals);
    MAP_ASSIGN(zones);
    MAP_ASSIGN(lightmapPages);
    MAP_ASSIGN(lights);
    MAP_ASSIGN(cellLights);
    MAP_ASSIGN(lightmapCells);
    MAP_ASSIGN(lightmapSizeRaw);
    MAP_ASSIGN(lightmapSizeStored);
    MAP_ASSIGN(lightmapData);
    MAP_ASSIGN(navMeshes);
    MAP_ASSIGN(mapHeap);
    MAP_ASSIGN(metaHeap);
    MAP_ASSIGN(mapInfo);
    MAP_ASSIGN(strings);
    MAP_ASSIGN(dirtyCells);
    MAP_ASSIGN(objectHook);
    MAP_ASSIGN(cellPolySet);
    MAP_ASSIGN(positionMap);
    MAP_ASSIGN(normalMap);
    MAP_ASSIGN(tangentMap);
    MAP_ASSIGN(uvMap);
    MAP_ASSIGN(planeMap);
    MAP_ASSIGN(stringMap);
    MAP_ASSIGN(packedVertexMap);
    MAP_ASSIGN(vertexBufferIndex);
    MAP_ASSIGN(vertexBufferStart);
#undef MAP_ASSIGN
}

MapFile& MapFile::operator=(const MapFile& other)
{
    if (this == &other)
        return *this;
    // Either job may still be writing lightmapData, the cells or dirtyCells.
    WaitForAsyncLoad();
    if (other.asyncJob_)
        other.asyncJob_->Wait();
    AssignMembers(other);
    return *this;
}

void MapFile::Clear()
{
    WaitForAsyncLoad();
    const ObjectHook hook = objectHook;
    AssignMembers(MapFile());
    objectHook = hook;
    mapInfo = nullptr;
    ReplaceAsyncJob();
}
