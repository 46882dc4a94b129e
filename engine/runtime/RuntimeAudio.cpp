// The post-mix effects: the underwater filter, faded by the water mix, and
// the zone reverbs with their cross-fades.
#include <algorithm>
#include <climits>
#include <cmath>

#include "audio/HighLevelAudio.h"
#include "core/system/Profiler.h"
#include "engine/runtime/Runtime.h"

namespace {

constexpr float kIntToFloat = 1.0f / 32768.0f;
constexpr float kFloatToInt = 32768.0f;
constexpr float kReverbFadeSeconds = 1.1f;
constexpr float kDenormalGuard = 1e-37f;             // keeps the filter history off denormals

// One two-pole step, the guard inside the stored output.
float WaterStage(TwoPoleFilter& filter, float x)
{
    const float y = filter.b0 * x + filter.b1 * filter.x1 + filter.a1 * filter.y1 + filter.a2 * filter.y2 + kDenormalGuard;
    filter.x1 = x;
    filter.y2 = filter.y1;
    filter.y1 = y;
    return y;
}

// One channel's two stages in series.
float FilterWater(TwoPoleFilter& first, TwoPoleFilter& second, float x)
{
    return WaterStage(second, WaterStage(first, x));
}

// Nearest, halves away from zero; a runaway value saturates instead of
// overflowing the conversion.
int32_t ToAccumulator(float x)
{
    const float scaled = std::round(x * kFloatToInt);
    if (!(scaled > -2147483648.0f))
        return scaled != scaled ? 0 : INT32_MIN;
    return scaled >= 2147483648.0f ? INT32_MAX : int32_t(scaled);
}

}  // namespace

void Runtime::InitAuxEffects()
{
    if (!audio)
        return;
    sampleRate = audio->GetSampleRate();
    for (int32_t channel = 0; channel < 2; ++channel) {
        waterFilters[2 * channel].SetResonator(100.0f, 0.94f, sampleRate);
        waterFilters[2 * channel + 1].SetResonator(110.0f, 0.94f, sampleRate);
    }
    ReverbDef neutralDefinition;                     // every filter value 0: no wet signal
    Ref<ReverbEffect> neutral(new ReverbEffect);
    auto entry = reverbs.FindOrAdd(String());
    if (neutral && entry && neutral->Setup(neutralDefinition, sampleRate)) {
        neutral->SetGain(0.0f, 0.0f);
        entry.Value() = neutral;
        zoneReverb.store(neutral.Get());
    }
    audio->SetPostMixDelegate(PostMixDelegate::FromMethod(this, &Runtime::MixAuxEffects));
}

void Runtime::MixAuxEffects(int32_t* accumulator, int32_t frames, int32_t)
{
    ProfileScope scope("AuxEffects");
    const int32_t sampleCount = 2 * frames;
    if (frames <= 0 || !auxBuffer.Resize(sampleCount))
        return;
    float* samples = auxBuffer.items;
    for (int32_t i = 0; i < sampleCount; ++i)
        samples[i] = float(accumulator[i]) * kIntToFloat;

    const float mix = waterMix.load(std::memory_order_relaxed);
    if (mix != 0.0f) {
        for (int32_t i = 0; i < sampleCount; i += 2) {
            const float left = FilterWater(waterFilters[0], waterFilters[1], samples[i]);
            const float right = FilterWater(waterFilters[2], waterFilters[3], samples[i + 1]);
            if (mix == 1.0f) {
                samples[i] = left;
                samples[i + 1] = right;
            } else {
                samples[i] += (left - samples[i]) * mix;
                samples[i + 1] += (right - samples[i + 1]) * mix;
            }
        }
    }

    SwitchReverb(zoneReverb.load(std::memory_order_acquire));
    ProcessReverbs(samples, frames);

    for (int32_t i = 0; i < sampleCount; ++i)
        accumulator[i] = ToAccumulator(samples[i]);
}

// The old effect fades out, the wanted one fades in from where it is.
void Runtime::SwitchReverb(ReverbEffect* wanted)
{
    if (wanted == activeReverb)
        return;
    if (activeReverb) {
        if (fadingReverbs.IndexOf(activeReverb) < 0)
            fadingReverbs.Add(activeReverb);
        activeReverb->SetGain(0.0f, kReverbFadeSeconds);
    }
    const int32_t fading = fadingReverbs.IndexOf(wanted);
    if (fading >= 0)
        fadingReverbs.RemoveAt(fading);
    activeReverb = wanted;
    if (activeReverb)
        activeReverb->SetGain(1.0f, kReverbFadeSeconds);
}

// A faded-out effect leaves the list and restarts from silence next time.
void Runtime::ProcessReverbs(float* frames, int32_t frameCount)
{
    if (activeReverb)
        activeReverb->Process(frames, frameCount);
    for (int32_t i = 0; i < fadingReverbs.count;) {
        ReverbEffect* effect = fadingReverbs[i];
        effect->Process(frames, frameCount);
        if (effect->IsSilent()) {
            fadingReverbs.RemoveAt(i);
            effect->Reset();
        } else {
            ++i;
        }
    }
}

void Runtime::SmoothWaterMix(float dt)
{
    const float target = waterMixTarget;
    const float rate = target > 0.5f ? 4.0f : 2.0f;
    const float k = std::clamp(rate * dt, 0.0f, 1.0f);
    float mix = waterMix.load(std::memory_order_relaxed);
    mix += k * (target - mix);
    if (std::fabs(mix - target) <= 1e-6f)
        mix = target;
    waterMix.store(mix, std::memory_order_relaxed);
}
