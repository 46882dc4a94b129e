/*
 * Produces output frames by evaluating a four-point polynomial at fractional input positions.
 * Converting up takes one interpolated value per channel and output frame; converting down
 * averages several closely spaced ones, optionally filtered first. Both entry points load the
 * cursor, let ForFormat choose the kernel for the sample format, and store the cursor afterwards
 * so that the next call continues where this one stopped.
 */
#include "audio/dsp/CubicResampler.h"

#include "audio/files/SampleValues.h"

namespace {

// One instance per sample format, so loads, stores and the sample size are fixed at compile time
// inside the loops.
template <SampleFormat Format>
struct CubicKernels {
    static constexpr int32_t kBytes = BytesPerSample(Format);

    // Channel c between the frame at the position (x0) and the next one.
    static float At(const uint8_t* frame, int32_t frameBytes, int32_t c, uint32_t fraction)
    {
        const uint8_t* x0 = frame + c * kBytes;
        // Fraction 0 gives -0.5, 16384 gives -0.25 and 32768 gives 0; 65535 stays just below 0.5.
        const float t = float(fraction) * (1.0f / 65536.0f) - 0.5f;
        // Stepping by whole frames stays in channel c. The input must be readable from one frame
        // before the position to two frames after it.
        return Interpolate4(SampleTraits<Format>::LoadFloat(x0 - frameBytes), SampleTraits<Format>::LoadFloat(x0),
                            SampleTraits<Format>::LoadFloat(x0 + frameBytes),
                            SampleTraits<Format>::LoadFloat(x0 + 2 * frameBytes), t);
    }

    template <typename Cursor>
    static void Up(const uint8_t* in, uint8_t* out, int32_t frames, int32_t channels, Cursor& cursor, uint32_t step,
                   uint32_t stepFraction)
    {
        const int32_t frameBytes = kBytes * channels;
        for (int32_t i = 0; i < frames; ++i) {
            const uint8_t* frame = in + int64_t(cursor.frame) * frameBytes;
            for (int32_t c = 0; c < channels; ++c, out += kBytes)
                SampleTraits<Format>::StoreFloat(out, At(frame, frameBytes, c, cursor.fraction));
            // Advances once all channels are written, so the samples of one frame share a
            // position.
            cursor.Advance(step, stepFraction);
        }
    }

    // sums must be zero on entry and is left zero after each output frame. filters is used only
    // when Filtered is true.
    template <bool Filtered, typename Cursor>
    static void Down(const uint8_t* in, uint8_t* out, int32_t frames, int32_t channels, Cursor& cursor, uint32_t step,
                     uint32_t stepFraction, int32_t oversampling, float* sums, SincFilter* filters)
    {
        const int32_t frameBytes = kBytes * channels;
        for (int32_t i = 0; i < frames; ++i) {
            for (int32_t d = 0; d < oversampling; ++d) {
                const uint8_t* frame = in + int64_t(cursor.frame) * frameBytes;
                for (int32_t c = 0; c < channels; ++c) {
                    const float value = At(frame, frameBytes, c, cursor.fraction);
                    // The filter runs on every oversampled value, before the averaging, and each
                    // channel keeps its own filter.
                    if constexpr (Filtered)
                        sums[c] += filters[c].ProcessSample(value);
                    else
                        sums[c] += value;
                }
                cursor.Advance(step, stepFraction);
            }
            for (int32_t c = 0; c < channels; ++c, out += kBytes) {
                // The mean of the interpolated points: with oversampling 4, values 0.1, 0.2, 0.3
                // and 0.4 give 0.25.
                SampleTraits<Format>::StoreFloat(out, sums[c] / float(oversampling));
                sums[c] = 0.0f;
            }
        }
    }
};

}  // namespace

void CubicResampler::ConvertUp(uint8_t* out, int32_t frames)
{
    StepCursor cursor = LoadCursor();
    ForFormat([&]<SampleFormat Format>() {
        CubicKernels<Format>::Up(Input(), out, frames, channels_, cursor, step_, stepFraction_);
    });
    StoreCursor(cursor);
}

void CubicResampler::ConvertDown(uint8_t* out, int32_t frames)
{
    StepCursor cursor = LoadCursor();
    ForFormat([&]<SampleFormat Format>() {
        // Tested once per call, which keeps the branch out of the sample loops.
        if (filterEnabled_)
            CubicKernels<Format>::template Down<true>(Input(), out, frames, channels_, cursor, oversampledStep_,
                                                      oversampledStepFraction_, oversampling_, floatSums_.items,
                                                      filters_.items);
        else
            CubicKernels<Format>::template Down<false>(Input(), out, frames, channels_, cursor, oversampledStep_,
                                                       oversampledStepFraction_, oversampling_, floatSums_.items,
                                                       filters_.items);
    });
    StoreCursor(cursor);
}
