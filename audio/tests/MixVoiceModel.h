/*
 * Computes what a block of one voice should add to an accumulator and where the voice should then
 * stand. MixVoice derives start levels and per-frame changes from the state, then for each frame
 * interpolates two neighbouring sample frames, scales, adds, and moves on through Advance and
 * Wrap; SkipVoice does only the moving. Arguments are not checked: steps must not be negative, a
 * loop must not be empty, and the data must hold one frame beyond length for the interpolation.
 */
#pragma once
// A model of the voice kernels and of the sound-effect mixer for the tests,
// written from the algorithms alone and kept deliberately plain: one output
// frame at a time, every end tested on every frame, no fast path, no table
// shared with the code under test, 64-bit arithmetic throughout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "audio/mixer/AudioSample.h"
#include "audio/mixer/MixVoice.h"

namespace MixModel {

constexpr int64_t kLevelModulo = int64_t(1) << 24;

inline int64_t GainCurve(int64_t i)
{
    return std::llround(std::sqrt(double(i) / 4095.0) * 16777215.0);
}

inline int64_t PanLeft(int64_t pan)
{
    return GainCurve(4095 - std::min<int64_t>(pan >> 12, 4095));
}

// Only the top is capped; a negative pan would reach the square root, so a ramp must end at 0 or
// above. Pan 0x800000 gives index 2048 here and 2047 in PanLeft.
inline int64_t PanRight(int64_t pan)
{
    return GainCurve(std::min<int64_t>(pan >> 12, 4095));
}

// One value of a sample as the kernels read it: 8-bit bytes as signed x 256,
// a two-channel frame as the mean of both values rounded down.
inline int64_t RawValue(const AudioSample& sample, int64_t index)
{
    if (sample.bits == 8)
        return int64_t(int8_t(sample.data.items[index])) * 256;
    int16_t value;
    std::memcpy(&value, sample.data.items + 2 * index, 2);
    return value;
}

inline int64_t FrameValue(const AudioSample& sample, int64_t frame)
{
    if (sample.channels == 1)
        return RawValue(sample, frame);
    const int64_t sum = RawValue(sample, 2 * frame) + RawValue(sample, 2 * frame + 1);
    // Division truncates toward zero, so negative sums are rounded by hand: -3 gives -(4 / 2) =
    // -2, not -1.
    return sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
}

inline int64_t Wrap(const AudioSample& sample, int64_t position)
{
    if (sample.loopMode == 0)
        return std::min<int64_t>(position, sample.length);
    if (position < sample.loopEnd)
        return position;
    // One loop length back is usually enough; the remainder below covers longer jumps. With a loop
    // from 10 to 30, position 35 gives 15, while 75 gives 55, still too far, and then 10 + 45 % 20
    // = 15.
    const int64_t p = position + sample.loopStart - sample.loopEnd;
    if (p < sample.loopEnd)
        return p;
    return sample.loopStart + (position - sample.loopEnd) % (sample.loopEnd - sample.loopStart);
}

struct Position {
    int64_t frame;
    int64_t fraction;
};

inline void Advance(Position& p, const MixVoiceState& state)
{
    // Fractions are 65536ths of a frame: 0xC000 + 0x8000 = 0x14000 carries one frame and leaves
    // 0x4000.
    const int64_t sum = p.fraction + state.stepFraction;
    p.frame += state.step + sum / 65536;
    p.fraction = sum % 65536;
}

inline int64_t Mod24(int64_t level)
{
    // The remainder of a negative number is negative in C++, hence the second step: -1 becomes
    // 0xFFFFFF.
    return ((level % kLevelModulo) + kLevelModulo) % kLevelModulo;
}

// The levels of a two-channel voice for a volume and a pan.
inline void StereoLevels(const MixVoiceState& state, int64_t volume, int64_t pan, int64_t levels[2])
{
    const int64_t left = state.linearPan ? (pan ^ 0xFFFFFF) : PanLeft(pan);
    const int64_t right = state.linearPan ? pan : PanRight(pan);
    levels[0] = int64_t((uint64_t(left) * uint64_t(volume)) >> 24);
    levels[1] = int64_t((uint64_t(right) * uint64_t(volume)) >> 24);
}

inline void MixVoice(int32_t frames, int32_t* accumulator, int32_t channels, const AudioSample& sample,
                     MixVoiceState& state)
{
    if (frames < 1)
        return;
    Position p{state.position, state.positionFraction};
    // A pan ramp does not count here. This path clamps an unlooped position to length, whereas the
    // mixing path can leave it beyond.
    if (state.volume == 0 && state.volumeDelta == 0) {
        for (int32_t i = 0; i < frames; ++i)
            Advance(p, state);
        state.position = int32_t(Wrap(sample, p.frame));
        state.positionFraction = uint16_t(p.fraction);
        return;
    }
    const int64_t end = sample.length;
    if (p.frame >= end)
        return;
    int64_t level[2] = {0, 0};
    int64_t delta[2] = {0, 0};
    if (channels == 1) {
        // Full volume, 2^24, would become 0 modulo 2^24 and fall silent, so it is lowered by one.
        level[0] = state.volume == (1u << 24) ? (1 << 24) - 1 : state.volume;
        delta[0] = state.volumeDelta;
    } else {
        StereoLevels(state, state.volume, state.pan, level);
        if (state.volumeDelta != 0 || state.panDelta != 0) {
            int64_t endLevel[2];
            // Volume and pan are evaluated only at the block's end; the levels run straight
            // between both ends. The caller's volume and pan are not updated.
            StereoLevels(state, int64_t(state.volume) + int64_t(frames) * state.volumeDelta,
                         int64_t(state.pan) + int64_t(frames) * state.panDelta, endLevel);
            for (int c = 0; c < 2; ++c)
                delta[c] = (endLevel[c] - level[c]) / frames;
        }
    }
    const bool loops = sample.loopMode != 0;
    for (int32_t i = 0; i < frames; ++i) {
        if (!loops && p.frame >= end)
            break;
        const int64_t s0 = FrameValue(sample, p.frame);
        const int64_t s1 = FrameValue(sample, p.frame + 1);
        // With s0 = 1000, s1 = 2000 and fraction 0x8000: 1000 x 16384 >> 15 = 500, giving 1500.
        const int64_t s = int16_t(s0 + (((s1 - s0) * (p.fraction / 2)) >> 15));
        for (int32_t c = 0; c < channels; ++c) {
            // The added 1 makes the top level a factor of 65536, which passes s unchanged.
            accumulator[i * channels + c] += int32_t((s * (((Mod24(level[c]) >> 8) & 0xFFFF) + 1)) >> 16);
            level[c] = Mod24(level[c] + delta[c]);
        }
        Advance(p, state);
        if (loops && p.frame >= end)
            p.frame = Wrap(sample, p.frame);
    }
    state.position = int32_t(p.frame);
    state.positionFraction = uint16_t(p.fraction);
}

inline void SkipVoice(int32_t frames, const AudioSample& sample, MixVoiceState& state)
{
    if (frames < 1 || state.position >= sample.length)
        return;
    Position p{state.position, state.positionFraction};
    for (int32_t i = 0; i < frames; ++i)
        Advance(p, state);
    state.position = int32_t(Wrap(sample, p.frame));
    state.positionFraction = uint16_t(p.fraction);
}

}  // namespace MixModel
