#pragma once
// One voice added to a mix: the state that the kernels advance, the kernel
// dispatcher MixVoice, and SkipVoice, which advances a voice without sound.
//
// Fixed point: positions are whole frames plus a 16-bit fraction, steps the
// same (16.16); volume 1.0 = 2^24; pan 0 (left) .. 0xFFFFFF (right); the
// accumulator holds 32-bit sums, channels values per frame, interleaved.
//
// MixVoice (Algorithms of the kernel family, audio/mixer/MixKernels.h):
//   - silent voice (volume and volume delta 0): the position advances by
//     frames steps and is wrapped (AudioSample::WrapPosition); nothing added;
//   - one output channel: the level is the volume (2^24 counting as 2^24 - 1,
//     full gain) with the volume delta per frame;
//   - two: left and right levels (g x volume) >> 24 in 64 bits, g from the
//     pan through PanGainLeft / PanGainRight, or pan ^ 0xFFFFFF and pan with
//     linear pan; while a ramp runs, per-frame level deltas from the levels
//     at the end of the block, (end - start) / frames toward zero;
//   - the kernel's final position and fraction are written back; volume, pan
//     and their deltas are never changed by mixing (a ramp spans one call).
// A voice at or past the sample's end adds nothing and stays where it is; a
// one-shot voice that reaches its end stops there, past the end by up to one
// step, leaving the rest of the block untouched.
#include <cstdint>

#include "audio/mixer/AudioSample.h"

struct MixVoiceState {
    int32_t position = 0;                        // frame; never negative
    int32_t step = 0;                            // whole frames per output frame; never negative
    uint32_t volume = 0;                         // 1.0 = 2^24
    int32_t volumeDelta = 0;                     // per output frame, while a ramp runs
    uint32_t pan = 0;                            // 0 left .. 0xFFFFFF right
    int32_t panDelta = 0;
    uint16_t positionFraction = 0;               // 1/65536 frames
    uint16_t stepFraction = 0;
    uint8_t linearPan = 0;                       // 1: gains follow the pan linearly; 0: the gain curve
};
static_assert(sizeof(MixVoiceState) == 32, "the voice state record of mixer sources and module channels");

inline constexpr uint32_t kMixUnityVolume = 1u << 24;

// Adds frames output frames to accumulator (channels 1 or 2 values per frame)
// and advances the state. False for a null accumulator or state, channels
// other than 1 and 2, a sample missing or not ready, or a negative position
// or step (the state is then unchanged); with frames below 1, whether frames
// is 0; otherwise true.
bool MixVoice(int32_t frames, int32_t* accumulator, int32_t channels, const AudioSample* sample,
              MixVoiceState* state);
// Advances the state as MixVoice would without adding anything, then wraps
// the position (a one-shot voice stops at the length). Nothing happens when
// frames is below 1 or the voice is at or past the end. False as MixVoice.
bool SkipVoice(int32_t frames, const AudioSample* sample, MixVoiceState* state);
