/*
 * Gives material names indices in the map's list and ties each entry to a Material from the cache.
 * Without a cache, adding and refreshing store null and preparing does nothing, so names and
 * indices still work.
 */
#include "core/system/Log.h"
#include "engine/editor/EdMap.h"
#include "engine/resources/MaterialCache.h"

namespace {
const String kNoMaterialName;
}  // namespace

int32_t EdMap::FindMaterial(const String& name) const
{
    return materials.FindIndex(name);
}

int32_t EdMap::FindOrAddMaterial(const String& name)
{
    const int32_t found = FindMaterial(name);
    if (found >= 0)
        return found;
    Material* material = materialCache ? materialCache->GetMaterial(name) : nullptr;
    // The name is appended even when material is null, so it can still be found by index.
    materials.Append(name, material);
    return FindMaterial(name);
}

void EdMap::RefreshMaterials()
{
    for (int32_t i = 0; i < materials.Count(); ++i) {
        EdMaterial& entry = materials[i];
        entry.material = materialCache ? materialCache->FindMaterial(entry.name) : nullptr;
    }
}

void EdMap::PrepareMaterials(RenderDevice& device)
{
    if (!materialCache)
        return;
    for (int32_t i = 0; i < materials.Count(); ++i) {
        Material* material = materials[i].material;
        // A material is loaded once: later calls find it loaded and are true.
        if (material && !materialCache->LoadMaterial(device, *material, true))
            LogLine::Printf("failed to load material %s", material->name.CStr());
    }
}

void EdMap::ClearMaterials()
{
    materials.Clear();
}

const String& EdMap::MaterialName(int32_t index) const
{
    // The result is a reference, so a bad index needs an object that outlives the call.
    return index >= 0 && index < materials.Count() ? materials[index].name : kNoMaterialName;
}
