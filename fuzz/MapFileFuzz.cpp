// Arbitrary bytes loaded as a compiled map file ("cmap"). The first byte
// picks how: bit 0 asynchronous lightmaps, bit 1 skipped lightmaps (loaded
// into a map that loaded the same bytes fully first), bit 2 from a stream
// that cannot tell its size. A load may fail. A map that loaded must hold
// together: its poly and triangle tables and every group's buffer ranges
// name what exists, its cells name polys that exist, and it saves, loads
// again and saves to the same bytes. Nothing may be left allocated.
//
// Seeds: fuzz/seeds/MapFileFuzz.py writes small maps of every version. With
// MAP_FUZZ_EXPECT_VALID set, a seed that does not load traps.
// fuzz-libraries: engine_resources engine_objects image geom
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "core/system/Core.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/EngineClasses.h"
#include "engine/objects/tests/NullDelegateHooks.h"
#include "engine/resources/map/MapFile.h"
#include "fuzz/FuzzSupport.h"
#include "geom/Geom.h"
#include "image/Image.h"

namespace {

constexpr uint8_t kMapFuzzAsync = 1;
constexpr uint8_t kMapFuzzSkipLightmaps = 2;
constexpr uint8_t kMapFuzzUnsized = 4;

void MapFuzzCheck(bool condition)
{
    if (!condition)
        __builtin_trap();
}

bool InitializeMapFuzz()
{
    Core::Init(nullptr);
    Geom::Init();
    Image::Init();
    InitEngineClasses();
    // One worker, no threads: the asynchronous job runs when the load waits
    // for it. Worker threads would allocate their own state at first use, on
    // whichever pass, and the live-byte count below could not tell that
    // from a leak.
    JobSystem::Global()->Start(1);
    return true;
}

// Touches what the tables and ranges name, so that the sanitizer sees any
// index that leads out of its array.
void WalkLoadedMap(const MapFile& map)
{
    MapFuzzCheck(map.polyGroup.count == map.polys.count && map.triPoly.count == map.triangles.count);
    for (int32_t group : map.polyGroup)
        MapFuzzCheck(group >= -1 && group < map.groups.count);
    for (int32_t poly : map.triPoly)
        MapFuzzCheck(poly >= -1 && poly < map.polys.count);
    volatile int32_t sum = 0;
    for (const MapGroup& group : map.groups) {
        for (const MapBufferRange& range : group.bufferRanges) {
            MapFuzzCheck(range.vertexBuffer >= 0 && range.vertexBuffer < map.vertexBufferSizes.count);
            MapFuzzCheck(range.firstVertex >= 0 && range.count >= 0 &&
                         int64_t(range.firstVertex) + range.count <= map.packedVertices.count);
            for (int32_t v = range.firstVertex; v < range.firstVertex + range.count; ++v)
                sum = sum + map.packedVertices[v].position;
        }
        MapFuzzCheck(group.planes.count == group.planeRange.count || group.planes.count == 0);
    }
    for (const MapLightmapCell& cell : map.lightmapCells)
        for (int32_t poly : cell.polys)
            MapFuzzCheck(poly >= 0 && poly < map.polys.count);
    for (int32_t cell : map.dirtyCells)
        MapFuzzCheck(cell >= 0 && cell < map.lightmapCells.count);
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

bool SameMapBytes(MemoryStream& a, MemoryStream& b)
{
    return a.GetSize() == b.GetSize() && std::memcmp(a.GetData(), b.GetData(), size_t(a.GetSize())) == 0;
}

// A loaded map saves; what it saved loads and saves the same bytes.
void CheckResaved(MapFile& map)
{
    MemoryStream first;
    MapFuzzCheck(map.Save(first, false));
    MapFile again;
    MapFuzzCheck(LoadMapFuzz(again, first.GetData(), first.GetSize(), false, false, false));
    WalkLoadedMap(again);
    MemoryStream second;
    MapFuzzCheck(again.Save(second, false));
    MapFuzzCheck(SameMapBytes(first, second));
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
    MapFuzzCheck(loaded || !expectValid);
    if (!loaded)
        return;
    map.WaitForAsyncLoad();
    WalkLoadedMap(map);
    if (mode & kMapFuzzSkipLightmaps) {
        // Reloaded without its lightmaps, as the runtime reloads the map it has.
        MapFuzzCheck(LoadMapFuzz(map, file, fileSize, unsized, true, false));
        WalkLoadedMap(map);
    }
    CheckResaved(map);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = InitializeMapFuzz();
    static const bool expectValid = std::getenv("MAP_FUZZ_EXPECT_VALID") != nullptr;
    (void)initialized;
    if (size < 1 || size > (1u << 20))
        return 0;
    FuzzTrapOnLeak([data, size] { LoadEveryWay(data, size, expectValid); });
    return 0;
}
