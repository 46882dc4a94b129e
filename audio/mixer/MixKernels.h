#pragma once
// The kernel family behind MixVoice: integer inner loops specialised by
// output channels, data width, loop kind and ramp.
//
// For each output frame a kernel
//   1. reads s0 at the position and s1 at the position + 1 (8-bit data
//      through kMixSigned8Table; a two-channel sample gives the mean of its
//      two values, rounded down) and interpolates s = s0 + (((s1 - s0) x
//      (fraction >> 1)) >> 15), truncated to 16 bits;
//   2. adds (s x (((level >> 8) & 0xFFFF) + 1)) >> 16 per output channel;
//   3. advances: position += step + carry out of fraction + step fraction;
//      the fraction wraps at 16 bits; each level gains its delta (levels
//      count modulo 2^24: only bits 8 to 23 reach the gain);
//   4. at the end a looping kernel folds the position back into the loop, a
//      one-shot kernel stops adding.
// Before the loop each kernel tests, in 64 bits, whether the position after
// the whole block stays before the end; if it does the loop runs without end
// tests (every frame read lies before the end, and the guard frame after it
// serves s1). The frame-by-frame model in audio/tests/MixVoiceModel.h holds
// both loops to these steps, bit for bit.
#include <cstdint>

// The sample as a kernel reads it: frames of Value (int16_t, or uint8_t read
// through the signed-8 table), end = the length (the loop end of a looping
// sample), which must be above the starting position.
struct MixKernelSample {
    const uint8_t* data;
    int32_t end;
    int32_t loopStart;
};

struct MixKernelVoice {
    int32_t position;
    uint32_t fraction;                           // 0 .. 0xFFFF
    int32_t step;
    uint32_t stepFraction;                       // 0 .. 0xFFFF
    uint32_t level[2];                           // 24-bit levels, left then right
    int32_t delta[2];
};

using MixKernelFunction = void (*)(int32_t frames, int32_t* accumulator, const MixKernelSample& sample,
                                   MixKernelVoice& voice);

// One row of the family. Rows come in the order of MixKernelIndex; each has a
// loop for one-channel samples and one for two-channel samples.
struct MixKernelRow {
    int32_t outputChannels;
    int32_t bits;
    bool loops;
    bool ramp;                                   // levels with deltas; constant otherwise
    const char* name;
    MixKernelFunction monoSample;
    MixKernelFunction stereoSample;
};

inline constexpr int32_t kMixKernelCount = 12;
extern const MixKernelRow kMixKernels[kMixKernelCount];

// One output channel always ramps (its delta may be 0).
constexpr int32_t MixKernelIndex(int32_t outputChannels, int32_t bits, bool loops, bool ramp)
{
    const int32_t group = outputChannels == 1 ? 0 : ramp ? 4 : 8;
    return group + (bits == 16 ? 2 : 0) + (loops ? 0 : 1);
}
