// Arbitrary bytes imported into a new editor map as an OBJ file: the first
// byte is the reader's option flag, the rest the text. An import that fails
// adds nothing; one that succeeds adds polygons to group 0 that all name a
// material of the table, selects exactly them, and its one undo step takes
// them away and gives them back. Either way the map saves, and the saved
// file loads again. Nothing may be left allocated.
// fuzz-libraries: engine_editor engine_compiler engine_lightmap engine_objects script_module
#include <cstddef>
#include <cstdint>

#include "core/io/MemoryStream.h"
#include "engine/editor/EdMap.h"
#include "engine/model/ModelDefs.h"
#include "engine/resources/MaterialCache.h"
#include "fuzz/EdMapFuzzSetup.h"
#include "fuzz/FuzzSupport.h"

namespace {

void CheckImported(EdMap& map, int32_t before)
{
    const Array<EdPoly>& polys = map.groups[0]->polys;
    FuzzCheck(map.selection.Count() == polys.count - before);
    for (int32_t i = before; i < polys.count; ++i)
        FuzzCheck(polys[i].material >= 0 && polys[i].material < map.materials.Count());
    if (polys.count == before)
        return;
    UndoStack& stack = *map.history.GetStack();
    FuzzCheck(stack.Undo() && map.groups[0]->polys.count == before);
    FuzzCheck(stack.Redo() && map.groups[0]->polys.count == polys.count);
}

void ImportObjInput(const uint8_t* data, size_t size)
{
    MaterialCache materials;
    ModelDefs modelDefs;
    EdMap map(&materials, &modelDefs);
    const int32_t before = map.groups[0]->polys.count;
    MemoryStream input = MemoryStream::FromBuffer(data + 1, int32_t(size - 1));
    if (map.ImportObj(input, Geom::Vec3(1, 1, 1), String("imported/"), data[0]))
        CheckImported(map, before);
    else
        FuzzCheck(map.groups[0]->polys.count == before && map.selection.Count() == 0);

    MemoryStream saved;
    FuzzCheck(map.Save(saved));
    EdMap again(&materials, &modelDefs);
    saved.Rewind();
    FuzzCheck(again.Load(saved));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool initialized = InitializeEdMapFuzzModules();
    (void)initialized;
    if (size < 1 || size > (1u << 20))
        return 0;
    FuzzTrapOnLeak([&] { ImportObjInput(data, size); });
    return 0;
}
