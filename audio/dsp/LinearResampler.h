#pragma once
// LinearResampler: linear interpolation in integer arithmetic (the playback
// device's time stretch, the sound stream's default). With s0 the sample at
// the position, s1 the next frame's and f the 16-bit position fraction:
//
//   8-bit   s0 + (s1 - s0) x f / 65536             (division toward zero)
//   16-bit  s0 + (((s1 - s0) x (f >> 1)) >> 15)    (the shift floors)
//   24-bit  s0 + f x (s1 - s0) / 65536             (64-bit product, toward zero)
//   float   s0 + (s1 - s0) x f x 2^-16
//
// Converting down, integer data without the filter is summed in integers and
// divided by D (toward zero, no saturation), float data in floats; with the
// filter every value enters its channel's SincFilter as a float in the
// nominal range, and the float average converts back by the rule of
// audio/files/SampleValues.h.
//
// A new output rate at or above the input rate only changes the step: the
// buffered input and the position stay, so a rate that changes every call
// (the playback device's rate factor) plays on without a gap. Every other
// setter resets.
#include "audio/dsp/SteppedResampler.h"

class LinearResampler : public SteppedResampler {
public:
    LinearResampler() : SteppedResampler(0) {}

    void SetOutputRate(int32_t rate) override;

private:
    void ConvertUp(uint8_t* out, int32_t frames) override;
    void ConvertDown(uint8_t* out, int32_t frames) override;
};
