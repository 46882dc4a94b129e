#pragma once
// Resampler: a streaming sample-rate converter over interleaved PCM frames
// (any SampleFormat of 1..4, audio/files/SampleFormat.h).
//
// Set the format, the rates and the filter (each setter empties the buffered
// input, except where a class says otherwise), then repeat:
//
//   n = InputFramesFor(m);           new input frames the next m outputs need
//   write n frames at PrepareInput(n);
//   Process(out, m);                 m output frames
//
// Calls in pieces of any size give the same samples as one call over the
// whole, without gaps or repeats. Nothing fails: rates below 1 are ignored by
// the setters, and Process supplies silence for input its caller did not
// prepare. One thread at a time.
#include <cstdint>

#include "audio/files/SampleFormat.h"

class Resampler {
public:
    virtual ~Resampler() = default;

    virtual void SetFormat(SampleFormat format, int32_t channels) = 0;
    virtual void SetInputRate(int32_t rate) = 0;
    virtual void SetOutputRate(int32_t rate) = 0;
    virtual void SetFilter(bool enabled) = 0;   // the anti-alias low-pass for converting down
    virtual void Reset() = 0;                   // empties the buffered input
    virtual int32_t InputFramesFor(int32_t outputFrames) = 0;
    // Room for frames new input frames after the kept ones; null when storage fails.
    virtual uint8_t* PrepareInput(int32_t frames) = 0;
    virtual void Process(void* out, int32_t outputFrames) = 0;
    // The output frames that inputFrames new input frames are sure to give
    // (InputFramesFor of the result is at most inputFrames).
    virtual int32_t OutputFramesFor(int32_t inputFrames) = 0;

    SampleFormat GetFormat() const { return format_; }
    int32_t GetChannels() const { return channels_; }

protected:
    SampleFormat format_ = 0;
    int32_t channels_ = 0;
};
