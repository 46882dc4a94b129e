/*
 * Handles a material's data apart from drawing: inheriting a base definition, bringing its defines
 * into one list without duplicates, answering parameter queries, advancing timers and dropping
 * device references. Inheritance copies the definition but not the programs, unit textures or
 * shadow material pointer that the release step clears.
 */
#include "engine/resources/Material.h"

#include <cmath>

#include "core/containers/Sort.h"

void Material::CopyFrom(const Material& base)
{
    // Only the shadow material's name is inherited; the shadowMaterial pointer is left as it is.
    shadowMaterialName = base.shadowMaterialName;
    defines = base.defines;
    dynamicLightDefines = base.dynamicLightDefines;
    editorTexture = base.editorTexture;
    editorTexture2 = base.editorTexture2;
    for (int32_t unit = 0; unit < kMaterialUnitCount; ++unit)
        unitNames[unit] = base.unitNames[unit];
    vertexShader = base.vertexShader;
    fragmentShader = base.fragmentShader;
    shader = base.shader;
    emissiveColor = base.emissiveColor;
    emissiveScale = base.emissiveScale;
    reflectColor = base.reflectColor;
    reflectScale = base.reflectScale;
    reflectUnit = base.reflectUnit;
    reflectUnit2 = base.reflectUnit2;
    flags = base.flags;
    unitCount = base.unitCount;
    params.Assign(base.params);
    timers.Assign(base.timers);
    copyUnit = base.copyUnit;
    depthUnit = base.depthUnit;
    deferredDiffuseUnit = base.deferredDiffuseUnit;
    deferredNormalUnit = base.deferredNormalUnit;
    deferredSpecularUnit = base.deferredSpecularUnit;
    shadowmapUnit = base.shadowmapUnit;
    blendMode = base.blendMode;
    drawBufferMask = base.drawBufferMask;
    lightmapUnits[0] = base.lightmapUnits[0];
    lightmapUnits[1] = base.lightmapUnits[1];
    foliageDistance = base.foliageDistance;
    plants.Assign(base.plants);
}

namespace {

// The parts of a comma-separated list, trimmed, each without one trailing '='.
void AppendDefineParts(Array<String>& parts, const String& list)
{
    for (String& part : list.Split(',')) {
        part.Trim();
        // The second Trim removes blanks that stood before the '=': "FOG =" becomes "FOG".
        if (part.EndsWith('=')) {
            part.Erase(part.Length() - 1);
            part.Trim();
        }
        parts.Add(part);
    }
}

}  // namespace

void Material::NormalizeDefines(const String& globalDefines)
{
    Array<String> parts;
    AppendDefineParts(parts, defines);
    AppendDefineParts(parts, globalDefines);
    // Sorting puts equal parts side by side, which the duplicate pass needs. QuickSort takes an
    // inclusive last index.
    if (parts.count > 1)
        QuickSort(parts.items, 0, parts.count - 1, [](const String& a, const String& b) { return a < b; });
    // Going downwards, each comparison still sees the sorted front of the list, so a hole can be
    // filled from the end. For example a,a,b,c becomes a,c,b: no duplicates, but not in sorted
    // order.
    for (int32_t i = parts.count - 1; i >= 1; --i) {
        if (parts[i] == parts[i - 1]) {
            parts[i] = parts.Last();
            parts.RemoveAt(parts.count - 1);
        }
    }
    String joined;
    for (int32_t i = 0; i < parts.count; ++i) {
        if (i > 0)
            joined += ',';
        joined += parts[i];
    }
    defines = joined;
}

bool Material::UsesVariable(const HashedName& variable) const
{
    // A parameter counts only when its variableIndex is not negative; HasParam matches on the name
    // alone.
    for (const MaterialParam& param : params)
        if (param.variableIndex >= 0 && param.name == variable.View())
            return true;
    return false;
}

bool Material::HasParam(const HashedName& name) const
{
    for (const MaterialParam& param : params)
        if (param.name == name.View())
            return true;
    return false;
}

void Material::AdvanceTimers(float elapsed)
{
    // A period of 0 lets the value grow without wrapping.
    for (MaterialTimer& timer : timers) {
        timer.value = timer.rate * elapsed + timer.value;
        // fmod by 0 would give NaN, which the shader would then get at every bind.
        if (timer.period == 0.0f || timer.value < timer.period)
            continue;
        // One subtraction covers a step of less than a period; fmod handles longer ones. With
        // period 1, a value of 3.5 becomes 2.5 and then 0.5.
        timer.value -= timer.period;
        if (timer.value >= timer.period)
            timer.value = std::fmod(timer.value, timer.period);
    }
}

void Material::ReleaseDeviceResources()
{
    // Resetting a Ref gives up this material's share only; names, parameters and timers stay.
    for (Ref<RenderProgram>& program : programs)
        program.Reset();
    for (Ref<RenderTexture>& texture : unitTextures)
        texture.Reset();
    shadowMaterial = nullptr;
}
