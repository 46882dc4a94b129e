#pragma once
// The decoder's fast path for 16-bit stereo output: two planar channels into
// interleaved frames, each sample as FloatToSampleInt<16> gives it
// (audio/files/SampleValues.h: x 32768, NaN to 0, clamped, rounded half away
// from zero), four frames per step. KwlFileTest holds the two equal.
#include <cstdint>

void InterleaveStereo16(const float* left, const float* right, int16_t* out, int32_t frames);
