/*
 * Adds reverb to interleaved stereo blocks in place, through delay-ring stages or a pair of FIR
 * filters. Setup fixes the sample rate first, since every delay, the impulse's resampling and the
 * ramp's step derive from it, then sizes the stages and loads the impulse if one is named. Process
 * picks one of four loops per block, by reverb kind and by whether the gain rests at exactly 1.
 * SetGain starts a ramp that the non-unit loops advance once per frame through StepGain.
 */
#include "engine/runtime/ReverbEffect.h"

#include <cmath>

#include "audio/playback/SoundStream.h"
#include "core/io/VfsFile.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "engine/runtime/SoundDefs.h"

namespace {

constexpr int32_t kImpulseReadFrames = 1024;

}  // namespace

// The counter is not reset, so it must already lie inside the new ring; on a fresh stage it is 0.
bool ReverbEffect::StageRings::SetDelay(int32_t samples)
{
    delay = samples;
    if (!inputRing.Resize(samples + kRingSlack) || !outputRing.Resize(samples + kRingSlack))
        return false;
    Clear();
    return true;
}

void ReverbEffect::StageRings::Clear()
{
    inputRing.Fill(0.0f);
    outputRing.Fill(0.0f);
}

// With N = delay + 5, the ring length, this computes y[n] = gain * x[n - N] + feedback * y[n - N].
// Both old values are read before the slot is overwritten, so a delay of 0 still echoes 5 samples
// later.
float ReverbEffect::CombStage::Step(float x)
{
    const int32_t i = Slot();
    const float y = gain * inputRing[i] + feedback * outputRing[i];
    inputRing[i] = x;
    outputRing[i] = y;
    Advance();
    return y;
}

// Computes y[n] = x[n - N] + gain * (y[n - N] - x[n]), N being the ring length. The slot index is
// taken before Advance, so both rings use the same slot.
float ReverbEffect::AllpassStage::Step(float s)
{
    const int32_t i = Slot();
    const float d = inputRing[i];
    inputRing[i] = s;
    Advance();
    const float y = (outputRing[i] - s) * gain + d;
    outputRing[i] = y;
    return y;
}

// Half a second at 44100 Hz gives 22050 samples, and the limit there is 441000. The flag is only
// ever set here, so one flag can gather the result of many stages.
int32_t ReverbEffect::DelaySamples(float seconds, bool& clamped) const
{
    const float samples = seconds * float(sampleRate);
    const float limit = float(kMaxDelaySeconds) * float(sampleRate);
    // Written as a negation so that NaN, which fails every comparison, lands here too; -0.5 passes
    // and truncates to 0 without counting as clamped.
    if (!(samples > -1.0f)) {                         // below zero once truncated, or not a number
        clamped = true;
        return 0;
    }
    if (samples > limit) {
        clamped = true;
        return int32_t(limit);
    }
    return int32_t(samples);
}

bool ReverbEffect::SetStageDelay(StageRings& stage, float scaledDelay, const ReverbDef& definition, int32_t side,
                                 bool& clamped)
{
    // The offsets are seconds added after the definition's delay factor has been applied, so that
    // factor does not stretch them.
    return stage.SetDelay(DelaySamples(scaledDelay + definition.delayOffset + float(side) * definition.delayOffsetRight,
                                       clamped));
}

bool ReverbEffect::Setup(const ReverbDef& definition, int32_t rate)
{
    sampleRate = rate;
    convolution = !definition.convolveFile.IsEmpty();
    if (convolution) {
        const float identity = 1.0f;
        // A single tap of 1 makes the wet difference in ProcessConvolution zero. The result of
        // LoadImpulse is ignored below because these taps then stay in place.
        if (!firLeft.SetLength(1) || !firRight.SetLength(1))
            return false;
        firLeft.SetCoefficients(&identity, false);
        firRight.SetCoefficients(&identity, false);
        LoadImpulse(String("Sounds/") + definition.convolveFile, definition.convolveGain);
    }

    bool clamped = false;
    for (int32_t k = 0; k < kCombStages; ++k) {
        // Stage 5, for example, takes combs[2][1]: the third comb, right channel.
        const ReverbCombDef& comb = definition.combs[k / 2][k & 1];
        if (!SetStageDelay(combs[k], comb.delay * definition.delay, definition, k & 1, clamped))
            return false;
        combs[k].gain = comb.gain * definition.gain;
        combs[k].feedback = comb.feedback * definition.feedback;
    }
    for (int32_t k = 0; k < kAllpassStages; ++k) {
        const ReverbAllpassDef& allpass = definition.allpasses[k / 2][k & 1];
        if (!SetStageDelay(allpasses[k], definition.delay * allpass.delay, definition, k & 1, clamped))
            return false;
        allpasses[k].gain = allpass.gain * definition.gain;
    }
    if (clamped)
        LogLine::Printf("reverb delay out of range in `%s', clamped", definition.name.CStr());
    return true;
}

void ReverbEffect::SetGain(float target, float seconds)
{
    targetGain = target;
    if (seconds <= 0.0f) {
        gain = target;
        gainStep = 0.0;
    } else {
        // The ramp starts from the current gain, so a new target in mid-ramp causes no jump. From
        // 0 to 1 over half a second at 44100 Hz, the step is 1/22050.
        gainStep = (targetGain - gain) / (double(sampleRate) * double(seconds));
    }
}

void ReverbEffect::StepGain()
{
    gain += gainStep;
    // Landing exactly on the target matters: Process and IsSilent compare the gain for equality.
    if ((gainStep > 0.0 && gain >= targetGain) || (gainStep < 0.0 && gain <= targetGain)) {
        gain = targetGain;
        gainStep = 0.0;
    }
}

template <bool kUnitGain>
void ReverbEffect::ProcessSchroeder(float* frames, int32_t frameCount)
{
    for (int32_t f = 0; f < frameCount; ++f) {
        float* frame = frames + 2 * f;
        for (int32_t side = 0; side < 2; ++side) {
            const float dry = frame[side];
            float wet = 0.0f;
            // The combs run in parallel on the dry sample; the all-passes then run in series on
            // their sum.
            for (int32_t k = side; k < kCombStages; k += 2)
                wet += combs[k].Step(dry);
            for (int32_t k = side; k < kAllpassStages; k += 2)
                wet = allpasses[k].Step(wet);
            frame[side] = kUnitGain ? dry + wet : dry + wet * float(gain);
        }
        // Stepped after both sides, so left and right of a frame share one gain.
        if (!kUnitGain)
            StepGain();
    }
}

template <bool kUnitGain>
void ReverbEffect::ProcessConvolution(float* frames, int32_t frameCount)
{
    for (int32_t f = 0; f < frameCount; ++f) {
        float* frame = frames + 2 * f;
        const float left = frame[0], right = frame[1];
        // The gain scales the filter's result minus the input, making this a crossfade: gain 0
        // gives the input, 1 the filter's result, 0.5 the midpoint.
        const float wetLeft = firLeft.ProcessSampleWithInput(left) - left;
        const float wetRight = firRight.ProcessSampleWithInput(right) - right;
        frame[0] = kUnitGain ? left + wetLeft : left + wetLeft * float(gain);
        frame[1] = kUnitGain ? right + wetRight : right + wetRight * float(gain);
        if (!kUnitGain)
            StepGain();
    }
}

void ReverbEffect::Process(float* frames, int32_t frameCount)
{
    ProfileScope scope("Reverb");
    const bool unitGain = gain == 1.0 && gainStep == 0.0;
    if (convolution)
        unitGain ? ProcessConvolution<true>(frames, frameCount) : ProcessConvolution<false>(frames, frameCount);
    else
        unitGain ? ProcessSchroeder<true>(frames, frameCount) : ProcessSchroeder<false>(frames, frameCount);
}

// Gain and ramp are left as they are, so a fade in progress continues.
void ReverbEffect::Reset()
{
    for (CombStage& stage : combs)
        stage.Clear();
    for (AllpassStage& stage : allpasses)
        stage.Clear();
    firLeft.Reset();
    firRight.Reset();
}

bool ReverbEffect::LoadImpulse(const String& path, float impulseGain)
{
    VfsFile file;
    if (!file.Open(path, File::ModeRead, File::ShareAll))
        return false;
    // Declared after the file, so the stream reference is released before the file is destroyed.
    Ref<SoundStream> stream(new SoundStream(false));
    if (!stream->SetOutputRate(sampleRate) || !stream->SetOutputFormat(kSampleFloat, 2) || !stream->Open(&file))
        return false;

    // Read whole, at most kMaxDelaySeconds of it.
    const int32_t maxFrames = kMaxDelaySeconds * sampleRate;
    Array<float> samples;
    float block[2 * kImpulseReadFrames];
    bool cut = false;
    for (;;) {
        int32_t got = 0;
        if (!stream->Read(block, kImpulseReadFrames, got) || got <= 0)
            break;
        const int32_t have = samples.count / 2;
        // At 44100 Hz the cap is 441000 frames: with 440320 held, a full block is cut to 680. An
        // impulse of exactly the cap is not reported as cut.
        if (have + got > maxFrames) {
            got = maxFrames - have;
            cut = true;
        }
        if (got > 0 && samples.Append(block, 2 * got) < 0)
            return false;
        if (cut || got < kImpulseReadFrames || stream->IsAtEnd())
            break;
    }
    if (cut)
        LogLine::Printf("impulse `%s' cut to %d frames", path.CStr(), samples.count / 2);

    // A frame is silent only when both channels are zero, which keeps the channels aligned. For
    // five frames with sound in 2 and 3 only, first = 2 and last = 4.
    int32_t last = samples.count / 2;                // frames [first, last) are kept
    while (last > 1 && samples[2 * last - 2] == 0.0f && samples[2 * last - 1] == 0.0f)
        --last;
    int32_t first = 0;
    while (first < last && samples[2 * first] == 0.0f && samples[2 * first + 1] == 0.0f)
        ++first;
    const int32_t n = last - first;
    if (n == 0)
        return false;                                // silent throughout: no taps to give
    // A float file can hold infinities and NaNs; one such tap would turn
    // every later sample of the mix into NaN.
    for (int32_t i = 2 * first; i < 2 * last; ++i) {
        if (!std::isfinite(samples[i])) {
            LogLine::Printf("impulse `%s' holds samples that are not numbers", path.CStr());
            return false;
        }
    }

    Array<float> taps;
    if (!taps.Resize(2 * n) || !firLeft.SetLength(n) || !firRight.SetLength(n))
        return false;
    // Each channel is stored last frame first, left in the first n taps and right in the next n:
    // with n = 3, the first kept frame goes to taps 2 and 5.
    for (int32_t j = 0; j < n; ++j) {
        taps[n - 1 - j] = samples[2 * (first + j)] * impulseGain;
        taps[n + n - 1 - j] = samples[2 * (first + j) + 1] * impulseGain;
    }
    firLeft.SetCoefficients(taps.items, false);
    firRight.SetCoefficients(taps.items + n, false);
    return true;
}
