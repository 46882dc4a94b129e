/*
 * Turns buffered input frames into output frames by interpolating between a frame and the next,
 * with the sample type fixed at compile time so that the inner loops hold no format tests.
 * ConvertUp and ConvertDown pick the kernel through ForFormat, run it on a local cursor and store
 * the cursor back, so the next call goes on from where this one ended. Both rely on Process, which
 * first makes sure that the buffer reaches one frame past the last position read.
 */
#include "audio/dsp/LinearResampler.h"

#include "audio/files/SampleValues.h"

namespace {

// The interpolation of each format (audio/dsp/LinearResampler.h).
template <SampleFormat Format>
struct LinearInterpolation;

template <>
struct LinearInterpolation<kSampleS8> {
    // A 9-bit difference times a 16-bit fraction fits 32 bits. From 10 to 7 at f = 32768, -98304 /
    // 65536 truncates to -1, which gives 9.
    static int32_t At(int32_t s0, int32_t s1, uint32_t f) { return s0 + (s1 - s0) * int32_t(f) / 65536; }
};

template <>
struct LinearInterpolation<kSampleS16> {
    // Halving f keeps the product within 32 bits: at most 65535 x 32767 = 2147385345. From 0 to -3
    // at f = 32768, -49152 >> 15 gives -2, where a division would give -1.
    static int32_t At(int32_t s0, int32_t s1, uint32_t f) { return s0 + (((s1 - s0) * int32_t(f >> 1)) >> 15); }
};

template <>
struct LinearInterpolation<kSampleS24> {
    // Widening f to int64_t also keeps the product signed; an unsigned f would turn a negative
    // difference into a huge value.
    static int32_t At(int32_t s0, int32_t s1, uint32_t f) { return s0 + int32_t(int64_t(f) * (s1 - s0) / 65536); }
};

template <>
struct LinearInterpolation<kSampleFloat> {
    static float At(float s0, float s1, uint32_t f) { return s0 + (s1 - s0) * float(f) * (1.0f / 65536.0f); }
};

// Samples in the kernel's working type: integers for integer data, floats for float data.
template <SampleFormat Format, bool Integer = SampleTraits<Format>::kIsInteger>
struct LinearSampleIo;

template <SampleFormat Format>
struct LinearSampleIo<Format, true> {
    using Value = int32_t;
    static Value Load(const uint8_t* p) { return SampleTraits<Format>::Load(p); }
    static void Store(uint8_t* p, Value v) { SampleTraits<Format>::Store(p, v); }
    static float AsFloat(Value v) { return SampleIntToFloat<SampleTraits<Format>::kBits>(v); }
};

template <SampleFormat Format>
struct LinearSampleIo<Format, false> {
    using Value = float;
    static Value Load(const uint8_t* p) { return SampleTraits<Format>::LoadFloat(p); }
    static void Store(uint8_t* p, Value v) { SampleTraits<Format>::StoreFloat(p, v); }
    static float AsFloat(Value v) { return v; }
};

template <SampleFormat Format>
struct LinearKernels {
    using Io = LinearSampleIo<Format>;
    static constexpr int32_t kBytes = BytesPerSample(Format);

    // Channel c interpolated between the frame and the next one.
    static typename Io::Value At(const uint8_t* frame, int32_t frameBytes, int32_t c, uint32_t fraction)
    {
        // Reads the following frame even at fraction 0, so the last position needs one more frame
        // in the buffer.
        return LinearInterpolation<Format>::At(Io::Load(frame + c * kBytes), Io::Load(frame + frameBytes + c * kBytes),
                                               fraction);
    }

    template <typename Cursor>
    static void Up(const uint8_t* in, uint8_t* out, int32_t frames, int32_t channels, Cursor& cursor, uint32_t step,
                   uint32_t stepFraction)
    {
        const int32_t frameBytes = kBytes * channels;
        for (int32_t i = 0; i < frames; ++i) {
            const uint8_t* frame = in + int64_t(cursor.frame) * frameBytes;
            for (int32_t c = 0; c < channels; ++c, out += kBytes)
                Io::Store(out, At(frame, frameBytes, c, cursor.fraction));
            cursor.Advance(step, stepFraction);
        }
    }

    // D values per output frame, summed per channel: in integers for integer
    // data without the filter, else in floats.
    template <bool Filtered, typename Cursor>
    static void Down(const uint8_t* in, uint8_t* out, int32_t frames, int32_t channels, Cursor& cursor, uint32_t step,
                     uint32_t stepFraction, int32_t oversampling, int64_t* integerSums, float* floatSums,
                     SincFilter* filters)
    {
        // Without the filter integer samples stay integers, which keeps the sums exact; the 64-bit
        // totals leave room for a large oversampling.
        constexpr bool kIntegerSums = SampleTraits<Format>::kIsInteger && !Filtered;
        const int32_t frameBytes = kBytes * channels;
        for (int32_t i = 0; i < frames; ++i) {
            for (int32_t d = 0; d < oversampling; ++d) {
                const uint8_t* frame = in + int64_t(cursor.frame) * frameBytes;
                for (int32_t c = 0; c < channels; ++c) {
                    const typename Io::Value value = At(frame, frameBytes, c, cursor.fraction);
                    if constexpr (kIntegerSums)
                        integerSums[c] += value;
                    else if constexpr (Filtered)
                        floatSums[c] += filters[c].ProcessSample(Io::AsFloat(value));
                    else
                        floatSums[c] += value;
                }
                cursor.Advance(step, stepFraction);
            }
            for (int32_t c = 0; c < channels; ++c, out += kBytes) {
                if constexpr (kIntegerSums) {
                    // The division drops the remainder: 3 and 4 with D = 2 give 7 / 2 = 3, and -3
                    // and -4 give -3. The sum is then cleared, because the next output frame adds
                    // to it without setting it first.
                    SampleTraits<Format>::Store(out, int32_t(integerSums[c] / oversampling));
                    integerSums[c] = 0;
                } else {
                    SampleTraits<Format>::StoreFloat(out, floatSums[c] / float(oversampling));
                    floatSums[c] = 0.0f;
                }
            }
        }
    }
};

}  // namespace

void LinearResampler::SetOutputRate(int32_t rate)
{
    if (rate < 1)
        return;
    outputRate_ = rate;
    // Below the input rate the oversampling, the sums and the filters depend on the output rate,
    // so Reset builds them anew. Otherwise ComputeSteps sets the oversampling to 1, and sums left
    // from converting down are no longer read.
    if (rate < inputRate_)
        Reset();
    else
        ComputeSteps();
}

void LinearResampler::ConvertUp(uint8_t* out, int32_t frames)
{
    StepCursor cursor = LoadCursor();
    ForFormat([&]<SampleFormat Format>() {
        LinearKernels<Format>::Up(Input(), out, frames, channels_, cursor, step_, stepFraction_);
    });
    StoreCursor(cursor);
}

void LinearResampler::ConvertDown(uint8_t* out, int32_t frames)
{
    StepCursor cursor = LoadCursor();
    ForFormat([&]<SampleFormat Format>() {
        if (filterEnabled_)
            LinearKernels<Format>::template Down<true>(Input(), out, frames, channels_, cursor, oversampledStep_,
                                                       oversampledStepFraction_, oversampling_, integerSums_.items,
                                                       floatSums_.items, filters_.items);
        else
            LinearKernels<Format>::template Down<false>(Input(), out, frames, channels_, cursor, oversampledStep_,
                                                        oversampledStepFraction_, oversampling_, integerSums_.items,
                                                        floatSums_.items, filters_.items);
    });
    StoreCursor(cursor);
}
