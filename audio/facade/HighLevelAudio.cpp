// HighLevelAudio: construction, samples and one-shot sounds, volumes, rates,
// the post-mix delegate and streamed sounds.
#include "audio/HighLevelAudio.h"

#include <algorithm>

#include "core/io/Vfs.h"
#include "core/io/VfsFile.h"
#include "core/system/Profiler.h"

namespace {

// The test is written as value > 0 so that a NaN fails it and becomes 0.
float ClampVolume(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

}  // namespace

HighLevelAudio::HighLevelAudio(int32_t ringVoices)
{
    const int32_t voices = std::max(ringVoices, 1);
    if (!voiceRing_.Reserve(voices))
        return;
    // A source that cannot be created is skipped, so the ring may hold fewer voices than asked
    // for, or none; PlaySound checks for an empty ring and wraps at the real count.
    for (int32_t i = 0; i < voices; ++i)
        if (MixSource* source = mixer_.CreateSource())
            voiceRing_.Add(source);
}

HighLevelAudio::~HighLevelAudio()
{
    for (MixSource* source : voiceRing_) {
        mixer_.DetachSource(source);
        MixSource::Free(source);
    }
    voiceRing_.Clear();
}

AudioSample* HighLevelAudio::GetOrLoadSample(const String& name, bool loop, bool skipLock)
{
    // PlaySound already holds soundLock_ and passes skipLock as true; a caller doing so must hold
    // the lock for the whole call.
    MutexLock lock(&soundLock_, skipLock);
    // loop counts only on the load: a cached sample is returned as it was first loaded, whatever
    // loop says now.
    if (Ref<AudioSample>* cached = sampleCache_.FindValue(name))
        return cached->Get();
    Ref<AudioSample> sample(new AudioSample);
    Ref<VfsFile> file = Vfs::OpenFile(name);
    if (!sample || !file || !sample->LoadFromStream(file.Get(), loop))
        return nullptr;
    auto entry = sampleCache_.FindOrAdd(name);
    // The caller gets a bare pointer that the cache's reference keeps alive, so a sample that
    // found no place in the cache is released here instead of returned.
    if (entry.Index() < 0)
        return nullptr;
    entry.Value() = sample;
    return sample.Get();
}

bool HighLevelAudio::PlaySound(const String& name, float volume, float pan, float pitch)
{
    MutexLock lock(soundLock_);
    AudioSample* sample = GetOrLoadSample(name, false, true);
    if (!sample || voiceRing_.IsEmpty())
        return false;
    MixSource& source = *voiceRing_[nextVoice_];
    // The settings are made under one hold of the source's lock, so no other holder can meet the
    // new sample with the previous sound's volume or pitch.
    source.Lock();
    source.SetSample(sample, true);
    source.SetVolume(volume, true);
    source.SetPan(pan, true);
    source.SetPitch(pitch, true);
    source.Play(true, true);
    source.Unlock();
    // Voices are reused in turn without asking whether they have finished: with 4 voices the fifth
    // sound takes over the source of the first.
    nextVoice_ = (nextVoice_ + 1) % voiceRing_.count;
    return true;
}

MixSource* HighLevelAudio::CreateSource() { return mixer_.CreateSource(); }

bool HighLevelAudio::DetachSource(MixSource* source) { return mixer_.DetachSource(source); }

int32_t HighLevelAudio::PlayStream(const String& name, float fadeInSeconds, bool loop, float volume)
{
    Ref<VfsFile> file = Vfs::OpenFile(name);
    return PlayStreamSource(Ref<Stream>(file.Get()), fadeInSeconds, loop, volume);
}

int32_t HighLevelAudio::PlayStreamSource(const Ref<Stream>& stream, float fadeInSeconds, bool loop, float volume)
{
    return streaming_.Open(stream, 2, loop, fadeInSeconds, volume, kStreamSound);
}

bool HighLevelAudio::IsStreamPlaying(int32_t handle) { return streaming_.IsValid(handle); }

bool HighLevelAudio::SetStreamVolume(int32_t handle, float volume) { return streaming_.SetVolume(handle, volume); }

bool HighLevelAudio::StopStream(int32_t handle, float fadeOutSeconds) { return streaming_.Close(handle, fadeOutSeconds); }

void HighLevelAudio::StopStreamedSounds() { streaming_.CloseAllOfKind(kStreamSound); }

void HighLevelAudio::SetMusicVolume(float volume)
{
    MutexLock lock(audioLock_);
    musicVolume_ = ClampVolume(volume);
    modulePlayer_.SetVolume(musicVolume_);
}

float HighLevelAudio::GetMusicVolume()
{
    MutexLock lock(audioLock_);
    return musicVolume_;
}

void HighLevelAudio::SetSoundVolume(float volume)
{
    MutexLock lock(audioLock_);
    // The volume is kept as well as passed on: the mixer's master volume does not reach streamed
    // sounds, which MixStreams scales by soundVolume_ itself.
    soundVolume_ = ClampVolume(volume);
    mixer_.SetMasterVolume(soundVolume_);
}

float HighLevelAudio::GetSoundVolume()
{
    MutexLock lock(audioLock_);
    return soundVolume_;
}

void HighLevelAudio::SetSampleRate(int32_t rate)
{
    MutexLock lock(audioLock_);
    modulePlayer_.SetSampleRate(rate);
    mixer_.SetSampleRate(rate);
    streaming_.SetSampleRate(rate);
    sampleRate_ = rate;
}

void HighLevelAudio::SetCrossfadeLength(int32_t frames)
{
    MutexLock lock(audioLock_);
    mixer_.SetCrossfadeLength(frames);
}

void HighLevelAudio::SetPostMixDelegate(const PostMixDelegate& delegate)
{
    MutexLock lock(postMixLock_);
    postMixDelegate_ = delegate;
}

void HighLevelAudio::ClearPostMixDelegate()
{
    MutexLock lock(postMixLock_);
    postMixDelegate_.Reset();
}

void HighLevelAudio::CallPostMixDelegate(int32_t* accumulator, int32_t frames, int32_t rate)
{
    // MixCallback calls this with audioLock_ held, so the order is audioLock_, then postMixLock_;
    // taking them the other way round could deadlock. Holding the lock through the call makes
    // ClearPostMixDelegate on another thread wait until a running delegate has returned.
    MutexLock lock(postMixLock_);
    postMixDelegate_.Invoke(accumulator, frames, rate);
}

void HighLevelAudio::Flush()
{
    ProfileScope scope("HighLevelAudio::Flush");
    mixer_.Flush();
}

int32_t HighLevelAudio::GetMusicHandle()
{
    MutexLock lock(audioLock_);
    return musicHandle_;
}

uint64_t HighLevelAudio::GetMusicFramesMixed()
{
    MutexLock lock(audioLock_);
    return musicFramesMixed_;
}

int32_t HighLevelAudio::GetDeviceRate()
{
    MutexLock lock(audioLock_);
    return deviceRate_;
}

float HighLevelAudio::GetDeviceLatency()
{
    MutexLock lock(audioLock_);
    return deviceLatency_;
}

bool HighLevelAudio::IsMusicEnabled()
{
    MutexLock lock(audioLock_);
    return musicEnabled_;
}
