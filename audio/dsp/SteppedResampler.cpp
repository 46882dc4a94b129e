/*
 * Keeps the streaming state of a resampler: a buffer of input frames, a position in it with a
 * 16-bit fraction, and the steps derived from the two rates. InputFramesFor tells what a request
 * lacks, PrepareInput makes room after the kept frames, and Process pads missing input with
 * silence, copies or converts, and then compacts the buffer. An accepted setting ends in Reset
 * here, which drops the input and sizes the sums and filters for converting down.
 */
#include "audio/dsp/SteppedResampler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

SteppedResampler::SteppedResampler(int32_t historyFrames) : historyFrames_(historyFrames) { Reset(); }

void SteppedResampler::SetFormat(SampleFormat format, int32_t channels)
{
    format_ = format;
    channels_ = channels;
    // A frame size of 0 marks a format or channel count that cannot be converted; Process then
    // writes nothing.
    frameBytes_ = IsSignedOrFloatFormat(format) && channels > 0 ? BytesPerSample(format) * channels : 0;
    Reset();
}

void SteppedResampler::SetInputRate(int32_t rate)
{
    if (rate < 1)
        return;
    inputRate_ = rate;
    Reset();
}

void SteppedResampler::SetOutputRate(int32_t rate)
{
    if (rate < 1)
        return;
    outputRate_ = rate;
    Reset();
}

void SteppedResampler::SetFilter(bool enabled)
{
    filterEnabled_ = enabled;
    Reset();
}

void SteppedResampler::ComputeSteps()
{
    const uint64_t step = (uint64_t(inputRate_) << 16) / uint64_t(outputRate_);
    stepFraction_ = uint32_t(step & 0xFFFF);
    step_ = uint32_t(step >> 16);
    oversampledStep_ = step_;
    oversampledStepFraction_ = stepFraction_;
    oversampling_ = 1;
    oversampledRate_ = inputRate_;
    if (outputRate_ >= inputRate_)
        return;
    // Rounded up, so that the oversampled rate is not below the input rate: 48000 to 32000 has a
    // step of 98304 (1.5 in 16.16), D = 2, a rate of 64000 and an oversampled step of 49152, or
    // 0.75 frame.
    oversampling_ = int32_t((int64_t(inputRate_) + outputRate_ - 1) / outputRate_);
    oversampledRate_ = int64_t(oversampling_) * outputRate_;
    const uint64_t oversampledStep = ((uint64_t(step_) << 16) | stepFraction_) / uint64_t(oversampling_);
    oversampledStep_ = uint32_t(oversampledStep >> 16);
    oversampledStepFraction_ = uint32_t(oversampledStep & 0xFFFF);
}

void SteppedResampler::Reset()
{
    buffer_.SetCount(0);
    positionFraction_ = 0;
    keptFrames_ = historyFrames_;
    position_ = historyFrames_;
    ComputeSteps();
    floatSums_.Clear();
    integerSums_.Clear();
    filters_.Clear();
    // Needs the oversampling that ComputeSteps has just set. Storage failures are not reported
    // here: Process checks the counts through DownStateReady and writes silence if they do not
    // match.
    if (oversampling_ > 1 && channels_ > 0) {
        floatSums_.Resize(channels_, 0.0f);
        integerSums_.Resize(channels_, 0);
        if (filterEnabled_ && filters_.Resize(channels_)) {
            for (SincFilter& filter : filters_)
                filter = SincFilter(int32_t(oversampledRate_), outputRate_ / 2, false);
        }
    }
    if (historyFrames_ > 0 && frameBytes_ > 0 && buffer_.SetCount(historyFrames_ * frameBytes_))
        memset(buffer_.items, 0, size_t(buffer_.count));
}

int64_t SteppedResampler::LastInterpolationFrame(int32_t outputFrames) const
{
    // k fraction steps carry (k x fraction + position fraction) >> 16 frames;
    // split so that the product cannot overflow.
    const int64_t k = int64_t(outputFrames) * oversampling_ - 1;
    const int64_t fraction = oversampledStepFraction_;
    // With D = 2, a step of 0.75 frame (fraction 49152) and position 0, two outputs give k = 3 and
    // 147456 >> 16 = 2.
    const int64_t carried = fraction * (k >> 16) + ((fraction * (k & 0xFFFF) + positionFraction_) >> 16);
    return position_ + k * oversampledStep_ + carried;
}

int32_t SteppedResampler::InputFramesFor(int32_t outputFrames)
{
    if (outputFrames <= 0 || frameBytes_ == 0)
        return 0;
    // Interpolation adds 2 to the last index, one to make it a count and one for the following
    // frame, and historyFrames_ beyond that. Two outputs ending at frame 2, with no history and
    // nothing kept, need 2 + 2 = 4 frames.
    int64_t needed;
    if (inputRate_ == outputRate_)
        needed = int64_t(position_) + outputFrames - keptFrames_;
    else
        needed = LastInterpolationFrame(outputFrames) + 2 + historyFrames_ - keptFrames_;
    return int32_t(std::clamp<int64_t>(needed, 0, INT32_MAX));
}

int32_t SteppedResampler::OutputFramesFor(int32_t inputFrames)
{
    if (inputFrames < 0 || frameBytes_ == 0)
        return 0;
    if (inputRate_ == outputRate_)
        return int32_t(std::clamp<int64_t>(int64_t(keptFrames_) + inputFrames - position_, 0, INT32_MAX));
    const double available = double(std::max<int64_t>(int64_t(keptFrames_) + inputFrames - 2 - historyFrames_, 0));
    const double position = position_ + positionFraction_ / 65536.0;
    const double step = oversampledStep_ + oversampledStepFraction_ / 65536.0;
    // The estimate can be too high, so InputFramesFor checks it: at 9.5 input frames per output D
    // is 10, and 8 frames for an empty buffer without history estimate 1, though one output needs
    // 10.
    double estimate = std::floor(((available - position) / step - 1.0) / oversampling_ + 0.5);
    if (!(estimate > 0.0))
        return 0;
    int32_t frames = estimate >= double(INT32_MAX) ? INT32_MAX : int32_t(estimate);
    if (InputFramesFor(frames) <= inputFrames)
        return frames;
    // The largest smaller count that fits, as lowering it one by one would
    // find (InputFramesFor grows with the count), in logarithmic time.
    int32_t low = 0;
    // low fits throughout, as a count of 0 needs no input, and high does not.
    int32_t high = frames;
    while (high - low > 1) {
        const int32_t middle = low + (high - low) / 2;
        if (InputFramesFor(middle) <= inputFrames)
            low = middle;
        else
            high = middle;
    }
    return low;
}

uint8_t* SteppedResampler::PrepareInput(int32_t frames)
{
    const int64_t bytes = (int64_t(keptFrames_) + std::max(frames, 0)) * frameBytes_;
    if (bytes > INT32_MAX || !buffer_.SetCount(int32_t(bytes)))
        return nullptr;
    // keptFrames_ does not change here, so a second call before Process gives the same offset and
    // its frames replace the first ones.
    return buffer_.items + int64_t(keptFrames_) * frameBytes_;
}

bool SteppedResampler::ExtendWithSilence(int64_t frames)
{
    const int64_t bytes = frames * frameBytes_;
    const int32_t old = buffer_.count;
    if (bytes > INT32_MAX || !buffer_.SetCount(int32_t(bytes)))
        return false;
    memset(buffer_.items + old, 0, size_t(buffer_.count - old));
    return true;
}

void SteppedResampler::Process(void* out, int32_t outputFrames)
{
    if (outputFrames <= 0 || frameBytes_ == 0)
        return;
    uint8_t* target = static_cast<uint8_t*>(out);
    const int64_t required = int64_t(keptFrames_) + InputFramesFor(outputFrames);
    if (BufferFrames() < required && !ExtendWithSilence(required)) {
        memset(target, 0, size_t(int64_t(outputFrames) * frameBytes_));
        return;
    }
    if (inputRate_ == outputRate_) {
        const int64_t lastFrame = int64_t(position_) + outputFrames - 1;
        CopyFrames(target, outputFrames);
        Compact(lastFrame);
        return;
    }
    if (oversampling_ > 1 && !DownStateReady()) {
        memset(target, 0, size_t(int64_t(outputFrames) * frameBytes_));
        return;
    }
    // Taken before the conversion, which moves the position it is computed from.
    const int64_t lastFrame = LastInterpolationFrame(outputFrames);
    if (oversampling_ == 1)
        ConvertUp(target, outputFrames);
    else
        ConvertDown(target, outputFrames);
    Compact(lastFrame);
}

// The sums and filters of converting down were sized by the last Reset.
bool SteppedResampler::DownStateReady() const
{
    return floatSums_.count == channels_ && integerSums_.count == channels_ &&
           (!filterEnabled_ || filters_.count == channels_);
}

void SteppedResampler::CopyFrames(uint8_t* out, int32_t frames)
{
    memcpy(out, buffer_.items + int64_t(position_) * frameBytes_, size_t(int64_t(frames) * frameBytes_));
    position_ += frames;
}

void SteppedResampler::Compact(int64_t lastFrame)
{
    const int32_t frames = BufferFrames();
    // With 4 frames buffered, no history and two outputs of 2 x 0.75 frame, the position ends at 3
    // with no fraction: frame 3 is kept and becomes frame 0, and the next two outputs need 3 new
    // frames.
    int64_t first = (positionFraction_ != 0 ? lastFrame : position_) - historyFrames_;
    // A large step can carry the position past the buffer; it then stays beyond the kept frames,
    // and InputFramesFor asks for the gap as well.
    first = std::max<int64_t>(std::min<int64_t>(first, frames - historyFrames_), 0);
    const int32_t kept = frames - int32_t(first);
    if (first > 0)
        memmove(buffer_.items, buffer_.items + first * frameBytes_, size_t(int64_t(kept) * frameBytes_));
    buffer_.SetCount(kept * frameBytes_);
    position_ -= int32_t(first);
    keptFrames_ = kept;
}
