// Writing: the header, buffering 16-bit frames, coding a frame and closing.
//
// Each frame: the N buffered samples of each channel (x 2^-15 x gain) become
// the second half of the channel's 2N-sample window, whose forward MDCT gives
// N coefficients. Per channel: the peak magnitude of coefficients 1..N-1 (1
// when 0), the exponent that uses the most code values (KwlQuantize.cpp), and
// then, into the zlib stream: the peak as a half float, the exponent as a
// half float, the N - 1 codes and coefficient 0 as a half float.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/kwl/KwlFile.h"
#include "geom/Half.h"

namespace {

constexpr uint16_t kKwlDefaultExponentStored = 27853;   // 0.4250030517578125 x 65536
constexpr int32_t kKwlWriterLevel = 9;
constexpr int32_t kKwlConvertBytes = 8192;               // the conversion piece of Write

}  // namespace

bool KwlFile::Create(Stream* stream, SampleFormat format, int32_t sampleRate, int32_t channels, int32_t codeBits,
                     int32_t frameLength, float qualityOffset)
{
    if (!CheckCreate(format, sampleRate, channels, codeBits, frameLength) || !Close() || !Attach(stream))
        return false;
    return SetUpEncoder(sampleRate, channels, codeBits, frameLength, qualityOffset);
}

bool KwlFile::Create(const Ref<Stream>& stream, SampleFormat format, int32_t sampleRate, int32_t channels,
                     int32_t codeBits, int32_t frameLength, float qualityOffset)
{
    if (!CheckCreate(format, sampleRate, channels, codeBits, frameLength) || !Close())
        return false;
    streamReference_ = stream;
    return Attach(stream.Get()) && SetUpEncoder(sampleRate, channels, codeBits, frameLength, qualityOffset);
}

// Every signed format is taken: Write converts what is not 16-bit.
bool KwlFile::CheckCreate(SampleFormat format, int32_t sampleRate, int32_t channels, int32_t codeBits,
                          int32_t frameLength) const
{
    return IsSignedOrFloatFormat(format) && sampleRate > 0 && channels >= 1 && channels <= kKwlMaxChannels &&
           codeBits >= kKwlMinCodeBits && codeBits <= kKwlMaxCodeBits && IsKwlFrameLength(frameLength);
}

bool KwlFile::SetUpEncoder(int32_t sampleRate, int32_t channels, int32_t codeBits, int32_t frameLength,
                           float qualityOffset)
{
    qualityOffset_ = qualityOffset;
    header_ = KwlHeader{};
    memcpy(header_.magic, kKwlMagic, sizeof(kKwlMagic));
    header_.version = kKwlVersion;
    header_.flags = kKwlFlagsWritten;
    header_.sampleRate = uint32_t(sampleRate);
    header_.channels = uint8_t(channels);
    header_.codeBits = uint8_t(codeBits);
    header_.frameLength = uint16_t(frameLength);
    header_.frameLengthAgain = uint16_t(frameLength);
    header_.defaultExponent = kKwlDefaultExponentStored;
    defaultExponent_ = float(kKwlDefaultExponentStored) / kKwlExponentUnit;
    const int32_t n = frameLength;
    if (!SetUpTransform(n, true) || !frameBuffer_.Resize(n * channels) ||
        !transformBuffers_.Resize(2 * n * channels) || !spectrum_.Resize(n * channels) || !codes_.Resize(n) ||
        !bestCodes_.Resize(n) || !magnitudeLogs_.Resize(n) || !threshold_.Resize(n) || !maskingThreshold_.Resize(n))
        return false;
    transformBuffers_.Fill(0.0f);
    framePosition_ = 0;
    BuildThresholdCurve();
    if (!WriteHeader())
        return false;
    zlibWriter_ = Ref<DeflateStream>(new DeflateStream(stream_, Deflate::FormatZlib, kKwlWriterLevel));
    zlibWriter_->Compressor().SetLevel(Deflate::kMaxLevel);
    writing_ = true;
    return true;
}

bool KwlFile::WriteHeader() { return stream_->WriteAll(&header_, int32_t(sizeof(header_))); }

bool KwlFile::Write(const void* data, int32_t frames, int32_t channels, int32_t& framesWritten, SampleFormat format)
{
    framesWritten = 0;
    if (!writing_ || frames < 0 || channels < 1 || !IsSignedOrFloatFormat(format))
        return false;
    if (frames == 0)
        return true;
    if (!data)
        return false;
    if (format == kSampleS16 && channels == header_.channels) {
        if (!BufferFrames(static_cast<const int16_t*>(data), frames))
            return false;
        framesWritten = frames;
        totalFramesWritten_ += frames;
        return true;
    }
    return WriteConverted(static_cast<const uint8_t*>(data), frames, channels, format, framesWritten);
}

// In pieces through a stack buffer, as 16-bit samples in the file's channels.
bool KwlFile::WriteConverted(const uint8_t* data, int32_t frames, int32_t channels, SampleFormat format,
                             int32_t& framesWritten)
{
    const int32_t pieceFrames = kKwlConvertBytes / (header_.channels * BytesPerSample(kSampleS16));
    const int64_t inFrameBytes = int64_t(channels) * BytesPerSample(format);
    alignas(16) int16_t piece[kKwlConvertBytes / 2];
    while (framesWritten < frames) {
        const int32_t count = std::min(pieceFrames, frames - framesWritten);
        ConvertSamples(format, channels, kSampleS16, header_.channels, data + framesWritten * inFrameBytes, piece,
                       count);
        if (!BufferFrames(piece, count))
            return false;
        framesWritten += count;
        totalFramesWritten_ += count;
    }
    return true;
}

bool KwlFile::BufferFrames(const int16_t* samples, int32_t frames)
{
    const int32_t capacity = frameBuffer_.count;
    if (framePosition_ == capacity && !CompressFrame(false))
        return false;
    int64_t left = int64_t(frames) * header_.channels;
    while (left > 0) {
        const int32_t take = int32_t(std::min<int64_t>(left, capacity - framePosition_));
        memcpy(frameBuffer_.items + framePosition_, samples, size_t(take) * sizeof(int16_t));
        framePosition_ += take;
        samples += take;
        left -= take;
        if (framePosition_ == capacity && !CompressFrame(false))
            return false;
    }
    return true;
}

bool KwlFile::CompressFrame(bool force)
{
    if (!force && framePosition_ == 0)
        return true;
    const int32_t n = header_.frameLength, channels = header_.channels;
    std::fill(frameBuffer_.items + framePosition_, frameBuffer_.items + frameBuffer_.count, int16_t(0));
    const float toFloat = inputGain_ / 32768.0f;
    for (int32_t c = 0; c < channels; ++c) {
        float* window = transformBuffers_.items + int64_t(c) * 2 * n;
        for (int32_t i = 0; i < n; ++i)
            window[n + i] = float(frameBuffer_[i * channels + c]) * toFloat;
        mdct_->Forward(window, spectrum_.items + int64_t(c) * n);
    }
    for (int32_t c = 0; c < channels; ++c) {
        if (!EncodeChannel(spectrum_.items + int64_t(c) * n))
            return false;
    }
    ++header_.frameCount;
    for (int32_t c = 0; c < channels; ++c) {
        float* window = transformBuffers_.items + int64_t(c) * 2 * n;
        memcpy(window, window + n, size_t(n) * sizeof(float));
    }
    framePosition_ = 0;
    return true;
}

bool KwlFile::EncodeChannel(const float* spectrum)
{
    const int32_t n = header_.frameLength;
    float peak = 0.0f;
    for (int32_t k = 1; k < n; ++k)
        peak = std::max(peak, std::fabs(spectrum[k]));
    if (peak == 0.0f)
        peak = 1.0f;
    const float exponent = ChooseExponent(spectrum, peak);
    return WriteFrameValue(peak) && WriteFrameValue(exponent) && zlibWriter_->WriteAll(codes_.items + 1, n - 1) &&
           WriteFrameValue(spectrum[0]);
}

bool KwlFile::WriteFrameValue(float value) { return zlibWriter_->WriteValue(Geom::FloatToHalf(value)); }

// The partial frame, then one silent frame whose first half overlaps the last
// samples, the end of the zlib stream and the header with the final counts.
bool KwlFile::FinishWriting()
{
    bool ok = CompressFrame(false);
    framePosition_ = 0;
    ok = CompressFrame(true) && ok;
    ok = zlibWriter_->Close() && ok;
    header_.totalFrames = uint64_t(totalFramesWritten_);
    ok = stream_->Rewind() && WriteHeader() && stream_->Flush() && ok;
    return ok;
}
