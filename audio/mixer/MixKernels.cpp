/*
 * Resamples one voice into a 32-bit accumulator through loops generated from a single template.
 * MixFrameReader turns stored data into one signed 16-bit value per frame, MixFrameBody
 * interpolates, scales and adds it, and MixKernelLoop moves the position and handles the sample's
 * end. A caller picks a row of kMixKernels by MixKernelIndex, then a loop by the sample's channel
 * count. Position and fraction go back through MixKernelVoice; levels advance only in a local
 * copy.
 */
#include "audio/mixer/MixKernels.h"

#include <algorithm>

#include "audio/mixer/MixTables.h"

namespace {

// The value of one frame.
template <typename Value, int32_t SampleChannels>
struct MixFrameReader {
    const Value* data;

    int32_t SampleValue(int32_t index) const
    {
        if constexpr (sizeof(Value) == 1)
            return kMixSigned8Table[data[index]];
        else
            return data[index];
    }
    int32_t operator()(int32_t frame) const
    {
        if constexpr (SampleChannels == 1)
            return SampleValue(frame);
        else
            return (SampleValue(2 * frame) + SampleValue(2 * frame + 1)) >> 1;
    }
};

inline int32_t MixGainOfLevel(uint32_t level)
{
    // The + 1 lets the top level pass a sample unchanged: 0xFFFFFF gives 65536, and (s x 65536) >>
    // 16 is s. A level of 2^24 has bits 8 to 23 clear and would give a gain of 1, so full volume
    // must arrive as 2^24 - 1.
    return int32_t((level >> 8) & 0xFFFF) + 1;
}

// Steps 1 to 3 for one frame at position (before the end), levels included.
template <typename Reader, int32_t Out, bool Ramp>
struct MixFrameBody {
    const Reader& read;
    uint32_t level[2];
    int32_t delta[2];
    int32_t gain[2];                             // constant levels: their gains, computed once

    void Add(int32_t position, uint32_t fraction, int32_t* out)
    {
        const int32_t s0 = read(position);
        const int32_t s1 = read(position + 1);
        // Halving the fraction keeps the product, at most 65535 x 32767, within 32 bits. With s0 =
        // 1000, s1 = 2000 and fraction 0x8000, (1000 x 16384) >> 15 = 500 and s = 1500.
        const int32_t s = int16_t(s0 + (((s1 - s0) * int32_t(fraction >> 1)) >> 15));
        for (int32_t c = 0; c < Out; ++c) {
            const int32_t g = Ramp ? MixGainOfLevel(level[c]) : gain[c];
            out[c] += (s * g) >> 16;
            // The level moves after its use, so the first frame gets the starting level. The
            // unsigned sum wraps, so a negative delta subtracts.
            if constexpr (Ramp)
                level[c] += uint32_t(delta[c]);
        }
    }
};

template <typename Value, int32_t SampleChannels, int32_t Out, bool Loops, bool Ramp>
void MixKernelLoop(int32_t frames, int32_t* accumulator, const MixKernelSample& sample, MixKernelVoice& voice)
{
    using Reader = MixFrameReader<Value, SampleChannels>;
    const Reader read{reinterpret_cast<const Value*>(sample.data)};
    MixFrameBody<Reader, Out, Ramp> body{read, {voice.level[0], voice.level[1]}, {voice.delta[0], voice.delta[1]},
                                         {MixGainOfLevel(voice.level[0]), MixGainOfLevel(voice.level[1])}};
    const int32_t step = voice.step;
    const uint32_t stepFraction = voice.stepFraction;
    uint32_t fraction = voice.fraction;
    // Summing the fractions before the shift gives the exact result of stepping: position 10.5,
    // step 1.5 and 3 frames give 10 + 3 + 2 = 15.
    const int64_t last = int64_t(voice.position) + int64_t(frames) * step +
                         ((int64_t(fraction) + int64_t(frames) * stepFraction) >> 16);
    if (last < sample.end) {
        int32_t position = voice.position;
        for (int32_t i = 0; i < frames; ++i) {
            body.Add(position, fraction, accumulator + i * Out);
            const uint32_t next = fraction + stepFraction;
            position += step + int32_t(next >> 16);
            fraction = next & 0xFFFF;
        }
        voice.position = position;
        voice.fraction = fraction;
        return;
    }
    // Positions in 64 bits here: a large step may carry one past 2^31.
    const int64_t span = int64_t(sample.end) - sample.loopStart;
    int64_t position = voice.position;
    for (int32_t i = 0; i < frames; ++i) {
        // A looping voice needs no test here: it starts below the end and is folded after each
        // step.
        if (!Loops && position >= sample.end)
            break;
        body.Add(int32_t(position), fraction, accumulator + i * Out);
        const uint32_t next = fraction + stepFraction;
        position += step + int64_t(next >> 16);
        fraction = next & 0xFFFF;
        if (Loops && position >= sample.end) {
            const int64_t folded = position - span;
            // One subtraction serves unless the overshoot is a whole loop or more. With a loop
            // from 100 to 200, 205 becomes 105; 450 becomes 350, still too far, so the remainder
            // gives 100 + 250 % 100 = 150.
            position = folded < sample.end ? folded : sample.loopStart + (position - sample.end) % span;
        }
    }
    voice.position = int32_t(std::min<int64_t>(position, INT32_MAX));
    voice.fraction = fraction;
}

template <int32_t Out, int32_t Bits, bool Loops, bool Ramp>
constexpr MixKernelRow MixKernelRowOf(const char* name)
{
    using Value = std::conditional_t<Bits == 16, int16_t, uint8_t>;
    return {Out, Bits, Loops, Ramp, name, &MixKernelLoop<Value, 1, Out, Loops, Ramp>,
            &MixKernelLoop<Value, 2, Out, Loops, Ramp>};
}

}  // namespace

constexpr MixKernelRow kMixKernels[kMixKernelCount] = {
    MixKernelRowOf<1, 8, true, true>("mono 8-bit loop"),
    MixKernelRowOf<1, 8, false, true>("mono 8-bit one-shot"),
    MixKernelRowOf<1, 16, true, true>("mono 16-bit loop"),
    MixKernelRowOf<1, 16, false, true>("mono 16-bit one-shot"),
    MixKernelRowOf<2, 8, true, true>("stereo 8-bit loop ramp"),
    MixKernelRowOf<2, 8, false, true>("stereo 8-bit one-shot ramp"),
    MixKernelRowOf<2, 16, true, true>("stereo 16-bit loop ramp"),
    MixKernelRowOf<2, 16, false, true>("stereo 16-bit one-shot ramp"),
    MixKernelRowOf<2, 8, true, false>("stereo 8-bit loop"),
    MixKernelRowOf<2, 8, false, false>("stereo 8-bit one-shot"),
    MixKernelRowOf<2, 16, true, false>("stereo 16-bit loop"),
    MixKernelRowOf<2, 16, false, false>("stereo 16-bit one-shot"),
};

// MixVoice picks rows by index alone, so a misplaced row would run the wrong loop. Two channels,
// 16-bit, one-shot with ramp is 4 + 2 + 1 = 7.
static_assert([] {
    for (int32_t i = 0; i < kMixKernelCount; ++i) {
        const MixKernelRow& row = kMixKernels[i];
        if (MixKernelIndex(row.outputChannels, row.bits, row.loops, row.ramp) != i)
            return false;
    }
    return true;
}(), "each row sits at its MixKernelIndex");
