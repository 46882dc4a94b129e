#pragma once
// SoundDefs: the registry of sound and reverb definitions, read from the
// definition files ("*.sdef") of a folder ("Sounds") once when the game
// starts and read-only afterwards.
//
// A sound definition names sample files (one picked at random per play) with
// pitch, volume, distance range, falloff, Doppler and 2D settings and random
// pitch and volume spreads; a reverb definition holds the parameters of a
// reverb of six comb and two all-pass filters per side, or names an impulse
// file to convolve with (engine/runtime/ReverbEffect.h runs it).
//
// Grammar (words compare byte for byte; keywords of the lexer count as words):
//   file      := { ("sound" | "reverb") NAME "{" item* "}" }
//   sound     := "sample" ["loop"] NAME | NUMBER-KEYWORD NUMBER
//   reverb    := "convolve" STRING | NUMBER-KEYWORD NUMBER
//              | ("comb" | "allpass") NUMBER SIDE "{" (NUMBER-KEYWORD NUMBER)* "}"
// SIDE is "left", "right" or any other word for both. The first error ends
// the file (logged as "<what> at line %d in file %s"); what was defined
// before it stays.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/HashedName.h"
#include "core/text/String.h"
#include "engine/resources/DefinitionFiles.h"
#include "engine/objects/ActorWorld.h"

class HighLevelAudio;
class MaterialDefinitionReader;
class Stream;

// A sound definition; the actors' view of it (engine/objects/ActorWorld.h)
// holds pitch, volume, radii, falloff, Doppler and 2D.
class SoundDef : public RefCounted, public Engine::ActorWorld::SoundDefInfo {
public:
    using Sample = Engine::ActorWorld::SoundSample;   // loop -1 one-shot, 0 looping

    // Uniform over the samples, from a process-wide generator; null for none.
    const Sample* PickSample() override;
    // Pitch spread in cents, volume spread as a fraction, from a second
    // process-wide generator; both generators are safe on any thread.
    void Randomize(float& volumeInOut, float& pitchInOut);
    void ApplyRandom(float& volumeInOut, float& pitchInOut) override { Randomize(volumeInOut, pitchInOut); }
    // Randomize's arithmetic for the low 32 bits of its three draws: u, the
    // inversion bit, v.
    void ApplySpreads(const uint32_t (&draws)[3], float& volumeInOut, float& pitchInOut) const;

    float pitchSpread = 0.0f;                        // "pitch_random", cents
    float volumeSpread = 0.0f;                       // "volume_random"
    Array<Sample> samples;                           // "sample", file order
};

// One comb filter of one side of a reverb definition; cutoff and resonance
// are kept for the definition's users, the reverb itself ignores them.
struct ReverbCombDef {
    float delay = 0.0f;
    float gain = 0.0f;
    float feedback = 0.0f;
    float cutoff = 0.0f;
    float resonance = 0.0f;
};
struct ReverbAllpassDef {
    float delay = 0.0f;
    float gain = 0.0f;
};

class ReverbDef : public RefCounted {
public:
    static constexpr int32_t kCombCount = 6;
    static constexpr int32_t kAllpassCount = 2;

    float gain = 1.0f;                               // "gain"
    float convolveGain = 1.0f;                       // "convolve_gain"
    float feedback = 1.0f;                           // "feedback"
    float delay = 1.0f;                              // "delay", seconds scale
    float delayOffset = 0.0f;                        // "delay_offset", seconds
    float delayOffsetRight = 0.0f;                   // "delay_offset_right", seconds
    ReverbCombDef combs[kCombCount][2];              // [index][left, right]
    ReverbAllpassDef allpasses[kAllpassCount][2];
    String convolveFile;                             // "convolve", under "Sounds/"; empty for none
    String name;                                     // as defined; for messages
};

class SoundDefs {
public:
    SoundDefs() = default;
    SoundDefs(const SoundDefs&) = delete;
    SoundDefs& operator=(const SoundDefs&) = delete;

    void SetAudio(HighLevelAudio* audio);            // may be null: nothing precaches

    // Every definition file of the folder not parsed yet, then the counts
    // logged. True when each parsed without error.
    bool LoadAll(const String& folder);
    // One file, from the stream when given (else opened through the file
    // system); true when parsed before or parsed without error.
    bool LoadFile(const String& path, Stream* stream = nullptr);

    // By name as text and length; the hash is computed once into the name.
    Ref<SoundDef> Find(HashedName& name);
    Ref<SoundDef> Find(HashedName&& name) { return Find(name); }
    Ref<ReverbDef> FindReverb(HashedName& name);
    Ref<ReverbDef> FindReverb(HashedName&& name) { return FindReverb(name); }
    int32_t SoundCount() const { return sounds_.Count(); }
    int32_t ReverbCount() const { return reverbs_.Count(); }
    const HashMap<String, Ref<SoundDef>>& Sounds() const { return sounds_; }      // in definition order
    const HashMap<String, Ref<ReverbDef>>& Reverbs() const { return reverbs_; }   // in definition order

    // Loads every sample of the definition through the audio's sample cache,
    // in order. True when the definition exists, the audio is set and all
    // loaded.
    bool Precache(const char* text, int32_t length, uint32_t hash);

    HighLevelAudio* audio = nullptr;                 // not owned

private:
    bool Parse(MaterialDefinitionReader& reader, const String& sampleFolder);
    bool ParseSound(MaterialDefinitionReader& reader, const String& sampleFolder);
    bool ParseReverb(MaterialDefinitionReader& reader);
    bool ParseFilterBlock(MaterialDefinitionReader& reader, ReverbDef& reverb, bool comb);

    DefinitionFiles files_;                          // the paths already parsed
    HashMap<String, Ref<SoundDef>> sounds_;
    HashMap<String, Ref<ReverbDef>> reverbs_;
};
