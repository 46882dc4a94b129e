#include "engine/runtime/ReverbEffect.h"

#include <cmath>

#include "audio/playback/SoundStream.h"
#include "core/io/VfsFile.h"
#include "core/system/Log.h"
#include "core/system/Profiler.h"
#include "engine/runtime/SoundDefs.h"

namespace {

constexpr int32_t kImpulseReadFrames = 1024;

// Both rings of a stage: delay + slack zeros.
bool SizeRings(Array<float>& input, Array<float>& output, int32_t delay)
{
    const int32_t length = delay + ReverbEffect::kRingSlack;
    if (!input.Resize(length) || !output.Resize(length))
        return false;
    input.Fill(0.0f);
    output.Fill(0.0f);
    return true;
}

// The slot written length samples ago, then the counter advanced.
int32_t ReadSlot(int32_t& counter, int32_t delay, int32_t length)
{
    int32_t i = counter - delay;
    if (i < 0)
        i += length;
    return i;
}

void Advance(int32_t& counter, int32_t length)
{
    if (++counter == length)
        counter = 0;
}

}  // namespace

float ReverbEffect::CombStage::Step(float x)
{
    const int32_t i = ReadSlot(counter, delay, inputRing.count);
    const float y = gain * inputRing[i] + feedback * outputRing[i];
    inputRing[i] = x;
    outputRing[i] = y;
    Advance(counter, inputRing.count);
    return y;
}

float ReverbEffect::AllpassStage::Step(float s)
{
    const int32_t i = ReadSlot(counter, delay, inputRing.count);
    const float d = inputRing[i];
    inputRing[i] = s;
    Advance(counter, inputRing.count);
    const float y = (outputRing[i] - s) * gain + d;
    outputRing[i] = y;
    return y;
}

int32_t ReverbEffect::DelaySamples(float seconds, bool& clamped) const
{
    const float samples = seconds * float(sampleRate);
    const float limit = float(kMaxDelaySeconds) * float(sampleRate);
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

bool ReverbEffect::Setup(const ReverbDef& definition, int32_t rate)
{
    sampleRate = rate;
    convolution = !definition.convolveFile.IsEmpty();
    if (convolution) {
        const float identity = 1.0f;
        if (!firLeft.SetLength(1) || !firRight.SetLength(1))
            return false;
        firLeft.SetCoefficients(&identity, false);
        firRight.SetCoefficients(&identity, false);
        LoadImpulse(String("Sounds/") + definition.convolveFile, definition.convolveGain);
    }

    bool clamped = false;
    for (int32_t k = 0; k < kCombStages; ++k) {
        const int32_t side = k & 1;
        const ReverbCombDef& comb = definition.combs[k / 2][side];
        CombStage& stage = combs[k];
        stage.delay = DelaySamples(comb.delay * definition.delay + definition.delayOffset +
                                       float(side) * definition.delayOffsetRight,
                                   clamped);
        if (!SizeRings(stage.inputRing, stage.outputRing, stage.delay))
            return false;
        stage.gain = comb.gain * definition.gain;
        stage.feedback = comb.feedback * definition.feedback;
    }
    for (int32_t k = 0; k < kAllpassStages; ++k) {
        const int32_t side = k & 1;
        const ReverbAllpassDef& allpass = definition.allpasses[k / 2][side];
        AllpassStage& stage = allpasses[k];
        stage.delay = DelaySamples(definition.delay * allpass.delay + definition.delayOffset +
                                       float(side) * definition.delayOffsetRight,
                                   clamped);
        if (!SizeRings(stage.inputRing, stage.outputRing, stage.delay))
            return false;
        stage.gain = allpass.gain * definition.gain;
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
        gainStep = (targetGain - gain) / (double(sampleRate) * double(seconds));
    }
}

void ReverbEffect::StepGain()
{
    gain += gainStep;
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
            for (int32_t k = side; k < kCombStages; k += 2)
                wet += combs[k].Step(dry);
            for (int32_t k = side; k < kAllpassStages; k += 2)
                wet = allpasses[k].Step(wet);
            frame[side] = kUnitGain ? dry + wet : dry + wet * float(gain);
        }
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

void ReverbEffect::Reset()
{
    for (CombStage& stage : combs) {
        stage.inputRing.Fill(0.0f);
        stage.outputRing.Fill(0.0f);
    }
    for (AllpassStage& stage : allpasses) {
        stage.inputRing.Fill(0.0f);
        stage.outputRing.Fill(0.0f);
    }
    firLeft.Reset();
    firRight.Reset();
}

bool ReverbEffect::LoadImpulse(const String& path, float impulseGain)
{
    VfsFile file;
    if (!file.Open(path, File::ModeRead, File::ShareAll))
        return false;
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

    int32_t last = samples.count / 2;                // frames [first, last) are kept
    while (last > 1 && samples[2 * last - 2] == 0.0f && samples[2 * last - 1] == 0.0f)
        --last;
    int32_t first = 0;
    while (first < last && samples[2 * first] == 0.0f && samples[2 * first + 1] == 0.0f)
        ++first;
    const int32_t n = last - first;
    if (n == 0)
        return false;                                // silent throughout: no taps to give

    Array<float> taps;
    if (!taps.Resize(2 * n) || !firLeft.SetLength(n) || !firRight.SetLength(n))
        return false;
    for (int32_t j = 0; j < n; ++j) {
        taps[n - 1 - j] = samples[2 * (first + j)] * impulseGain;
        taps[n + n - 1 - j] = samples[2 * (first + j) + 1] * impulseGain;
    }
    firLeft.SetCoefficients(taps.items, false);
    firRight.SetCoefficients(taps.items + n, false);
    return true;
}
