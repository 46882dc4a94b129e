// MaterialCache: building materials' GPU programs through the shader cache.
#include <cstdio>
#include <cstring>

#include "app/render/RenderDevice.h"
#include "core/system/Log.h"
#include "engine/resources/MaterialCache.h"

// Fills one program slot from the shader cache. True does not promise a program: a material that
// names only one stage, or none, succeeds with the slot empty.
bool MaterialCache::CompileProgram(RenderDevice& device, Material& material, int32_t slot, const String& defines)
{
    if (slot < 0 || slot >= kMaterialPassSlots)
        return false;
    // Emptied first, so that a failure below leaves no program from an earlier build in the slot.
    material.programs[slot].Reset();
    // A "shader" names a combined source, which materials cannot compile.
    if (!material.shader.IsEmpty())
        return false;
    MatShader* vertex = nullptr;
    if (!material.vertexShader.IsEmpty()) {
        // The cache is keyed by name and defines, so materials that agree on both share one
        // shader, and Load() without force returns early when its device shader exists.
        vertex = shaders_.GetVertexShader(material.vertexShader, defines);
        if (!vertex || !vertex->Load(device, false))
            return false;
    }
    MatShader* fragment = nullptr;
    if (!material.fragmentShader.IsEmpty()) {
        fragment = shaders_.GetFragmentShader(material.fragmentShader, defines);
        if (!fragment || !fragment->Load(device, false))
            return false;
    }
    if (!vertex || !fragment)
        return true;
    RefHolder* entry = shaders_.GetProgram(material.vertexShader, material.fragmentShader, defines);
    if (!entry || !entry->Link(device, *vertex, *fragment, false))
        return false;
    // Runs for each material even when the program came from the cache, because parameter and
    // timer locations are stored in the material.
    SetupProgramUniforms(device, material, slot, *entry);
    return true;
}

void MaterialCache::SetupProgramUniforms(RenderDevice& device, Material& material, int32_t slot, RefHolder& entry)
{
    if (slot < 0 || slot >= kMaterialPassSlots)
        return;
    // Made current before the sampler uniforms are set, as those calls name only a location and a
    // value, not a program.
    device.SetProgram(entry.program.Get());
    RenderProgram* current = device.GetProgram();
    for (int32_t unit = 0; unit < material.unitCount; ++unit) {
        char sampler[16];
        // Sampler names skip "tex1": unit 0 is "tex", unit 1 is "tex2" and unit 2 is "tex3".
        if (unit == 0)
            std::snprintf(sampler, sizeof(sampler), "tex");
        else
            std::snprintf(sampler, sizeof(sampler), "tex%d", unit + 1);
        const HashedName name(sampler, int32_t(std::strlen(sampler)));
        device.SetUniformInt(current ? current->GetUniformLocation(name) : -1, unit);
    }
    // Locations are kept per slot because the two slots hold programs built with different
    // defines, where the same name may lie at different locations.
    for (MaterialParam& param : material.params)
        param.location[slot] = entry.program->GetUniformLocation(HashedName(param.name.CStr(), param.name.Length()));
    for (MaterialTimer& timer : material.timers)
        timer.location[slot] = entry.program->GetUniformLocation(HashedName(timer.name.CStr(), timer.name.Length()));
    material.programs[slot] = entry.program;
}

bool MaterialCache::CompilePrograms(RenderDevice& device, Material& material, bool skipShadow)
{
    HashSet<Material*> visited;
    return CompileProgramsOnce(device, material, skipShadow, visited);
}

// Slot 0 with the material's defines; slot 1, for the dynamic-light pass,
// with the dynamic-light defines appended.
bool MaterialCache::CompilePassPrograms(RenderDevice& device, Material& material)
{
    if (!CompileProgram(device, material, 0, material.defines))
        return false;
    // Without dynamic-light defines slot 1 is not touched at all.
    if (!material.dynamicLightDefines.IsEmpty()) {
        String defines = material.defines;
        // The comma goes in only between two non-empty lists: "A" and "B" give "A,B", while an
        // empty first list gives just "B".
        if (!defines.IsEmpty())
            defines += ",";
        defines += material.dynamicLightDefines;
        if (!CompileProgram(device, material, 1, defines))
            return false;
    }
    return true;
}

// Shadow materials can lead back to a material of the chain: each is compiled
// once per call, and meeting one again ends that branch.
bool MaterialCache::CompileProgramsOnce(RenderDevice& device, Material& material, bool skipShadow,
                                        HashSet<Material*>& visited)
{
    if (visited.Contains(&material))
        return true;
    // Added before the recursion: with A leading to B and B back to A, the third call finds A in
    // the set and returns true.
    visited.Add(&material);
    if (!CompilePassPrograms(device, material))
        return false;
    // When shadows are skipped, or the named material is missing, control falls through to
    // clearing the link, and the result is still true.
    if (!skipShadow && !material.shadowMaterialName.IsEmpty()) {
        Material* shadow = FindMaterial(material.shadowMaterialName);
        if (shadow) {
            material.SetShadowMaterial(shadow);
            return CompileProgramsOnce(device, *shadow, false, visited);
        }
        LogLine::Printf("failed to find shadow map material for `%s'", material.name.CStr());
    }
    material.shadowMaterial = nullptr;
    return true;
}

void MaterialCache::RecompilePrograms(RenderDevice& device, bool skipShadow)
{
    // Must come before the loop. Otherwise the cache would hand back the existing shaders and
    // programs, and their unforced Load() and Link() would return without building anything.
    shaders_.Clear();
    // Results are not checked, so one failing material does not stop the rest. A shadow material
    // shared by several materials is visited once for each of them, but after the first visit its
    // shaders and programs come from the refilled cache.
    for (const auto& entry : materials_)
        if (entry.value->loaded)
            CompilePrograms(device, *entry.value, skipShadow);
}
