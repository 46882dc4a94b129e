/*
 * Builds either kind of resampler behind the SteppedResampler interface and runs it over a byte
 * buffer in pieces of chosen sizes, so that different splits of one output can be compared.
 * RunPieces asks the resampler how much input each piece needs, and FrameFeeder carries the read
 * position from piece to piece.
 */
#pragma once
// Driving a Resampler the way its users do: for each piece of m output
// frames, InputFramesFor, PrepareInput filled from a source, Process.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "audio/dsp/CubicResampler.h"
#include "audio/dsp/LinearResampler.h"
#include "audio/tests/AudioTestSupport.h"

namespace AudioTest {

enum class ResamplerKind { Linear, Cubic };

inline const char* KindName(ResamplerKind kind) { return kind == ResamplerKind::Linear ? "linear" : "cubic"; }

inline std::unique_ptr<SteppedResampler> MakeResampler(ResamplerKind kind, SampleFormat format, int32_t channels,
                                                       int32_t inputRate, int32_t outputRate, bool filter)
{
    std::unique_ptr<SteppedResampler> resampler;
    if (kind == ResamplerKind::Linear)
        resampler = std::make_unique<LinearResampler>();
    else
        resampler = std::make_unique<CubicResampler>();
    resampler->SetFilter(filter);
    resampler->SetInputRate(inputRate);
    resampler->SetOutputRate(outputRate);
    resampler->SetFormat(format, channels);
    return resampler;
}

// Feeds input frames in order (silence once it runs out).
class FrameFeeder {
public:
    FrameFeeder(const Bytes& input, int32_t frameBytes) : input_(input), frameBytes_(frameBytes) {}

    void Fill(uint8_t* target, int32_t frames)
    {
        if (frames <= 0)
            return;
        const size_t bytes = size_t(frames) * size_t(frameBytes_);
        // The inner min keeps the unsigned subtraction from wrapping once the offset is past the
        // end: with 10 input bytes and offset 12 it gives 10 - 10 = 0 bytes.
        const size_t available = std::min(bytes, input_.size() - std::min(input_.size(), offset_));
        if (available > 0)
            memcpy(target, input_.data() + offset_, available);
        memset(target + available, 0, bytes - available);
        // Advances by the bytes asked for, not those found, so FramesFed counts the silent frames
        // too.
        offset_ += bytes;
    }
    size_t FramesFed() const { return offset_ / size_t(frameBytes_); }

private:
    // Held by reference: the input must outlive the feeder.
    const Bytes& input_;
    int32_t frameBytes_;
    size_t offset_ = 0;
};

// The output of the pieces, one after the other.
inline Bytes RunPieces(Resampler& resampler, FrameFeeder& feeder, const std::vector<int32_t>& pieces)
{
    const int32_t frameBytes = resampler.GetChannels() * BytesPerSample(resampler.GetFormat());
    Bytes out;
    for (int32_t m : pieces) {
        const int32_t n = resampler.InputFramesFor(m);
        uint8_t* input = resampler.PrepareInput(n);
        feeder.Fill(input, n);
        const size_t at = out.size();
        // resize may move the buffer, so the write pointer is taken after it.
        out.resize(at + size_t(m) * size_t(frameBytes));
        resampler.Process(out.data() + at, m);
    }
    return out;
}

}  // namespace AudioTest
