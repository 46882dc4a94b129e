#include "engine/runtime/SoundDefs.h"

#include "core/text/String.h"
#include "engine/runtime/StandInJournal.h"

void SoundDefs::SetAudio(HighLevelAudio* newAudio)
{
    audio = newAudio;
    StandInJournal::Note("SoundDefs::SetAudio");
}

bool SoundDefs::LoadAll(const String& folder)
{
    StandInJournal::Note("SoundDefs::LoadAll %s", folder.CStr());
    return true;
}

void SoundDefs::Precache(const char* text, int32_t length, uint32_t)
{
    StandInJournal::Note("SoundDefs::Precache %.*s", int(length), text);
}
