// One block of SoftwareMixer::Mix: the voices in priority order up to the
// voice limit, their look-ahead, the crossfade from the previous block's
// look-ahead, and the silent advance of everything else.
#include <algorithm>
#include <cstring>
#include <emmintrin.h>

#include "audio/mixer/MixerLocks.h"
#include "audio/mixer/SoftwareMixer.h"
#include "core/containers/Sort.h"
#include "core/system/Profiler.h"

namespace {

constexpr float kHrtfInputScale = 1.0f / 32768.0f;
constexpr double kHrtfOutputScale = 32768.0;
constexpr int32_t kCrossfadeWeightOne = 256;

// A filtered pair [left, right] in accumulator units: to the nearest
// integer with halves away from zero (in double, where every such product is
// exact), values beyond the int range saturating. Without branches: the
// clamp keeps std::clamp's operand order (a NaN passes through), and the
// conversion truncates. The two values land in the low half.
__m128i HrtfOutputPair(__m128 pair)
{
    const __m128d value = _mm_min_pd(_mm_set1_pd(double(INT32_MAX)),
                                     _mm_max_pd(_mm_set1_pd(double(INT32_MIN)),
                                                _mm_mul_pd(_mm_cvtps_pd(pair), _mm_set1_pd(kHrtfOutputScale))));
    const __m128d negative = _mm_cmplt_pd(value, _mm_setzero_pd());
    const __m128d half = _mm_or_pd(_mm_and_pd(negative, _mm_set1_pd(-0.5)), _mm_andnot_pd(negative, _mm_set1_pd(0.5)));
    return _mm_cvttpd_epi32(_mm_add_pd(value, half));
}

// The filtered sides added to the accumulator's frames, two at a time.
void AddHrtfOutputs(const float* left, const float* right, int32_t frames, int32_t* accumulator)
{
    int32_t i = 0;
    for (; i + 2 <= frames; i += 2) {
        const __m128 lefts = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(left + i)));
        const __m128 rights = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(right + i)));
        const __m128 pairs = _mm_unpacklo_ps(lefts, rights);
        const __m128i values =
            _mm_unpacklo_epi64(HrtfOutputPair(pairs), HrtfOutputPair(_mm_movehl_ps(pairs, pairs)));
        __m128i* into = reinterpret_cast<__m128i*>(accumulator + 2 * i);
        _mm_storeu_si128(into, _mm_add_epi32(_mm_loadu_si128(into), values));
    }
    if (i < frames) {
        const __m128i values = HrtfOutputPair(_mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i)));
        __m128i* into = reinterpret_cast<__m128i*>(accumulator + 2 * i);
        _mm_storel_epi64(into, _mm_add_epi32(_mm_loadl_epi64(into), values));
    }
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
// nothing right), then the block and its look-ahead through its impulse
// responses into both channels; the filter goes on from the block's end.
// Without room for the filter's scratch the voice is not heard this block.
void SoftwareMixer::FilterHrtfVoice(MixSource& source, int32_t frames)
{
    const int32_t total = accumulator_.count / 2;
    if (!hrtfScratch_.SetCount(accumulator_.count) || !hrtfInputs_.SetCount(total) ||
        !hrtfOutputs_.SetCount(accumulator_.count)) {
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
    for (int32_t i = 0; i < total; ++i)
        hrtfInputs_[i] = float(hrtfScratch_[2 * i]) * kHrtfInputScale;
    float* left = hrtfOutputs_.items;
    float* right = hrtfOutputs_.items + total;
    if (source.hrir_.ProcessBlock(hrtfInputs_.items, total, frames, hrtfLine_, left, right))
        AddHrtfOutputs(left, right, total, accumulator_.items);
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
