#pragma once
// MixSource: one voice of a SoftwareMixer: a sample with a position, volume,
// pan, pitch and an optional pair of head-related impulse responses.
//
// Game threads never touch a source's playback state: every setter queues a
// command (audio/mixer/MixCommands.h) that the mixer applies at the start of
// its next block. A setter takes the mixer's queue lock itself unless
// skipLock is set; Lock and Unlock hold that lock around several setters
// (called with skipLock) so that they are applied in one block. Nothing that
// takes the mixer's mix lock (creating, destroying or detaching a source, the
// mixer's own setters) may be called between Lock and Unlock.
//
// Reading back: ReadBack (and IsActive, IsPlaying, GetVolume and GetPan)
// give the state of the last applied batch, published at the end of the
// block's flush under a sequence count, so a reader sees one batch's values
// together, never half of two (commands still queued are not seen).
//
// Life: SoftwareMixer::CreateSource makes a source in the mixer's idle list;
// MixSource::Free destroys it (dropping its queued commands) and returns its
// memory to the "MixSource" pools. A detached source (SoftwareMixer::
// DetachSource) belongs to no mixer: its setters do nothing until it is freed.
// Sources still linked when their mixer is destroyed are freed by it.
#include <cstdint>

#include "audio/dsp/HrirFilter.h"
#include "audio/mixer/AudioSample.h"
#include "audio/mixer/MixCommands.h"
#include "audio/mixer/MixVoice.h"
#include "core/memory/Pool.h"
#include "core/object/RefCounted.h"

class SoftwareMixer;

// A source's state as of the last applied batch.
struct MixSourceReadBack {
    bool active;
    bool playing;                                // active, volume above 0 and a sample set
    uint32_t volume;                             // 2^24 = 1.0
    uint32_t pan;                                // 0 .. 0xFF0000
};

class MixSource {
public:
    static constexpr uint32_t kCentrePan = 0x800000;      // a new source's pan, in either unit
    static constexpr uint32_t kCommandPanRight = 0xFF0000;
    static constexpr uint32_t kUnityPitch = 65536;
    static constexpr int32_t kDefaultPriority = 32;
    static constexpr float kMaxPitch = 1024.0f;

    // Destroys the source and returns its memory; null is ignored.
    static void Free(MixSource* source);
    static int32_t LiveCount();                  // sources allocated and not freed, all pool shards

    void Lock();
    void Unlock();
    void SetSample(AudioSample* sample, bool skipLock = false);
    void SetVolume(float volume, bool skipLock = false);          // 0..1
    void SetPan(float pan, bool skipLock = false);                // 0 left .. 1 right (0xFF0000)
    void SetPitch(float pitch, bool skipLock = false);            // 0..1024, 1 = the sample's own rate
    // taps taps per ear (the newest input weighted by the last tap; see
    // HrirFilter); 0 taps plays the voice unfiltered again.
    void SetHrir(const float* left, const float* right, int32_t taps, bool skipLock = false);
    void Play(bool restart, bool skipLock = false);               // restart: from position 0
    void Stop(bool skipLock = false);

    MixSourceReadBack ReadBack() const;
    bool IsActive() const { return ReadBack().active; }
    bool IsPlaying() const { return ReadBack().playing; }
    uint32_t GetVolume() const { return ReadBack().volume; }
    uint32_t GetPan() const { return ReadBack().pan; }
    SoftwareMixer* GetMixer() const { return mixer_; }
    // The mixer's working copies: read only while no block is mixed.
    const MixVoiceState& GetVoiceState() const { return state_; }
    int32_t GetHrirLength() const { return hrir_.GetLength(); }

private:
    friend class SoftwareMixer;
    friend struct MixSourceList;
    friend class TypedPoolShards<MixSource>;

    static constexpr uint32_t kPublishedActive = 1;
    static constexpr uint32_t kPublishedPlaying = 2;

    explicit MixSource(SoftwareMixer* mixer);
    ~MixSource();
    MixSource(const MixSource&) = delete;
    MixSource& operator=(const MixSource&) = delete;

    static MixSource* Allocate(SoftwareMixer* mixer);    // null when the pool has no memory
    bool IsAudible() const { return active_ && volume_ > 0; }   // exactly the sources of the active list
    void Publish();                              // the read-back values, from the mixing thread
    template <typename... Operands>
    void Queue(bool skipLock, MixCommandCode code, Operands... operands);

    MixSource* previous_ = nullptr;              // list links
    MixSource* next_ = nullptr;
    Ref<AudioSample> sample_;
    MixVoiceState state_;
    uint32_t volume_ = 0;                        // 2^24 = 1.0
    uint32_t pan_ = kCentrePan;                  // 0 .. 0xFF0000
    uint32_t pitch_ = kUnityPitch;               // 16.16
    int32_t priority_ = kDefaultPriority;        // lower sorts first; no command changes it
    bool active_ = false;
    SoftwareMixer* mixer_;                       // null once detached
    HrirFilter hrir_;
    volatile uint32_t publishedSequence_ = 0;   // odd while Publish writes
    volatile uint32_t publishedFlags_ = 0;
    volatile uint32_t publishedVolume_ = 0;
    volatile uint32_t publishedPan_ = kCentrePan;
};
