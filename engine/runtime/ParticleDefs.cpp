/*
 * Keeps effect definitions by name and fills them from files. LoadAll passes each listed path to
 * LoadFile, which lets files_ run Parse on the file, and parsing comes back through AddEffect for
 * every effect met.
 */
#include "engine/runtime/ParticleDefs.h"

#include "core/system/Log.h"
#include "engine/resources/MaterialDefinitionReader.h"

Ref<ParticleEffectDef> ParticleDefs::Find(HashedName& name)
{
    Ref<ParticleEffectDef>* found = effects_.FindValue(name);
    return found ? *found : Ref<ParticleEffectDef>();
}

bool ParticleDefs::Exists(HashedName& name)
{
    return effects_.FindValue(name) != nullptr;
}

ParticleEffectDef* ParticleDefs::AddEffect(const String& name)
{
    Ref<ParticleEffectDef> effect(new ParticleEffectDef);
    if (!effect)
        return nullptr;
    auto entry = effects_.FindOrAdd(name);
    if (!entry)
        return nullptr;
    // A newly made entry holds a null reference, so a non-null one means the name was taken.
    if (entry.Value())
        LogLine::Printf("warning: redefinition of particle effect `%s'", name.CStr());
    entry.Value() = effect;
    return effect.Get();
}

bool ParticleDefs::LoadAll(const String& folder)
{
    const bool allParsed = DefinitionFiles::LoadFolder(folder, "*.pdef", true,
                                                       [this](const String& path) { return LoadFile(path); });
    // Counts the whole registry, including effects entered before this call.
    LogLine::Printf("%d particle effects found", effects_.Count());
    return allParsed;
}

bool ParticleDefs::LoadFile(const String& path, Stream* stream)
{
    return files_.Load(path, stream, [this](MaterialDefinitionReader& reader) { return Parse(reader); });
}
