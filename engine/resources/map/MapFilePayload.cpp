// The payload sections of the "cmap" file (their order is in MapFile.h).
// Fixed-size lists are read in blocks and written record by record.
#include <cstdint>

#include "core/io/Stream.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "engine/resources/map/MapFile.h"
#include "engine/resources/map/MapListIo.h"

namespace {

// Bytes each element of these lists takes at least in the file.
constexpr int64_t kMapStringMinBytes = 4;
constexpr int64_t kMapPageStoredBytes = 24;
constexpr int64_t kMapCellStoredBytes = 16;
constexpr int64_t kMapLightStoredBytes = 8;

// Reads the whole list in its older record layout, then converts it entry by entry. Each poly
// keeps its position, so the poly numbers stored in groups, triangles and leafs still name the
// same poly.
bool ReadMapLegacyPolys(Stream& stream, Array<MapPoly>& polys)
{
    Array<MapPolyLegacy> legacy;
    if (!MapListIo::ReadBlockList(stream, legacy) || !polys.SetCount(legacy.count))
        return false;
    for (int32_t i = 0; i < legacy.count; ++i)
        polys[i] = legacy[i].ToMapPoly();
    return true;
}

}  // namespace

// Reads the sections in file order, each starting where the one before stopped, then checks the
// indices before anything is derived from them. A false return can leave the lists partly filled,
// so the map must not be used after one.
bool MapFile::LoadPayload(Stream& stream)
{
    ProfileScope scope("MapFile::LoadPayload", 2);
    // LoadHeap leaves its heap untouched when the file marks it absent, and files before
    // kVersionWithMetaHeap never reach the second call. Without these resets a repeated load could
    // keep the old objects, with mapInfo pointing into them.
    mapHeap.Reset();
    metaHeap.Reset();
    mapInfo = nullptr;
    if (!ReadGeometry(stream) || !ReadGroupsAndBsp(stream) || !ReadPagesAndNavMeshes(stream) || !ReadHeaps(stream) ||
        !ReadTrailingSections(stream))
        return false;
    // Nothing read is used as an index before it was checked here.
    if (!IndicesInRange() || !BuildGroupRanges())
        return false;
    // PlaceBrushes has already taken out the CSG brushes, so the brushes moved to the front here
    // are those with CSG_NONE.
    if (mapHeap && mapHeap->children.count > 0)
        SortObjects(mapHeap->children.items, mapHeap->children.count);
    return true;
}

bool MapFile::ReadGeometry(Stream& stream)
{
    using namespace MapListIo;
    if (!ReadBlockList(stream, positions) || !ReadBlockList(stream, normals) || !ReadBlockList(stream, tangents) ||
        !ReadBlockList(stream, uvs) || !ReadBlockList(stream, planes) || !ReadBlockList(stream, indices) ||
        !ReadBlockList(stream, packedVertices))
        return false;
    // The count is read apart from its block so that it can be logged before the sizes follow.
    int32_t bufferCount = 0;
    if (!ReadCount(stream, int64_t(sizeof(uint32_t)), bufferCount))
        return false;
    LogLine::Printf("%d vertex buffers", bufferCount);
    if (!ReadBlock(stream, vertexBufferSizes, bufferCount) || !ReadBlockList(stream, triangles))
        return false;
    // Files older than kVersionWithFlags2 store polys in the legacy record, and both paths end in
    // the same MapPoly list.
    return version < kVersionWithFlags2 ? ReadMapLegacyPolys(stream, polys) : ReadBlockList(stream, polys);
}

bool MapFile::ReadGroupsAndBsp(Stream& stream)
{
    // The BSP block follows the first group, so a map without groups has none.
    bspNodes.Clear();
    // ReadBsp runs only from the callback of the first group. With a group count of zero these
    // lists would otherwise keep the contents of an earlier load.
    portals.Clear();
    visPortals.Clear();
    pvsData.Clear();
    leafs.Clear();
    zonePortals.Clear();
    zones.Clear();
    int32_t groupsRead = 0;
    // The counter rises only after a group was read. For the first group 0 > 0 is false, so
    // ReadBsp runs; for the second 1 > 0 is true and the stream goes straight on to the next
    // group.
    return MapListIo::ReadEach(stream, groups, MapGroup::kMinStoredBytes, [&](MapGroup& group) {
        return group.Read(stream) && (groupsRead++ > 0 || ReadBsp(stream));
    });
}

bool MapFile::ReadBsp(Stream& stream)
{
    using namespace MapListIo;
    return ReadBlockList(stream, bspNodes) && ReadBlockList(stream, portals) && ReadBlockList(stream, visPortals) &&
           ReadBlockList(stream, pvsData) && ReadBlockList(stream, leafs) && ReadBlockList(stream, zonePortals) &&
           ReadBlockList(stream, zones);
}

bool MapFile::ReadPagesAndNavMeshes(Stream& stream)
{
    const auto readPage = [&stream](MapLightmapPage& page) { return page.Read(stream); };
    if (!MapListIo::ReadEach(stream, lightmapPages, kMapPageStoredBytes, readPage) ||
        !stream.ReadValue(lightmapSizeRaw) || !stream.ReadValue(lightmapSizeStored))
        return false;
    // Cleared before the version test, because an older file returns early and would leave the
    // meshes of a previous load in place.
    navMeshes.Clear();
    if (version < kVersionWithNavMeshes)
        return true;
    int32_t meshesRead = 0;
    return MapListIo::ReadEach(stream, navMeshes, MapNavMesh::kMinStoredBytes, [&](MapNavMesh& mesh) {
        if (!mesh.Read(stream))
            return false;
        LogLine::Printf("navmesh %d: %d verts, %d tris, %d regions", meshesRead++, mesh.vertices.count,
                        mesh.triangles.count, mesh.regions.count);
        return true;
    });
}

bool MapFile::ReadHeaps(Stream& stream)
{
    {
        ProfileScope scope("LoadPayload:objects", 2);
        if (!LoadHeap(stream, mapHeap) || !PlaceBrushes())
            return false;
    }
    if (version < kVersionWithMetaHeap)
        return true;
    ProfileScope scope("LoadPayload:meta", 2);
    if (!LoadHeap(stream, metaHeap))
        return false;
    // A plain pointer into metaHeap, valid only while that heap holds the object. A heap without a
    // map info gives null and the load still succeeds.
    mapInfo = FirstMapInfo();
    return true;
}

bool MapFile::ReadTrailingSections(Stream& stream)
{
    using namespace MapListIo;
    const auto readString = [&stream](String& text) { return text.Read(stream); };
    const auto readCell = [&stream](MapLightmapCell& cell) { return cell.Read(stream); };
    const auto readLight = [&stream](MapLight& light) { return light.Read(stream); };
    if (!ReadEach(stream, strings, kMapStringMinBytes, readString) ||
        !ReadEach(stream, lightmapCells, kMapCellStoredBytes, readCell) || !ReadBlockList(stream, cellLights) ||
        !ReadEach(stream, lights, kMapLightStoredBytes, readLight))
        return false;
    // The reserved words have to be zero; any other value fails the load.
    for (int32_t i = 0; i < kReservedWords; ++i) {
        uint32_t word = 0;
        if (!stream.ReadValue(word) || word != 0)
            return false;
    }
    return true;
}

// Has no version branches: polys go out in the current record, and nav meshes and the meta heap
// are always written. The result therefore reads back only under a version that is at least
// kVersionWithFlags2, kVersionWithNavMeshes and kVersionWithMetaHeap.
bool MapFile::SavePayload(Stream& stream) const
{
    return WriteGeometry(stream) && WriteGroupsAndBsp(stream) && WriteTrailingSections(stream);
}

// The order has to match ReadGeometry list for list, since nothing in the stream names a section.
bool MapFile::WriteGeometry(Stream& stream) const
{
    using namespace MapListIo;
    return WriteRecords(stream, positions) && WriteRecords(stream, normals) && WriteRecords(stream, tangents) &&
           WriteRecords(stream, uvs) && WriteRecords(stream, planes) && WriteWords(stream, indices) &&
           WriteRecords(stream, packedVertices) && WriteWords(stream, vertexBufferSizes) &&
           WriteRecords(stream, triangles) && WriteRecords(stream, polys);
}

bool MapFile::WriteGroupsAndBsp(Stream& stream) const
{
    if (!MapListIo::WriteCount(stream, groups.count))
        return false;
    // The BSP goes right behind group 0, where ReadGroupsAndBsp expects it. Without groups it is
    // not written at all, even if the BSP lists hold something.
    for (int32_t i = 0; i < groups.count; ++i)
        if (!groups[i].Write(stream) || (i == 0 && !WriteBsp(stream)))
            return false;
    return true;
}

bool MapFile::WriteBsp(Stream& stream) const
{
    using namespace MapListIo;
    return WriteRecords(stream, bspNodes) && WriteRecords(stream, portals) && WriteRecords(stream, visPortals) &&
           WriteCount(stream, pvsData.count) && WriteBytes(stream, pvsData.items, pvsData.count) &&
           WriteRecords(stream, leafs) && WriteRecords(stream, zonePortals) && WriteRecords(stream, zones);
}

// Covers what loading splits over ReadPagesAndNavMeshes, ReadHeaps and ReadTrailingSections, so a
// change to any of those three has to be repeated here. A heap that is null still takes up its
// presence word, written as 0.
bool MapFile::WriteTrailingSections(Stream& stream) const
{
    using namespace MapListIo;
    const auto writeString = [&stream](const String& text) { return text.Write(stream); };
    if (!WriteRecords(stream, lightmapPages) || !stream.WriteValue(lightmapSizeRaw) ||
        !stream.WriteValue(lightmapSizeStored) || !WriteRecords(stream, navMeshes) || !SaveHeap(stream, mapHeap) ||
        !SaveHeap(stream, metaHeap) || !WriteEach(stream, strings, writeString) ||
        !WriteRecords(stream, lightmapCells) || !WriteRecords(stream, cellLights) || !WriteRecords(stream, lights))
        return false;
    for (int32_t i = 0; i < kReservedWords; ++i)
        if (!stream.WriteValue(uint32_t(0)))
            return false;
    return true;
}
