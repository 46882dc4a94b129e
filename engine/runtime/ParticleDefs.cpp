#include "engine/runtime/ParticleDefs.h"

#include "core/io/BufferedStream.h"
#include "core/io/Path.h"
#include "core/io/Vfs.h"
#include "core/io/VfsFile.h"
#include "core/system/Log.h"
#include "engine/resources/MaterialDefinitionReader.h"

namespace {

constexpr int32_t kDefinitionFileBufferBytes = 8192;

}  // namespace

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
    if (entry.Value())
        LogLine::Printf("warning: redefinition of particle effect `%s'", name.CStr());
    entry.Value() = effect;
    return effect.Get();
}

bool ParticleDefs::LoadAll(const String& folder)
{
    Array<String> files;
    if (Vfs* vfs = Vfs::Get())
        vfs->FindFiles(files, Path(folder).Append(String("*.pdef")).GetString(), true);
    bool allParsed = true;
    for (const String& file : files)
        if (!loadedFiles_.Contains(file) && !LoadFile(file))
            allParsed = false;
    LogLine::Printf("%d particle effects found", effects_.Count());
    return allParsed;
}

bool ParticleDefs::LoadFile(const String& path, Stream* stream)
{
    if (loadedFiles_.Contains(path))
        return true;
    if (loadedFiles_.Add(path) < 0)
        return false;
    if (!stream) {
        VfsFile file;
        if (!file.Open(path, File::ModeRead, File::ShareAll))
            return false;                            // the file system logged it
        BufferedStream buffered(&file, kDefinitionFileBufferBytes);
        MaterialDefinitionReader reader(buffered, path);
        return Parse(reader);
    }
    MaterialDefinitionReader reader(*stream, path);
    return Parse(reader);
}
