/*
 * Turns calls on a source into commands in its mixer's current batch, and publishes the applied
 * state back to readers. A setter checks for a mixer, takes the queue lock unless the caller holds
 * it, selects this source in the batch and only then appends. Samples and impulse responses are
 * stored in the batch first, and their commands carry indices. Publish and ReadBack share the
 * published fields without a lock, through a sequence count.
 */
#include "audio/mixer/MixSource.h"

#include <algorithm>

#include "audio/mixer/MixerLocks.h"
#include "audio/mixer/SoftwareMixer.h"
#include "core/threads/Atomic.h"

namespace {

constexpr uint32_t kMixSourcesPerBlock = 16;
constexpr uint32_t kMixSourceAlignment = 4;
static_assert(alignof(MixSource) <= kMixSourceAlignment, "the pools hand out 4-byte aligned sources");

constinit TypedPoolShards<MixSource> gMixSourcePools("MixSource", kMixSourcesPerBlock, kMixSourceAlignment);

constexpr double kMixVolumeScale = double(kMixUnityVolume);
constexpr double kMixPanScale = double(MixSource::kCommandPanRight);
constexpr double kMixPitchScale = double(MixSource::kUnityPitch);

// value clamped to 0 .. limit (NaN counts as 0), times scale, to the nearest integer.
uint32_t MixFixedFromFloat(float value, float limit, double scale)
{
    // NaN fails the comparison and so becomes 0; infinity becomes the limit. The largest result,
    // pitch 1024 x 65536 = 2^26, fits 32 bits.
    const float clamped = value > 0.0f ? std::min(value, limit) : 0.0f;
    return uint32_t(double(clamped) * scale + 0.5);
}

}  // namespace

MixSource::MixSource(SoftwareMixer* mixer) : mixer_(mixer)
{
    // MixVoiceState starts with pan 0, which is hard left; pan_ already starts at the centre.
    state_.pan = kCentrePan;
}

MixSource::~MixSource()
{
    if (mixer_)
        mixer_->Unlink(this);
}

MixSource* MixSource::Allocate(SoftwareMixer* mixer)
{
    return gMixSourcePools.New(mixer);
}

void MixSource::Free(MixSource* source)
{
    gMixSourcePools.Delete(source);
}

int32_t MixSource::LiveCount()
{
    int32_t count = 0;
    for (uint32_t i = 0; i < Pool::kShardCount; ++i)
        count += gMixSourcePools.Shard(i).LiveCount();
    return count;
}

void MixSource::Lock()
{
    if (mixer_)
        LockMixQueue(mixer_->queueLock_);
}

void MixSource::Unlock()
{
    // Lock and Unlock each test mixer_, so it must not change between them: a source detached
    // while locked would leave the queue lock held.
    if (mixer_)
        UnlockMixQueue(mixer_->queueLock_);
}

template <typename... Operands>
void MixSource::Queue(bool skipLock, MixCommandCode code, Operands... operands)
{
    if (!mixer_)
        return;
    MixQueueLockScope lock(mixer_->queueLock_, skipLock);
    // When the source cannot be selected the command is dropped, and the caller is not told.
    if (mixer_->SelectSource(this))
        mixer_->current_->Append(code, operands...);
}

void MixSource::SetSample(AudioSample* sample, bool skipLock)
{
    if (!mixer_)
        return;
    MixQueueLockScope lock(mixer_->queueLock_, skipLock);
    if (!mixer_->SelectSource(this))
        return;
    MixCommandBuffer& batch = *mixer_->current_;
    // The Ref sits in the batch, not in the source, until the command is applied. A negative index
    // means it could not be added, and no command is queued.
    const int32_t index = batch.samples.Add(Ref<AudioSample>(sample));
    if (index >= 0)
        batch.Append(kMixSetSample, index);
}

void MixSource::SetVolume(float volume, bool skipLock)
{
    Queue(skipLock, kMixSetVolume, MixFixedFromFloat(volume, 1.0f, kMixVolumeScale));
}

void MixSource::SetPan(float pan, bool skipLock)
{
    Queue(skipLock, kMixSetPan, MixFixedFromFloat(pan, 1.0f, kMixPanScale));
}

void MixSource::SetPitch(float pitch, bool skipLock)
{
    Queue(skipLock, kMixSetPitch, MixFixedFromFloat(pitch, kMaxPitch, kMixPitchScale));
}

void MixSource::SetHrir(const float* left, const float* right, int32_t taps, bool skipLock)
{
    if (!mixer_ || taps < 0 || (taps > 0 && (!left || !right)))
        return;
    MixQueueLockScope lock(mixer_->queueLock_, skipLock);
    if (!mixer_->SelectSource(this))
        return;
    MixCommandBuffer& batch = *mixer_->current_;
    const int32_t leftIndex = batch.floats.Append(left, taps);
    // The right side is stored only if the left was, and the command needs both. If the right
    // fails, the left values stay in the batch with no command pointing at them.
    const int32_t rightIndex = leftIndex >= 0 ? batch.floats.Append(right, taps) : -1;
    if (rightIndex >= 0)
        batch.Append(kMixSetHrir, taps, taps, leftIndex, rightIndex);
}

void MixSource::Play(bool restart, bool skipLock)
{
    Queue(skipLock, restart ? kMixPlayFromStart : kMixResume);
}

void MixSource::Stop(bool skipLock)
{
    Queue(skipLock, kMixStop);
}

// A sequence count around the writes: readers retry while it is odd or
// changed under them. Only the mixing thread writes.
void MixSource::Publish()
{
    const uint32_t sequence = publishedSequence_;
    // The count must turn odd before the first value is stored and even after the last, or a
    // reader could accept a mixture.
    AtomicExchange(&publishedSequence_, sequence + 1);
    const uint32_t flags = (active_ ? kPublishedActive : 0) | (IsAudible() && sample_ ? kPublishedPlaying : 0);
    AtomicStoreRelease(&publishedFlags_, flags);
    // These are the source's own volume and pan, not the copies in state_ that rendering alters
    // for a while.
    AtomicStoreRelease(&publishedVolume_, volume_);
    AtomicStoreRelease(&publishedPan_, pan_);
    AtomicStoreRelease(&publishedSequence_, sequence + 2);
}

MixSourceReadBack MixSource::ReadBack() const
{
    for (;;) {
        const uint32_t before = AtomicLoad(&publishedSequence_);
        const uint32_t flags = AtomicLoad(&publishedFlags_);
        const uint32_t volume = AtomicLoad(&publishedVolume_);
        const uint32_t pan = AtomicLoad(&publishedPan_);
        // If before is 6 and Publish starts during the loads, the count reads 7 or later 8, and
        // the loop retries.
        if ((before & 1) == 0 && AtomicLoad(&publishedSequence_) == before)
            return {(flags & kPublishedActive) != 0, (flags & kPublishedPlaying) != 0, volume, pan};
        SpinPause();
    }
}
