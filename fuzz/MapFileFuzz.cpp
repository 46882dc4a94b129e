// Arbitrary bytes loaded as a compiled map file ("cmap"). The first byte
// picks how: bit 0 asynchronous lightmaps, bit 1 skipped lightmaps (loaded
// into a map that loaded the same bytes fully first), bit 2 from a stream
// that cannot tell its size. A load may fail. A map that loaded must hold
// together: its poly and triangle tables and every group's buffer ranges
// name what exists, its cells name polys that exist, and it saves, loads
// again and saves to the same bytes. Its run-time queries stay inside it:
// every visible set decodes in increasing order (those of leafs and
// visportals naming leafs), leaf look-ups name leafs, tree walks name
// triangles and end, cells re-light and pages sample; a copy saves as its
// source, and a cleared map as a new one. Nothing may be left allocated.
//
// Seeds: fuzz/seeds/MapFileFuzz.py writes small maps of every version. With
// MAP_FUZZ_EXPECT_VALID set, a seed that does not load traps.
// fuzz-libraries: engine_resources engine_objects image geom
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "engine/objects/tests/NullDelegateHooks.h"
#include "engine/resources/map/MapFile.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/MapFuzzSetup.h"

namespace {

constexpr uint8_t kMapFuzzAsync = 1;
constexpr uint8_t kMapFuzzSkipLightmaps = 2;
constexpr uint8_t kMapFuzzUnsized = 4;

// Touches what the tables and ranges name, so that the sanitizer sees any
// index that leads out of its array.
void WalkLoadedMap(const MapFile& map)
{
    FuzzCheck(map.polyGroup.count == map.polys.count && map.triPoly.count == map.triangles.count);
    for (int32_t group : map.polyGroup)
        FuzzCheck(group >= -1 && group < map.groups.count);
    for (int32_t poly : map.triPoly)
        FuzzCheck(poly >= -1 && poly < map.polys.count);
    volatile int32_t sum = 0;
    for (const MapGroup& group : map.groups) {
        for (const MapBufferRange& range : group.bufferRanges) {
            FuzzCheck(range.vertexBuffer >= 0 && range.vertexBuffer < map.vertexBufferSizes.count);
            FuzzCheck(range.firstVertex >= 0 && range.count >= 0 &&
                      int64_t(range.firstVertex) + range.count <= map.packedVertices.count);
            for (int32_t v = range.firstVertex; v < range.firstVertex + range.count; ++v)
                sum = sum + map.packedVertices[v].position;
        }
        FuzzCheck(group.planes.count == group.planeRange.count || group.planes.count == 0);
    }
    for (const MapLightmapCell& cell : map.lightmapCells)
        for (int32_t poly : cell.polys)
            FuzzCheck(poly >= 0 && poly < map.polys.count);
    for (int32_t cell : map.dirtyCells)
        FuzzCheck(cell >= 0 && cell < map.lightmapCells.count);
}

bool SameMapBytes(MemoryStream& a, MemoryStream& b)
{
    return a.GetSize() == b.GetSize() && std::memcmp(a.GetData(), b.GetData(), size_t(a.GetSize())) == 0;
}

// A leaf's or a visportal's set names leafs; a zone's is only bounded by its
// bytes, each standing for at most 256 bytes of 8 bits.
void WalkPvs(const MapFile& map, int32_t offset, int32_t length, bool ofLeafs)
{
    PvsIterator pvs = map.BeginPvs(offset, length);
    const int64_t bitLimit = ofLeafs ? map.leafs.count : int64_t(length) * 256 * 8;
    int32_t previous = -1;
    for (int32_t bit = pvs.Next(); bit >= 0; bit = pvs.Next()) {
        FuzzCheck(bit > previous && bit < bitLimit);
        previous = bit;
    }
}

// The traces' walks of every group's trees and the route search's look-up in
// every nav mesh's triangle tree, over all of space: each reaches every node
// at most once, and what it hands out names a triangle.
void QueryTrees(MapFile& map)
{
    constexpr float kFar = 1e30f;
    const Geom::Box3 everywhere(Geom::Vec3(-kFar, -kFar, -kFar), Geom::Vec3(kFar, kFar, kFar));
    const Geom::Ray3 across(everywhere.minv, everywhere.maxv - everywhere.minv);
    Array<int32_t> found;
    for (MapGroup& group : map.groups) {
        for (KdTree3<int32_t>* tree : {&group.renderTree, &group.collisionTree}) {
            tree->CollectOverlaps(0, -kFar, -kFar, -kFar, kFar, kFar, kFar, found);
            FuzzCheck(found.count <= tree->elementIds.count);
            for (int32_t triangle : found)
                FuzzCheck(triangle >= 0 && triangle < map.triangles.count);
            const int32_t* hit = nullptr;
            int32_t tested = 0;
            tree->RaycastWith(0, 0, across, &hit, -1.0f, [&](const int32_t* triangle, KdTreeRayQuery&) {
                FuzzCheck(*triangle >= 0 && *triangle < map.triangles.count && ++tested <= tree->elementIds.count);
                return kKdTreeNoHit;
            });
        }
    }
    for (const MapNavMesh& mesh : map.navMeshes) {
        mesh.triangleTree.Query(everywhere, found);
        for (int32_t triangle : found)
            FuzzCheck(triangle >= 0 && triangle < mesh.triangles.count);
        mesh.triangleTree.QueryRay(across, found, 1.0f);
        for (int32_t triangle : found)
            FuzzCheck(triangle >= 0 && triangle < mesh.triangles.count);
    }
}

// The queries of the renderer, the traces and the game runtime on a loaded map.
void QueryLoadedMap(MapFile& map)
{
    QueryTrees(map);
    for (const MapLeaf& leaf : map.leafs)
        WalkPvs(map, leaf.pvsOffset, leaf.pvsLength, true);
    for (const MapZone& zone : map.zones)
        WalkPvs(map, zone.pvsOffset, zone.pvsLength, false);
    for (const MapVisPortal& portal : map.visPortals)
        WalkPvs(map, portal.pvsOffset, portal.pvsLength, true);
    for (const MapLeaf& leaf : map.leafs) {
        const int32_t found = map.FindLeaf(leaf.bounds.Center());
        FuzzCheck(found >= -1 && found < map.leafs.count);
    }
    map.FindMapInfo();
    for (MapLight& light : map.lights)
        light.intensity = 1.75f;
    const int32_t cells = map.lightmapCells.count < 512 ? map.lightmapCells.count : 512;
    for (int32_t cell = 0; cell < cells; ++cell) {
        map.MarkCellDirty(cell);
        map.AddCellToRegion(cell);
        map.RebuildGlobalCell(cell);
    }
    volatile float sum = 0.0f;
    const Geom::Vec2 uvs[] = {{0.5f, 0.5f}, {1.0f, 1.0f}, {-0.5f, 0.0f}, {0.999f, 0.001f}};
    for (int32_t page = -1; page <= map.lightmapPages.count && page < 64; ++page)
        for (int32_t layer = 0; layer < 2; ++layer)
            for (const Geom::Vec2& uv : uvs)
                sum = sum + map.SampleLightmap(page, layer, uv).x;
    for (const MapPoly& poly : map.polys)
        sum = sum + map.SampleLightmap(poly.lightmapPage, 0, Geom::Vec2(0.25f, 0.75f)).w;
    for (MapNavMesh& mesh : map.navMeshes) {
        mesh.writeCache.FindOrAdd(uint64_t(mesh.triangles.count)).Value() = 1;
        mesh.MergeWriteCache();
    }
}

// A copy saves the bytes of its source; a cleared map those of a new one.
void CheckCopyAndClear(MapFile& map)
{
    MapFile copy;
    copy = map;
    MemoryStream fromSource;
    MemoryStream fromCopy;
    FuzzCheck(map.Save(fromSource, false) && copy.Save(fromCopy, false));
    FuzzCheck(SameMapBytes(fromSource, fromCopy));
    copy.Clear();
    MapFile fresh;
    MemoryStream cleared;
    MemoryStream empty;
    FuzzCheck(copy.Save(cleared, false) && fresh.Save(empty, false));
    FuzzCheck(SameMapBytes(cleared, empty));
}

bool LoadMapFuzz(MapFile& map, const uint8_t* data, int32_t size, bool unsized, bool skipLightmaps, bool async)
{
    map.objectHook.BindFunction(&NullDelegateHooks::Install);
    if (unsized) {
        FuzzUnsizedStream stream(data, size);
        return map.Load(stream, skipLightmaps, async);
    }
    MemoryStream stream = MemoryStream::FromBuffer(data, size);
    return map.Load(stream, skipLightmaps, async);
}


// A loaded map saves; what it saved loads and saves the same bytes.
void CheckResaved(MapFile& map)
{
    MemoryStream first;
    FuzzCheck(map.Save(first, false));
    MapFile again;
    FuzzCheck(LoadMapFuzz(again, first.GetData(), first.GetSize(), false, false, false));
    WalkLoadedMap(again);
    MemoryStream second;
    FuzzCheck(again.Save(second, false));
    FuzzCheck(SameMapBytes(first, second));
}

void LoadEveryWay(const uint8_t* data, size_t size, bool expectValid)
{
    const uint8_t mode = data[0];
    const uint8_t* file = data + 1;
    const int32_t fileSize = int32_t(size - 1);
    const bool unsized = (mode & kMapFuzzUnsized) != 0;
    const bool async = (mode & kMapFuzzAsync) != 0;
    MapFile map;
    const bool loaded = LoadMapFuzz(map, file, fileSize, unsized, false, async);
    FuzzCheck(loaded || !expectValid);
    if (!loaded)
        return;
    map.WaitForAsyncLoad();
    WalkLoadedMap(map);
    if (mode & kMapFuzzSkipLightmaps) {
        // Reloaded without its lightmaps, as the runtime reloads the map it has.
        FuzzCheck(LoadMapFuzz(map, file, fileSize, unsized, true, false));
        WalkLoadedMap(map);
    }
    CheckResaved(map);
    QueryLoadedMap(map);
    CheckCopyAndClear(map);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = InitializeMapFuzzModules();
    static const bool expectValid = std::getenv("MAP_FUZZ_EXPECT_VALID") != nullptr;
    (void)initialized;
    if (size < 1 || size > (1u << 20))
        return 0;
    FuzzTrapOnLeak([data, size] { LoadEveryWay(data, size, expectValid); });
    return 0;
}
