// MaterialCache: preparing materials for drawing and letting them go.
#include "app/render/RenderDevice.h"
#include "core/system/Log.h"
#include "engine/resources/MaterialCache.h"

namespace {

// Units named "*..." are bound by the renderer itself.
bool NamesMaterialTexture(const String& unitName)
{
    return !unitName.IsEmpty() && unitName.CStr()[0] != '*';
}

}  // namespace

// Loads textures first, then programs, then the shadow material, and stops at the first step that
// fails. Returns true at once for a material already marked loaded; ReleaseDeviceResources() takes
// that mark away.
bool MaterialCache::LoadMaterial(RenderDevice& device, Material& material, bool withEditorTextures)
{
    if (material.loaded)
        return true;
    // Set before the shadow material is followed, which ends cycles: if A casts with B and B with
    // A, loading A loads B, and B's call for A returns here at once.
    material.loaded = true;                          // kept when a step below fails
    if (withEditorTextures) {
        MatTexture* editor = textures_.FindOrCreate(material.editorTexture);
        if (!editor || !editor->LoadAsync(device, false))
            return false;
        // A second name equal to the first needs no work, since that texture was just loaded.
        if (!material.editorTexture2.IsEmpty() && material.editorTexture2 != material.editorTexture) {
            MatTexture* second = textures_.FindOrCreate(material.editorTexture2);
            if (!second || !second->LoadAsync(device, false))
                return false;
        }
    }
    for (int32_t unit = 0; unit < material.unitCount && unit < kMaterialUnitCount; ++unit) {
        // Reset before the name test, so a unit with an empty or "*" name ends up without a
        // texture instead of keeping an older one.
        material.unitTextures[unit].Reset();
        if (!NamesMaterialTexture(material.unitNames[unit]))
            continue;
        MatTexture* texture = textures_.FindOrCreate(material.unitNames[unit]);
        if (!texture || !texture->LoadAsync(device, false))
            return false;
        // Takes the device texture as it is now; RepointUnitTextures() fetches it again once
        // textures have changed.
        material.unitTextures[unit] = texture->deviceTexture;
    }
    if (!CompilePassPrograms(device, material))
        return false;
    // With editor textures the shadow material is not looked up, and the link is cleared below. A
    // shadow material that is named but not found is only logged, and the load still succeeds; one
    // that is found passes its own result on.
    if (!withEditorTextures && !material.shadowMaterialName.IsEmpty()) {
        if (Material* shadow = FindMaterial(material.shadowMaterialName)) {
            material.SetShadowMaterial(shadow);
            return LoadMaterial(device, *shadow, false);
        }
        LogLine::Printf("failed to find shadow map material for `%s'", material.name.CStr());
    }
    material.shadowMaterial = nullptr;
    return true;
}

bool MaterialCache::LoadAll(RenderDevice& device, bool withEditorTextures)
{
    bool allLoaded = true;
    // Goes on after a failure, so each material gets its attempt and each failure its own log
    // line; the result is true only if none failed.
    for (int32_t index = 0; index < materials_.Count(); ++index) {
        Material& material = *materials_.EntryAt(index).value;
        if (!LoadMaterial(device, material, withEditorTextures)) {
            LogLine::Printf("failed to load material %s", material.name.CStr());
            allLoaded = false;
        }
    }
    return allLoaded;
}

void MaterialCache::ReleaseDeviceResources()
{
    for (const auto& entry : materials_) {
        // Clearing the mark is what lets the next LoadMaterial() do its work again instead of
        // returning early.
        entry.value->loaded = false;
        entry.value->ReleaseDeviceResources();
    }
    for (const auto& entry : textures_.textures)
        entry.value->ClearTex();
    shaders_.Clear();
}

RenderTexture* MaterialCache::FindTextureHandle(const String& name)
{
    // A lookup that creates nothing: null means either an unknown name or a texture that has no
    // device texture at present.
    MatTexture* texture = textures_.Find(name);
    return texture ? texture->deviceTexture.Get() : nullptr;
}

// After an upload completed every unit points at its texture's current
// device texture again.
bool MaterialCache::RepointUnitTextures()
{
    if (!textures_.texturesChanged)
        return false;
    // The change flag is used up here, so later calls return false without touching the units
    // until it is set again.
    textures_.texturesChanged = false;
    for (const auto& entry : materials_) {
        Material& material = *entry.value;
        for (int32_t unit = 0; unit < material.unitCount && unit < kMaterialUnitCount; ++unit) {
            material.unitTextures[unit].Reset();
            if (!NamesMaterialTexture(material.unitNames[unit]))
                continue;
            if (MatTexture* texture = textures_.Find(material.unitNames[unit]))
                material.unitTextures[unit] = texture->deviceTexture;
        }
    }
    return true;
}
