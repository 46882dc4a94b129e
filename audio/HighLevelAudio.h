#pragma once
// HighLevelAudio: the one object through which the engine makes sound. It
// gathers the voice mixer for sound effects, a cache of decoded samples by
// file name, the tracker-module player and the streaming service for music
// and streamed sounds, the listener that places 3D sources, and the HRTF set.
//
// It owns no output: the host starts the module (Audio::Init), builds the
// facade, creates a device (CreatePlaybackDevice into CurrentPlaybackDevice),
// binds MixCallback with PlaybackDevice::SetMixCallback and starts it; every
// audible sample then goes through MixCallback on the "audio mixing" thread.
//
// The mix (MixCallback), all under audioLock:
//   1. device rate and latency from the info;
//   2. the stereo accumulator sized to the request and zeroed;
//   3. the sound-effect voices (SoftwareMixer::Mix);
//   4. the post-mix delegate (the runtime's water filter and reverbs) on the
//      voices alone, under postMixLock, with sampleRate;
//   5. while music is enabled: the module, then every stream from slot 0,
//      each scaled by its volume times the music (or sound) volume;
//   6. saturated to 16 bits in the device's channel count: always mixed in
//      stereo, a one-channel device gets the left values, a wider one left,
//      right and silence.
//
// Music: one module or one streamed music at a time. Names ending in "wav",
// "WAV", "kwl", "KWL", "mood" or "MOOD" (exactly these cases) are streamed,
// anything else is loaded as a tracker module. A change of streamed music
// fades the old stream out while the new one fades in; a module stops at
// once. Every start or stop resets the music clock and frame count.
//
// 3D: SetSource3D computes gain (distance roll-off), pan, Doppler pitch and,
// with HRTF on, the impulse-response pair of the direction, and queues them
// on the source as one batch. Listener axes are rows: forward, left, up.
//
// Locks, in the order they may be taken: audioLock (volumes, rates, music,
// the HRTF switch, the whole mix callback), then postMixLock, the mixer's
// locks, the module player's and the streaming service's. soundLock (sample
// cache and ring) comes before a source's queue lock. SetSource3D and
// SetListener take no facade lock: the caller keeps them, and the HRTF
// switch, on one thread. Sample files are decoded on the caller's thread
// under soundLock, never on the mixing thread.
#include <cstdint>

#include "audio/hrtf/HrtfSet.h"
#include "audio/mixer/AudioSample.h"
#include "audio/mixer/SoftwareMixer.h"
#include "audio/module/ModulePlayer.h"
#include "audio/playback/MusicStreaming.h"
#include "core/containers/Array.h"
#include "core/containers/Delegate.h"
#include "core/containers/HashMap.h"
#include "core/object/RefCounted.h"
#include "core/text/String.h"
#include "core/threads/Mutex.h"
#include "geom/Mat3.h"
#include "geom/Vec3.h"

class Stream;
struct PlaybackInfo;

// (stereo accumulator, frames, sample rate): may change the voices' mix in place.
using PostMixDelegate = Delegate<void(int32_t*, int32_t, int32_t)>;

class HighLevelAudio : public RefCounted {
public:
    static constexpr float kSpeedOfSound = 343.3f;          // units per second
    static constexpr float kMaxDopplerSpeed = 343.29898f;   // a faster approach counts as this
    static constexpr float kMinDistance = 0.001f;
    static constexpr float kDegreesPerRadian = 57.29578f;
    static constexpr int32_t kInlineHrirTaps = 512;         // longer responses go to the heap

    // ringVoices (at least 1) facade-owned sources for PlaySound.
    explicit HighLevelAudio(int32_t ringVoices);
    ~HighLevelAudio() override;                  // frees the ring's sources first

    // Samples and one-shot sounds. A sample stays cached under the name exactly
    // as given, decoded once: the loop flag counts only for the first load. A
    // name that fails is not cached and is tried again next time. skipLock:
    // the caller already holds soundLock.
    AudioSample* GetOrLoadSample(const String& name, bool loop, bool skipLock = false);
    AudioSample* LoadSound(const String& name, bool skipLock = false) { return GetOrLoadSample(name, false, skipLock); }
    AudioSample* LoadLoopingSound(const String& name, bool skipLock = false)
    {
        return GetOrLoadSample(name, true, skipLock);
    }
    // On the next ring source (cutting off the oldest sound once the ring is
    // full): sample, volume (0..1), pan (0 left .. 1 right), pitch (0..1024)
    // and play, in one batch. False when the sample does not load.
    bool PlaySound(const String& name, float volume, float pan, float pitch);

    // Sources the caller owns: it ends them with MixSource::Free, after
    // DetachSource, before the facade goes.
    MixSource* CreateSource();
    bool DetachSource(MixSource* source);
    void SetSource3D(MixSource* source, const Geom::Vec3& position, const Geom::Vec3& velocity, float nearDistance,
                     float farDistance, float rolloff, float volume, float pitch, float dopplerFactor);
    void SetListener(const Geom::Vec3& position, const Geom::Mat3& axes, const Geom::Vec3& velocity);

    // Music. PlayMusic and PlayMusicSource: false only when a module fails to
    // load (the old music has stopped by then); a stream that does not open
    // plays nothing and is not an error.
    bool PlayMusic(const String& name, float fadeSeconds, bool loop);
    bool PlayMusicFromMemory(const String& name, float fadeSeconds, bool loop);   // streamed music copied first
    bool PlayMusicSource(bool streamed, const Ref<Stream>& stream, float fadeSeconds, bool loop);
    void StopMusic(float fadeSeconds);
    void PauseMusic();
    void ResumeMusic();
    void ToggleMusic();
    // Seconds of music that reached the output, smoothed over one device
    // latency; elapsedSeconds is the caller's frame time.
    float GetMusicTime(float elapsedSeconds);

    // Streamed sounds (kind sound): handles, -1 when the stream cannot be opened.
    int32_t PlayStream(const String& name, float fadeInSeconds, bool loop, float volume);
    int32_t PlayStreamSource(const Ref<Stream>& stream, float fadeInSeconds, bool loop, float volume);
    bool IsStreamPlaying(int32_t handle);
    bool SetStreamVolume(int32_t handle, float volume);
    bool StopStream(int32_t handle, float fadeOutSeconds);
    void StopStreamedSounds();

    // Volumes 0..1 (clamped) and rates.
    void SetMusicVolume(float volume);
    float GetMusicVolume();
    void SetSoundVolume(float volume);           // also the mixer's master volume
    float GetSoundVolume();
    void SetSampleRate(int32_t rate);            // module player, mixer, streaming, then sampleRate
    int32_t GetSampleRate() const { return sampleRate_; }
    void SetCrossfadeLength(int32_t frames);

    // Reads "HRIR/hrir_<device rate>.dat" when switching on; when that fails
    // logs "HRTF data not available for samplerate %d" and changes nothing.
    void SetHrtfEnabled(bool on);
    bool IsHrtfEnabled() const { return hrtfEnabled_; }

    void SetPostMixDelegate(const PostMixDelegate& delegate);
    void ClearPostMixDelegate();
    void CallPostMixDelegate(int32_t* accumulator, int32_t frames, int32_t rate);

    // The device's mix callback: frames frames of info->channels values into out.
    void MixCallback(int16_t* out, int32_t frames, const PlaybackInfo* info);
    // After a map load; queued commands need no push, so only the profiler sees it.
    void Flush();

    // State, for the host and the tests.
    SoftwareMixer& GetMixer() { return mixer_; }
    ModulePlayer& GetModulePlayer() { return modulePlayer_; }
    MusicStreaming& GetStreaming() { return streaming_; }
    const HrtfSet& GetHrtf() const { return hrtf_; }
    MixSource* GetRingSource(int32_t index) const { return voiceRing_[index]; }
    int32_t GetRingSize() const { return voiceRing_.count; }
    int32_t GetMusicHandle();
    uint64_t GetMusicFramesMixed();
    int32_t GetDeviceRate();
    float GetDeviceLatency();
    bool IsMusicEnabled();

private:
    void ResetMusicClocks() { musicFramesMixed_ = 0; musicClock_ = 0; }   // audioLock held
    void StopMusicLocked(float fadeSeconds);
    void MixStreams(int32_t frames);
    static Ref<Stream> CopyToMemory(Stream& file);   // null when the copy fails
    void QueueHrir(MixSource& source, const Geom::Vec3& dir);

    Mutex audioLock_;
    float musicVolume_ = 1.0f;
    float soundVolume_ = 1.0f;
    Array<int32_t> mixBuffer_;                   // 2 x frames
    ModulePlayer modulePlayer_;
    Array<int16_t> streamScratch_;               // 2 x frames: streams are opened in stereo
    SoftwareMixer mixer_;
    Mutex soundLock_;
    HashMap<String, Ref<AudioSample>> sampleCache_;
    int32_t nextVoice_ = 0;
    Array<MixSource*> voiceRing_;
    MusicStreaming streaming_;
    int32_t musicHandle_ = -1;
    float deviceLatency_ = 0;                    // seconds
    uint64_t musicFramesMixed_ = 0;
    int32_t deviceRate_ = 44100;
    double musicClock_ = 0;                      // seconds
    bool musicEnabled_ = true;
    Geom::Vec3 listenerPosition_{0, 0, 0};
    Geom::Mat3 listenerAxes_ = Geom::Mat3::Identity;
    Geom::Vec3 listenerVelocity_{0, 0, 0};
    float listenerSpeed_ = 0;
    Mutex postMixLock_;
    int32_t sampleRate_ = 44100;
    PostMixDelegate postMixDelegate_;
    HrtfSet hrtf_;
    bool hrtfEnabled_ = false;
};
