// Arbitrary bytes as a sound and reverb definition file (".sdef"), read from
// memory by SoundDefs::LoadFile; every reverb it defined is then set up as a
// ReverbEffect and run over one block of noise. Impulse file names are
// dropped first, so that no input opens files. The first kPlayedSounds
// sound definitions are then played as an actor plays them: a sample picked
// (one of its own, null only when it has none), its random spreads applied,
// and a tone looping as the picked sample does placed in 2D or 3D with the
// definition's settings and mixed for one block (no sample file is read).
// Besides the sanitizers' checks it traps when a second run of the same
// input leaves memory allocated.
//
// Seeds: fuzz/seeds/SoundDefsFuzz/ holds small files of every statement and
// sounds to play (3D and 2D, huge, negative and crossed settings).
// fuzz-libraries: engine_runtime
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "audio/Audio.h"
#include "audio/HighLevelAudio.h"
#include "audio/mixer/AudioSample.h"
#include "audio/mixer/MixSource.h"
#include "audio/playback/PlaybackDevice.h"
#include "core/io/MemoryStream.h"
#include "engine/runtime/ReverbEffect.h"
#include "engine/runtime/SoundDefs.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int32_t kFuzzSampleRate = 8000;          // keeps the clamped rings small
constexpr int32_t kBlockFrames = 256;
constexpr int32_t kSamplePicks = 4;
constexpr int32_t kPlayedSounds = 32;
constexpr int32_t kToneFrames = 64;

// A short square tone, looping or not.
Ref<AudioSample> MakeTone(bool loop)
{
    int16_t frames[kToneFrames];
    for (int32_t i = 0; i < kToneFrames; ++i)
        frames[i] = int16_t(i & 8 ? 12000 : -12000);
    AudioSampleInfo info;
    info.length = kToneFrames;
    info.loopEnd = loop ? kToneFrames : 0;
    info.loopMode = loop ? kAudioLoopForward : kAudioLoopNone;
    Ref<AudioSample> tone(new AudioSample);
    FuzzCheck(tone->SetData(info, frames, int32_t(sizeof frames), 0, true) && tone->Prepare());
    return tone;
}

// What Actor::PlaySound does with a definition, on a source of its own.
void PlaySoundDef(HighLevelAudio& audio, SoundDef& definition, const Ref<AudioSample> (&tones)[2])
{
    const SoundDef::Sample* sample = nullptr;
    for (int32_t i = 0; i < kSamplePicks; ++i) {
        sample = definition.PickSample();
        FuzzCheck(definition.samples.IsEmpty() ? sample == nullptr
                                               : sample >= definition.samples.begin() &&
                                                     sample < definition.samples.end());
    }
    if (!sample)
        return;
    float volume = definition.volume, pitch = definition.pitch;
    definition.ApplyRandom(volume, pitch);
    MixSource* source = audio.CreateSource();
    if (!source)
        return;
    source->SetVolume(0.0f);
    source->SetSample(tones[sample->loop >= 0].Get());
    if (definition.is2D) {
        source->SetPan(0.5f);
        source->SetPitch(pitch);
        source->SetVolume(volume);
    } else {
        audio.SetSource3D(source, Geom::Vec3(3.0f, 4.0f, 0.0f), Geom::Vec3(-20.0f, 0.0f, 0.0f), definition.nearRadius,
                          definition.farRadius, definition.falloff, volume, pitch, definition.doppler);
    }
    source->Play(true);
    int16_t out[2 * kBlockFrames];
    const PlaybackInfo info = PlaybackInfo::For("fuzz", kFuzzSampleRate, 2, 0.05f);
    audio.MixCallback(out, kBlockFrames, &info);
    FuzzCheck(audio.DetachSource(source));
    MixSource::Free(source);
}

void ParseSoundDefsFuzz(const uint8_t* data, int32_t size)
{
    SoundDefs defs;
    MemoryStream stream = MemoryStream::FromBuffer(data, size);
    defs.LoadFile(String("Sounds/fuzz.sdef"), &stream);
    for (const auto& entry : defs.Reverbs()) {
        ReverbDef& definition = *entry.value;
        definition.convolveFile = String();
        Ref<ReverbEffect> effect(new ReverbEffect);
        if (!effect->Setup(definition, kFuzzSampleRate))
            continue;
        float block[2 * kBlockFrames];
        uint32_t noise = 1;
        for (float& sample : block) {
            noise = noise * 1664525u + 1013904223u;
            sample = float(int32_t(noise >> 16) - 32768) / 32768.0f;
        }
        effect->Process(block, kBlockFrames);
        effect->Reset();
    }
    const Ref<AudioSample> tones[2] = {MakeTone(false), MakeTone(true)};
    HighLevelAudio audio(1);
    audio.SetSampleRate(kFuzzSampleRate);
    int32_t played = 0;
    for (const auto& entry : defs.Sounds()) {
        if (played++ == kPlayedSounds)
            break;
        PlaySoundDef(audio, *entry.value, tones);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Audio::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 14))
        return 0;
    FuzzTrapOnLeak([=] { ParseSoundDefsFuzz(data, int32_t(size)); });
    return 0;
}
