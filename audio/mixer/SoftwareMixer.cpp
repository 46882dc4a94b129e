/*
 * Keeps the mixer's sources and settings consistent between the threads that change them and the
 * one that mixes. A linked source sits in one of two lists, chosen by whether it is audible: it
 * starts idle, moves as commands apply and leaves when detached. List and setting changes take the
 * mix lock and so wait for a running block, while SelectSource works on the batch being filled.
 */
#include "audio/mixer/SoftwareMixer.h"

#include <algorithm>

#include "audio/mixer/MixerLocks.h"

void MixSourceList::Append(MixSource* source)
{
    source->previous_ = last;
    source->next_ = nullptr;
    if (last)
        last->next_ = source;
    else
        first = source;
    last = source;
    ++count;
}

void MixSourceList::Remove(MixSource* source)
{
    if (source->previous_)
        source->previous_->next_ = source->next_;
    else
        first = source->next_;
    if (source->next_)
        source->next_->previous_ = source->previous_;
    else
        last = source->previous_;
    source->previous_ = source->next_ = nullptr;
    --count;
}

SoftwareMixer::SoftwareMixer()
{
    voiceSlots_.Resize(kDefaultVoiceSlots);
    ResetCrossfadeTail();
}

SoftwareMixer::~SoftwareMixer()
{
    for (MixCommandBuffer& batch : batches_)
        batch.Clear();
    for (MixSourceList* list : {&idle_, &active_}) {
        while (MixSource* source = list->first) {
            list->Remove(source);
            source->mixer_ = nullptr;
            MixSource::Free(source);
        }
    }
}

MixSource* SoftwareMixer::CreateSource()
{
    MixSource* source = MixSource::Allocate(this);
    if (!source)
        return nullptr;
    // Allocation comes before the lock, so the mixing thread does not wait for it.
    MixBlockLockScope lock(mixLock_);
    idle_.Append(source);
    return source;
}

bool SoftwareMixer::DetachSource(MixSource* source)
{
    if (!source || source->mixer_ != this)
        return false;
    Unlink(source);
    source->mixer_ = nullptr;
    return true;
}

void SoftwareMixer::Unlink(MixSource* source)
{
    // Holding both locks keeps the batches from being swapped or filled meanwhile, so no later
    // flush meets a pointer to a source its caller has freed.
    MixBlockLockScope mix(mixLock_);
    MixQueueLockScope queue(queueLock_);
    for (MixCommandBuffer& batch : batches_)
        batch.Forget(source);
    for (MixSource*& slot : voiceSlots_)
        if (slot == source)
            slot = nullptr;
    // ListOf goes by the current audibility, which matches the list the source is in because
    // ApplyCommand relinks it on each change.
    ListOf(*source).Remove(source);
}

bool SoftwareMixer::SelectSource(MixSource* source)
{
    MixCommandBuffer& batch = *current_;
    // Commands in a row for one source share a single select. lastSelected changes only once that
    // select is stored, so after a failure the next call tries again.
    if (batch.lastSelected == source)
        return true;
    const int32_t index = batch.sources.Add(source);
    if (index < 0 || !batch.Append(kMixSelect, index))
        return false;
    batch.lastSelected = source;
    return true;
}

void SoftwareMixer::ResetCrossfadeTail()
{
    // Two values per frame: 551 frames take 1102. Without storage the length drops to 0, so it
    // still matches the buffer.
    if (!crossfadeTail_.Resize(2 * crossfadeLength_)) {
        crossfadeLength_ = 0;
        crossfadeTail_.Clear();
    }
    crossfadeTail_.Fill(0);
}

bool SoftwareMixer::SetSampleRate(int32_t rate)
{
    if (rate < 1)
        return false;
    MixBlockLockScope lock(mixLock_);
    outputRate_ = rate;
    // Replaces a length set earlier; 48000 / 204 gives 235 frames.
    crossfadeLength_ = rate / kCrossfadeRateDivisor;
    ResetCrossfadeTail();
    return true;
}

void SoftwareMixer::SetCrossfadeLength(int32_t frames)
{
    MixBlockLockScope lock(mixLock_);
    crossfadeLength_ = std::max(frames, 0);
    ResetCrossfadeTail();
}

void SoftwareMixer::SetMaxVoices(int32_t voices)
{
    MixBlockLockScope lock(mixLock_);
    voiceSlots_.Resize(std::max(voices, 1));
}

void SoftwareMixer::SetMasterVolume(float volume)
{
    // A NaN fails the comparison and becomes 0. The 0.5 below rounds to nearest: 0.3 gives 19661.
    const float clamped = volume > 0.0f ? std::min(volume, 1.0f) : 0.0f;
    MixBlockLockScope lock(mixLock_);
    masterVolume_ = int32_t(double(clamped) * kUnityMasterVolume + 0.5);
}

void SoftwareMixer::SetHrtfTable(const HrtfSet*)
{
    MixBlockLockScope mix(mixLock_);
    MixQueueLockScope queue(queueLock_);
    for (const MixSourceList* list : {&active_, &idle_})
        for (MixSource* source = list->first; source; source = source->next_)
            source->hrir_.SetLength(0);
}

MixerStats SoftwareMixer::GetStats()
{
    MixBlockLockScope lock(mixLock_);
    return {active_.count, active_.count + idle_.count, voiceSlots_.count};
}

int32_t SoftwareMixer::GetCrossfadeLength()
{
    MixBlockLockScope lock(mixLock_);
    return crossfadeLength_;
}

int32_t SoftwareMixer::GetMasterVolume()
{
    MixBlockLockScope lock(mixLock_);
    return masterVolume_;
}
