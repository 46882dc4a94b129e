#include "engine/runtime/SoundDefs.h"

#include "audio/HighLevelAudio.h"
#include "core/io/BufferedStream.h"
#include "core/io/Path.h"
#include "core/io/Vfs.h"
#include "core/io/VfsFile.h"
#include "core/system/Log.h"
#include "engine/resources/MaterialDefinitionReader.h"

namespace {

constexpr int32_t kDefinitionFileBufferBytes = 8192;

}  // namespace

void SoundDefs::SetAudio(HighLevelAudio* newAudio)
{
    audio = newAudio;
}

bool SoundDefs::LoadAll(const String& folder)
{
    Array<String> files;
    if (Vfs* vfs = Vfs::Get())
        vfs->FindFiles(files, Path(folder).Append(String("*.sdef")).GetString(), true);
    bool allParsed = true;
    for (const String& file : files)
        if (!loadedFiles_.Contains(file) && !LoadFile(file))
            allParsed = false;
    LogLine::Printf("%d sound defs found", sounds_.Count());
    LogLine::Printf("%d reverb defs found", reverbs_.Count());
    return allParsed;
}

bool SoundDefs::LoadFile(const String& path, Stream* stream)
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
        return Parse(reader, Path(path).Append(String("..")).GetString());
    }
    MaterialDefinitionReader reader(*stream, path);
    return Parse(reader, Path(path).Append(String("..")).GetString());
}

Ref<SoundDef> SoundDefs::Find(HashedName& name)
{
    Ref<SoundDef>* found = sounds_.FindValue(name);
    return found ? *found : Ref<SoundDef>();
}

Ref<ReverbDef> SoundDefs::FindReverb(HashedName& name)
{
    Ref<ReverbDef>* found = reverbs_.FindValue(name);
    return found ? *found : Ref<ReverbDef>();
}

bool SoundDefs::Precache(const char* text, int32_t length, uint32_t hash)
{
    HashedName name(text, length);
    name.hash = hash;
    Ref<SoundDef> sound = Find(name);
    if (!sound || !audio)
        return false;
    bool allLoaded = true;
    for (const SoundDef::Sample& sample : sound->samples) {
        const AudioSample* loaded = sample.loop < 0 ? audio->LoadSound(sample.file) : audio->LoadLoopingSound(sample.file);
        if (!loaded)
            allLoaded = false;
    }
    return allLoaded;
}
