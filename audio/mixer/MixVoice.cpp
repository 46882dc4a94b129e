/*
 * Moves one voice through a block, with or without sound. MixVoice checks its arguments, takes a
 * shortcut for silent voices, turns volume and pan into kernel levels, and runs the loop chosen
 * from kMixKernels. Only position and fraction are written back, so a caller that wants a ramp to
 * continue must move volume and pan itself. AdvanceVoice serves the silent path and SkipVoice.
 */
#include "audio/mixer/MixVoice.h"

#include <algorithm>

#include "audio/mixer/MixKernels.h"
#include "audio/mixer/MixTables.h"

namespace {

bool MixVoiceArgumentsValid(const AudioSample* sample, const MixVoiceState* state)
{
    return sample && sample->ready && state && state->position >= 0 && state->step >= 0;
}

// frames steps at once, then the sample's wrap.
void AdvanceVoice(int32_t frames, const AudioSample& sample, MixVoiceState& state)
{
    // One 64-bit multiplication replaces the stepping: fraction 0x8000 with step fraction 0x4000
    // over 6 frames sums to 131072, which carries 2 frames and leaves fraction 0.
    const int64_t fraction = int64_t(state.positionFraction) + int64_t(frames) * state.stepFraction;
    const int64_t position = int64_t(state.position) + int64_t(frames) * state.step + (fraction >> 16);
    state.positionFraction = uint16_t(fraction & 0xFFFF);
    state.position = int32_t(std::min<int64_t>(sample.WrappedPosition(position), INT32_MAX));
}

struct MixPanGains {
    uint32_t left;
    uint32_t right;
};

MixPanGains MixPanGainsOf(uint32_t pan, bool linear)
{
    if (linear)
        return {pan ^ kMixFullGain, pan};
    return {PanGainLeft(pan), PanGainRight(pan)};
}

uint32_t MixLevelOf(uint32_t gain, uint32_t volume)
{
    // The product needs 64 bits. Full gain at volume 2^24 gives 0xFFFFFF, so up to that volume a
    // level never reaches 2^24, which the kernel would play almost silent.
    return uint32_t((uint64_t(gain) * volume) >> 24);
}

// The two-channel levels at the start of the block and, while a ramp runs,
// their per-frame deltas toward the levels at its end. True when a delta is not 0.
bool SetStereoLevels(int32_t frames, const MixVoiceState& state, MixKernelVoice& voice)
{
    const bool linear = state.linearPan != 0;
    const MixPanGains start = MixPanGainsOf(state.pan, linear);
    voice.level[0] = MixLevelOf(start.left, state.volume);
    voice.level[1] = MixLevelOf(start.right, state.volume);
    voice.delta[0] = voice.delta[1] = 0;
    if (state.volumeDelta == 0 && state.panDelta == 0)
        return false;
    // Unsigned wrapping makes negative deltas subtract: volume 1000 with delta -2 over 100 frames
    // ends at 800.
    const uint32_t endVolume = state.volume + uint32_t(frames) * uint32_t(state.volumeDelta);
    const uint32_t endPan = state.pan + uint32_t(frames) * uint32_t(state.panDelta);
    const MixPanGains end = MixPanGainsOf(endPan, linear);
    const uint32_t endLevel[2] = {MixLevelOf(end.left, endVolume), MixLevelOf(end.right, endVolume)};
    // MixVoice has already returned for frames below 1, so the division is defined. Rounding
    // toward zero keeps the ramp from passing its target: 0 to 1000 over 300 frames steps by 3 and
    // reaches 900.
    for (int32_t c = 0; c < 2; ++c)
        voice.delta[c] = int32_t((int64_t(endLevel[c]) - int64_t(voice.level[c])) / frames);
    return voice.delta[0] != 0 || voice.delta[1] != 0;
}

}  // namespace

bool MixVoice(int32_t frames, int32_t* accumulator, int32_t channels, const AudioSample* sample,
              MixVoiceState* state)
{
    if (!accumulator || (channels != 1 && channels != 2) || !MixVoiceArgumentsValid(sample, state))
        return false;
    if (frames < 1)
        return frames == 0;
    if (state->volume == 0 && state->volumeDelta == 0) {
        AdvanceVoice(frames, *sample, *state);
        return true;
    }
    // The kernels need a start below the end; a looping one reads its first frame without testing.
    if (state->position >= sample->length)
        return true;
    MixKernelVoice voice{state->position, state->positionFraction, state->step, state->stepFraction, {0, 0}, {0, 0}};
    // One output channel has only ramp rows, so this stays true there even with a delta of 0.
    bool ramp = true;
    if (channels == 1) {
        voice.level[0] = state->volume == kMixUnityVolume ? kMixUnityVolume - 1 : state->volume;
        voice.delta[0] = state->volumeDelta;
    } else {
        ramp = SetStereoLevels(frames, *state, voice);
    }
    const MixKernelRow& kernel = kMixKernels[MixKernelIndex(channels, sample->bits, sample->Loops(), ramp)];
    const MixKernelFunction loop = sample->channels == 2 ? kernel.stereoSample : kernel.monoSample;
    loop(frames, accumulator, {sample->data.items, sample->length, sample->loopStart}, voice);
    state->position = voice.position;
    state->positionFraction = uint16_t(voice.fraction);
    return true;
}

bool SkipVoice(int32_t frames, const AudioSample* sample, MixVoiceState* state)
{
    if (!MixVoiceArgumentsValid(sample, state))
        return false;
    if (frames >= 1 && state->position < sample->length)
        AdvanceVoice(frames, *sample, *state);
    return true;
}
