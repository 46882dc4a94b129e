// Arbitrary bytes loaded as an editor map file, from a stream that knows its
// size (first byte even) or from one that does not (odd); the rest is the
// file. A load may fail anywhere. Whatever it did, the map must hold groups
// 0 to 2, no polygon may name a material outside the table (other than -1),
// the page lists in use must all hold the same number of pages, and the map
// must save and export as OBJ without fault. A loaded map saves, and its
// file loads again and saves to the same bytes. Nothing may be left allocated.
// fuzz-libraries: engine_editor engine_compiler engine_lightmap engine_objects script_module
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/io/MemoryStream.h"
#include "engine/editor/EdMap.h"
#include "engine/model/ModelDefs.h"
#include "engine/resources/MaterialCache.h"
#include "fuzz/EdMapFuzzSetup.h"
#include "fuzz/FuzzSupport.h"

namespace {

void CheckLoadedMap(EdMap& map)
{
    FuzzCheck(map.groups.count >= 3);
    for (const Ref<EdBrush>& group : map.groups) {
        FuzzCheck(group.Get() != nullptr);
        for (const EdPoly& poly : group->polys)
            FuzzCheck(poly.material >= -1 && poly.material < map.materials.Count());
    }
    FuzzCheck(map.lightmapPageListCount >= 0 && map.lightmapPageListCount <= kLightmapPageListCapacity);
    for (int32_t list = 1; list < map.lightmapPageListCount; ++list)
        FuzzCheck(map.lightmapPages[list].count == map.lightmapPages[0].count);
    FuzzCheck(map.FindMetaObject() != nullptr);
}

bool SameStreamBytes(MemoryStream& a, MemoryStream& b)
{
    return a.GetSize() == b.GetSize() && std::memcmp(a.GetData(), b.GetData(), size_t(a.GetSize())) == 0;
}

void LoadEdMapInput(const uint8_t* data, size_t size)
{
    MaterialCache materials;
    ModelDefs modelDefs;
    EdMap map(&materials, &modelDefs);
    MemoryStream sized = MemoryStream::FromBuffer(data + 1, int32_t(size - 1));
    FuzzUnsizedStream unsized(data + 1, int32_t(size - 1));
    Stream& input = (data[0] & 1) ? static_cast<Stream&>(unsized) : static_cast<Stream&>(sized);
    const bool loaded = map.Load(input);
    CheckLoadedMap(map);

    MemoryStream saved;
    const bool savedWhole = map.Save(saved);
    FuzzCheck(savedWhole || !loaded);
    MemoryStream obj;
    ObjExportOptions options;
    options.stream = &obj;
    options.flags = OBJ_MOVERS;
    map.ExportObj(options);
    if (!loaded)
        return;

    EdMap again(&materials, &modelDefs);
    saved.Rewind();
    FuzzCheck(again.Load(saved));
    MemoryStream savedAgain;
    FuzzCheck(again.Save(savedAgain) && SameStreamBytes(saved, savedAgain));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = InitializeEdMapFuzzModules();
    (void)initialized;
    if (size < 1 || size > (1u << 20))
        return 0;
    FuzzTrapOnLeak([&] { LoadEdMapInput(data, size); });
    return 0;
}
