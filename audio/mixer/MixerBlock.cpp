// One block of SoftwareMixer::Mix: the voices in priority order up to the
// voice limit, their look-ahead, the crossfade from the previous block's
// look-ahead, and the silent advance of everything else.
#include <algorithm>
#include <cstring>

#include "audio/mixer/MixerLocks.h"
#include "audio/mixer/SoftwareMixer.h"
#include "core/containers/Sort.h"
#include "core/system/Profiler.h"

namespace {

constexpr float kHrtfInputScale = 1.0f / 32768.0f;
constexpr double kHrtfOutputScale = 32768.0;
constexpr int32_t kCrossfadeWeightOne = 256;

// A filtered value back in accumulator units, to the nearest integer with
// halves away from zero (in double, where every such sum is exact); values
// beyond the int range saturate.
int32_t HrtfOutputValue(float filtered)
{
    const double value = std::clamp(double(filtered) * kHrtfOutputScale, double(INT32_MIN), double(INT32_MAX));
    return int32_t(value + (value < 0.0 ? -0.5 : 0.5));
}

}  // namespace

void SoftwareMixer::Mix(int32_t* out, int32_t frames)
{
    ProfileScope scope("SoftwareMixer::Mix");
    MixBlockLockScope lock(mixLock_);
    FlushInternal();
    if (!out || frames < 1)
        return;
    if (frames < crossfadeLength_) {
        crossfadeLength_ = frames / 2;
        ResetCrossfadeTail();
    }
    SortVoices();
    // Without buffers nothing is mixed: every voice then advances silently.
    const bool prepared = PrepareBuffers(frames);
    const int32_t mixed = prepared ? std::min(sortedVoices_.count, voiceSlots_.count) : 0;
    for (int32_t i = 0; i < voiceSlots_.count; ++i)
        voiceSlots_[i] = i < mixed ? sortedVoices_[i] : nullptr;
    for (int32_t i = 0; i < mixed; ++i)
        MixSourceVoice(*sortedVoices_[i], frames);
    if (prepared) {
        Crossfade(frames);
        for (int32_t i = 0; i < 2 * frames; ++i)
            out[i] += accumulator_[i];
    }
    for (int32_t i = mixed; i < sortedVoices_.count; ++i)
        SkipSource(*sortedVoices_[i], frames);
    for (MixSource* source = idle_.first; source; source = source->next_)
        SkipSource(*source, frames);
}

void SoftwareMixer::SortVoices()
{
    sortedVoices_.Clear();
    if (!sortedVoices_.Reserve(active_.count))
        return;
    for (MixSource* source = active_.first; source; source = source->next_)
        sortedVoices_.Add(source);
    if (sortedVoices_.count < 2)
        return;
    // Active before inactive, then the lower priority, then the higher volume.
    QuickSort(sortedVoices_.items, 0, sortedVoices_.count - 1, [](const MixSource* a, const MixSource* b) {
        if (a->active_ != b->active_)
            return a->active_;
        if (a->priority_ != b->priority_)
            return a->priority_ < b->priority_;
        return a->volume_ > b->volume_;
    });
}

bool SoftwareMixer::PrepareBuffers(int32_t frames)
{
    const int64_t values = 2 * (int64_t(frames) + crossfadeLength_);
    if (values > INT32_MAX || !accumulator_.SetCount(int32_t(values))) {
        accumulator_.Clear();
        return false;
    }
    memset(accumulator_.items, 0, size_t(values) * sizeof(int32_t));
    return true;
}

void SoftwareMixer::MixSourceVoice(MixSource& source, int32_t frames)
{
    if (!source.sample_)
        return;
    if (source.hrir_.GetLength() == 0)
        RenderVoice(source, frames, accumulator_.items);
    else
        FilterHrtfVoice(source, frames);
    EndOneShot(source);
}

// The block and its look-ahead at the master volume; the look-ahead is
// rendered from a copy, so it neither advances the voice nor keeps the scaled
// volume.
void SoftwareMixer::RenderVoice(MixSource& source, int32_t frames, int32_t* into)
{
    MixVoiceState& state = source.state_;
    const uint32_t volume = state.volume;
    state.volume = uint32_t((uint64_t(volume) * uint32_t(masterVolume_)) >> 16);
    const AudioSample* sample = source.sample_.Get();
    MixVoice(frames, into, 2, sample, &state);
    const MixVoiceState afterBlock = state;
    MixVoice(crossfadeLength_, into + 2 * frames, 2, sample, &state);
    state = afterBlock;
    state.volume = volume;
}

// The voice at full gain into the left values of the scratch (pan 0 sends
// nothing right), then through its impulse responses into both channels.
// The filter's history is set aside around the look-ahead, so the next block
// continues from this block's end.
void SoftwareMixer::FilterHrtfVoice(MixSource& source, int32_t frames)
{
    if (!hrtfScratch_.SetCount(accumulator_.count)) {
        SkipVoice(frames, source.sample_.Get(), &source.state_);
        return;
    }
    memset(hrtfScratch_.items, 0, size_t(hrtfScratch_.count) * sizeof(int32_t));
    source.state_.pan = 0;
    source.state_.panDelta = 0;
    RenderVoice(source, frames, hrtfScratch_.items);
    // A voice that loses its impulse responses plays at its own pan again,
    // not hard left at full gain.
    source.state_.pan = source.pan_;
    HrirFilter& filter = source.hrir_;
    const auto filterFrames = [&](int32_t first, int32_t count) {
        for (int32_t i = first; i < first + count; ++i) {
            const StereoSample filtered = filter.Process(float(hrtfScratch_[2 * i]) * kHrtfInputScale);
            accumulator_[2 * i] += HrtfOutputValue(filtered.left);
            accumulator_[2 * i + 1] += HrtfOutputValue(filtered.right);
        }
    };
    filterFrames(0, frames);
    if (!filter.SaveHistory(historyScratch_))
        return;
    filterFrames(frames, crossfadeLength_);
    filter.RestoreHistory(historyScratch_);
}

// A one-shot voice at or past its end after the block (before the look-ahead)
// stops and joins the idle list.
void SoftwareMixer::EndOneShot(MixSource& source)
{
    const AudioSample& sample = *source.sample_;
    if (sample.Loops() || source.state_.position < sample.length || !source.active_)
        return;
    active_.Remove(&source);
    source.active_ = false;
    idle_.Append(&source);
    source.Publish();
}

// The first L frames fade from the previous look-ahead (weight 256) towards
// this rendering; this block's look-ahead becomes the next prediction.
void SoftwareMixer::Crossfade(int32_t frames)
{
    const int32_t length = crossfadeLength_;
    if (length <= 0)
        return;
    const int32_t step = 65536 / length;
    int32_t* block = accumulator_.items;
    const int32_t* lookAhead = accumulator_.items + 2 * frames;
    for (int32_t i = 0; i < 2 * length; ++i) {
        const int64_t weight = kCrossfadeWeightOne - (((i >> 1) * step) >> 8);
        block[i] += int32_t((weight * (int64_t(crossfadeTail_[i]) - block[i])) >> 8);
        crossfadeTail_[i] = lookAhead[i];
    }
}

// Voices that were not mixed keep time without sound and lose their impulse
// responses (they get new ones with their next SetHrir).
void SoftwareMixer::SkipSource(MixSource& source, int32_t frames)
{
    if (source.active_ && source.sample_)
        SkipVoice(frames, source.sample_.Get(), &source.state_);
    if (source.hrir_.GetLength() > 0)
        source.hrir_.SetLength(0);
}
