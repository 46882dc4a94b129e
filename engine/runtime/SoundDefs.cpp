/*
 * Fills two name-keyed maps from definition files and answers lookups in them. LoadAll hands the
 * folder's paths to LoadFile, which has files_ run Parse on them. Precache needs both a loaded
 * definition and the audio from SetAudio.
 */
#include "engine/runtime/SoundDefs.h"

#include "audio/HighLevelAudio.h"
#include "core/io/Path.h"
#include "core/system/Log.h"
#include "engine/resources/MaterialDefinitionReader.h"

void SoundDefs::SetAudio(HighLevelAudio* newAudio)
{
    audio = newAudio;
}

bool SoundDefs::LoadAll(const String& folder)
{
    const bool allParsed = DefinitionFiles::LoadFolder(folder, "*.sdef", true,
                                                       [this](const String& path) { return LoadFile(path); });
    LogLine::Printf("%d sound defs found", sounds_.Count());
    LogLine::Printf("%d reverb defs found", reverbs_.Count());
    return allParsed;
}

bool SoundDefs::LoadFile(const String& path, Stream* stream)
{
    // Sample names are relative to the definition file's own folder; the ".." cancels the file
    // name once ParseSound normalizes the joined path.
    const String folder = Path(path).Append(String("..")).GetString();
    return files_.Load(path, stream, [this, &folder](MaterialDefinitionReader& reader) { return Parse(reader, folder); });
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
    // Must equal the hash HashedName would compute for this text, or Find misses the entry.
    name.hash = hash;
    Ref<SoundDef> sound = Find(name);
    if (!sound || !audio)
        return false;
    // One failed sample does not stop the loop: the rest are still loaded.
    bool allLoaded = true;
    for (const SoundDef::Sample& sample : sound->samples) {
        const AudioSample* loaded = sample.loop < 0 ? audio->LoadSound(sample.file) : audio->LoadLoopingSound(sample.file);
        if (!loaded)
            allLoaded = false;
    }
    return allLoaded;
}
