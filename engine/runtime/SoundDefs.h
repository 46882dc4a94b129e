#pragma once
// SoundDefs: the registry of sound and reverb definitions ("*.sdef" in the
// folder "Sounds"), which plays through the audio facade it is given. This
// declaration carries what the Runtime drives; until the definitions are
// read nothing is loaded and nothing is precached (each call is noted in
// the StandInJournal).
#include <cstdint>

class HighLevelAudio;
class String;

class SoundDefs {
public:
    void SetAudio(HighLevelAudio* audio);            // may be null: no sound
    bool LoadAll(const String& folder);              // every definition file of the folder
    // Loads the samples of the definition named by text (length bytes,
    // hash as the string caches it); names that are no definition are ignored.
    void Precache(const char* text, int32_t length, uint32_t hash);

    HighLevelAudio* audio = nullptr;                 // not owned
};
