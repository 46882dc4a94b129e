#pragma once
// SteppedResampler: what LinearResampler and CubicResampler share: the rates
// and steps, the input buffer, the position in it and its compaction. The two
// differ in their interpolation (the kernels) and in the history they keep:
// H = 0 frames before the position for the linear one, H = 1 for the cubic
// one (which starts from one frame of silence).
//
// Steps are 16.16 fixed point: step = (input rate x 65536) / output rate in
// unsigned 64-bit arithmetic, the low 16 bits the step fraction, the next 32
// the whole step. The position is a frame index into the input buffer plus a
// 16-bit fraction; advancing adds the step and carries the fraction.
//
//   equal rates  Process copies frames from the position.
//   up           (output above input) one interpolation at the position per
//                output frame, then one step.
//   down         oversampling: the oversampled rate is the smallest multiple
//                of the output rate at or above the input rate, D = that /
//                output rate, and the oversampled step = the 48-bit step / D.
//                Each output frame is the average of D values interpolated at
//                oversampled steps; with the filter each value first passes
//                a SincFilter of its channel (8D + 1 taps at the oversampled
//                rate, cutoff output rate / 2).
//
// Buffering: InputFramesFor(m) counts the frames up to the right neighbours of
// the last interpolation of m outputs (k = m D - 1 steps on: frames
// position + k step + carries, plus 2, or 3 for the cubic one), less the kept
// frames. After Process the buffer is compacted: frames before the left
// neighbour of the last interpolation (before the position itself when the
// fraction is 0), less H more, are dropped and the position moves down with
// them; what stays is kept for the next call.
#include <cstdint>

#include "audio/dsp/Resampler.h"
#include "audio/dsp/SincFilter.h"
#include "core/containers/Array.h"

class SteppedResampler : public Resampler {
public:
    void SetFormat(SampleFormat format, int32_t channels) override;
    void SetInputRate(int32_t rate) override;
    void SetOutputRate(int32_t rate) override;  // resets (LinearResampler keeps its buffer going up)
    void SetFilter(bool enabled) override;
    void Reset() override;
    int32_t InputFramesFor(int32_t outputFrames) override;
    uint8_t* PrepareInput(int32_t frames) override;
    void Process(void* out, int32_t outputFrames) override;
    int32_t OutputFramesFor(int32_t inputFrames) override;

    int32_t GetInputRate() const { return inputRate_; }
    int32_t GetOutputRate() const { return outputRate_; }
    int64_t GetOversampledRate() const { return oversampledRate_; }
    int32_t GetOversampling() const { return oversampling_; }          // D
    uint32_t GetStep() const { return step_; }
    uint32_t GetStepFraction() const { return stepFraction_; }
    int32_t GetPosition() const { return position_; }
    uint32_t GetPositionFraction() const { return positionFraction_; }
    int32_t GetKeptFrames() const { return keptFrames_; }
    bool IsFilterEnabled() const { return filterEnabled_; }
    const Array<SincFilter>& GetFilters() const { return filters_; }   // one per channel while filtering down

protected:
    explicit SteppedResampler(int32_t historyFrames);

    // Step, fraction, D and the oversampled step and rate from the rates alone.
    void ComputeSteps();

    // The kernels: frames output frames from the buffer at the position,
    // advancing it; the input they reach is there (Process sees to it).
    virtual void ConvertUp(uint8_t* out, int32_t frames) = 0;
    virtual void ConvertDown(uint8_t* out, int32_t frames) = 0;

    // The position's advance by one step (whole frames, 16-bit fraction).
    struct StepCursor {
        int32_t frame;
        uint32_t fraction;
        void Advance(uint32_t step, uint32_t stepFraction)
        {
            fraction += stepFraction;
            frame += int32_t(step + (fraction >> 16));
            fraction &= 0xFFFF;
        }
    };
    StepCursor LoadCursor() const { return {position_, positionFraction_}; }
    void StoreCursor(const StepCursor& cursor)
    {
        position_ = cursor.frame;
        positionFraction_ = cursor.fraction;
    }

    // Calls run.template operator()<F>() with the buffer's sample format as
    // a compile-time argument, so each kernel is built for its sample type.
    template <typename Run>
    void ForFormat(Run&& run) const
    {
        switch (format_) {
        case kSampleS8: run.template operator()<kSampleS8>(); break;
        case kSampleS16: run.template operator()<kSampleS16>(); break;
        case kSampleS24: run.template operator()<kSampleS24>(); break;
        default: run.template operator()<kSampleFloat>(); break;
        }
    }

    int32_t FrameBytes() const { return frameBytes_; }
    const uint8_t* Input() const { return buffer_.items; }

    int32_t inputRate_ = 44100;
    int32_t outputRate_ = 44100;
    int64_t oversampledRate_ = 44100;
    uint32_t step_ = 0;
    uint32_t stepFraction_ = 0;                  // 16 bits
    uint32_t oversampledStep_ = 0;
    uint32_t oversampledStepFraction_ = 0;       // 16 bits
    int32_t oversampling_ = 1;                   // D
    bool filterEnabled_ = false;
    Array<float> floatSums_;                     // per channel, while converting down
    Array<int64_t> integerSums_;
    Array<SincFilter> filters_;

private:
    int64_t LastInterpolationFrame(int32_t outputFrames) const;
    bool ExtendWithSilence(int64_t frames);
    bool DownStateReady() const;
    void CopyFrames(uint8_t* out, int32_t frames);
    void Compact(int64_t lastFrame);
    int32_t BufferFrames() const { return frameBytes_ > 0 ? buffer_.count / frameBytes_ : 0; }

    const int32_t historyFrames_;                // H
    int32_t frameBytes_ = 0;                     // 0 until a format of 1..4 with channels is set
    Array<uint8_t> buffer_;                      // input frames
    int32_t keptFrames_ = 0;                     // carried over from the last call
    int32_t position_ = 0;
    uint32_t positionFraction_ = 0;              // 16 bits
};
