#pragma once
// SoftwareMixer: mixes the sound-effect voices (MixSource) into a 32-bit
// stereo accumulator, once per device callback, on the mixing thread.
//
// A block (Mix):
//   1. the pending command batch is applied (FlushInternal): game threads
//      queue commands under the queue lock; the swap of the two batches is
//      the only time the mixing thread takes it;
//   2. the audible sources (active, volume above 0: the active list) are
//      sorted (SortVoices) and the first voice-limit of them mixed through
//      MixVoice, each with the master volume, plus a look-ahead of L frames
//      rendered from a copy of its state; voices with impulse responses are
//      rendered at full gain into a scratch and filtered into both channels;
//   3. the first L frames fade from the previous block's look-ahead to this
//      block's rendering, which hides parameter jumps (weights fall from 256
//      in steps of (65536 / L) >> 8 per frame);
//   4. voices over the limit and idle active ones advance silently
//      (SkipVoice) and lose their impulse responses.
// A one-shot voice that ends in a block leaves the active list in that block.
//
// Values: output rate 44100; crossfade length L 551 frames at construction
// but rate / 204 after SetSampleRate (216 at 44100); a block shorter than L
// sets L to frames / 2 until the next SetCrossfadeLength or SetSampleRate;
// 32 voice slots; master volume 16.16.
//
// Threads: Mix holds the mix lock for the whole block; every other operation
// here takes it for its own duration (and DetachSource and SetHrtfTable the
// queue lock after it). See audio/mixer/MixerLocks.h for the order.
#include <cstdint>

#include "audio/dsp/FilterRing.h"
#include "audio/mixer/MixCommands.h"
#include "audio/mixer/MixSource.h"
#include "core/containers/Array.h"
#include "core/threads/Mutex.h"

class HrtfSet;

// A source list linked through the sources' own previous and next pointers.
struct MixSourceList {
    MixSource* first = nullptr;
    MixSource* last = nullptr;
    int32_t count = 0;

    void Append(MixSource* source);
    void Remove(MixSource* source);
};

struct MixerStats {
    int32_t activeSources;                       // in the active list
    int32_t sources;                             // linked to this mixer
    int32_t voiceSlots;                          // the voice limit
};

class SoftwareMixer {
public:
    static constexpr int32_t kDefaultSampleRate = 44100;
    static constexpr int32_t kDefaultCrossfadeLength = 551;
    static constexpr int32_t kCrossfadeRateDivisor = 204;
    static constexpr int32_t kDefaultVoiceSlots = 32;
    static constexpr int32_t kUnityMasterVolume = 65536;

    SoftwareMixer();
    // Frees every source still linked (their owners' pointers then dangle).
    ~SoftwareMixer();
    SoftwareMixer(const SoftwareMixer&) = delete;
    SoftwareMixer& operator=(const SoftwareMixer&) = delete;

    MixSource* CreateSource();                   // idle and silent; null when the pool has no memory
    // Drops the source's queued commands and unlinks it; the caller frees it
    // (MixSource::Free). False for a source of another mixer or none.
    bool DetachSource(MixSource* source);

    bool SetSampleRate(int32_t rate);            // false below 1; L becomes rate / 204
    void SetCrossfadeLength(int32_t frames);     // L = max(frames, 0)
    void SetMaxVoices(int32_t voices);           // at least 1
    void SetMasterVolume(float volume);          // 0..1
    // Switching the table (or to none) drops every source's impulse
    // responses; a source gets new ones only through MixSource::SetHrir. The
    // table itself stays with the caller.
    void SetHrtfTable(const HrtfSet* table);
    MixerStats GetStats();

    // Adds the block to out (2 x frames interleaved stereo values).
    void Mix(int32_t* out, int32_t frames);
    // Queued commands apply at the start of the next block: nothing to push.
    void Flush() {}

    int32_t GetCrossfadeLength();
    int32_t GetMasterVolume();                   // 16.16

private:
    friend class MixSource;

    // Sources.
    bool SelectSource(MixSource* source);        // queue lock held; false when storage fails
    void Unlink(MixSource* source);              // both locks: commands dropped, out of its list
    MixSourceList& ListOf(const MixSource& source) { return source.IsAudible() ? active_ : idle_; }
    void ResetCrossfadeTail();                   // mix lock held

    // Commands (MixerFlush.cpp).
    void FlushInternal();
    void ApplyBatch(MixCommandBuffer& batch);
    void ApplyCommand(MixSource& source, MixCommandCode code, const int32_t* operands, MixCommandBuffer& batch);
    void UpdateStep(MixSource& source);

    // The block (MixerBlock.cpp).
    void SortVoices();
    bool PrepareBuffers(int32_t frames);
    void MixSourceVoice(MixSource& source, int32_t frames);
    void RenderVoice(MixSource& source, int32_t frames, int32_t* into);
    void FilterHrtfVoice(MixSource& source, int32_t frames);
    void EndOneShot(MixSource& source);
    void Crossfade(int32_t frames);
    void SkipSource(MixSource& source, int32_t frames);

    SpinLock mixLock_;
    SpinLock queueLock_;
    int32_t outputRate_ = kDefaultSampleRate;
    int32_t crossfadeLength_ = kDefaultCrossfadeLength;
    Array<MixSource*> voiceSlots_;               // the sources mixed in the last block, null beyond
    Array<MixSource*> sortedVoices_;             // scratch: the active list in priority order
    MixSourceList active_;                       // active with a volume above 0
    MixSourceList idle_;                         // every other source of this mixer
    int32_t masterVolume_ = kUnityMasterVolume;
    MixCommandBuffer batches_[2];
    MixCommandBuffer* current_ = &batches_[0];   // setters append here
    MixCommandBuffer* pending_ = &batches_[1];   // applied by FlushInternal
    Array<int32_t> crossfadeTail_;               // the previous block's look-ahead, 2 x L
    Array<int32_t> accumulator_;                 // this block and its look-ahead, 2 x (frames + L)
    Array<int32_t> hrtfScratch_;                 // one filtered voice, the same size
    Array<float> hrtfInputs_;                    // its left values as the filter takes them
    Array<float> hrtfOutputs_;                   // the filter's left outputs, then its right ones
    AlignedArray<float> hrtfLine_;               // the filter's history and inputs in one run
};
