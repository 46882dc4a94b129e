// Reading: the header, the priming frame and the frames after it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/kwl/KwlFile.h"
#include "core/system/Profiler.h"
#include "geom/Half.h"

bool KwlFile::Open(Stream* stream)
{
    if (!Close())
        return false;
    return Attach(stream) && ParseHeader();
}

bool KwlFile::Open(const Ref<Stream>& stream)
{
    if (!Close())
        return false;
    streamReference_ = stream;
    return Attach(stream.Get()) && ParseHeader();
}

bool KwlFile::Rewind()
{
    if (!stream_ || writing_)
        return false;
    Reset();
    return stream_->Rewind() && ParseHeader();
}

// A failed parse leaves the file unreadable (reading_ stays false).
bool KwlFile::ParseHeader()
{
    if (!stream_->ReadExact(&header_, int32_t(sizeof(header_))) || !CheckHeader())
        return false;
    if (!SetUpDecoder())
        return false;
    // The first frame carries only the first half of the signal's first
    // window: decoded for its overlap, never delivered.
    if (header_.frameCount != 0 && !DecompressFrame())
        return false;
    framePosition_ = header_.frameLength;
    reading_ = true;
    return true;
}

// Code bits outside 2..8 would make shifts out of range, a level L of 0 or
// less, or tables of more than 256 entries; a frame length of 1 leaves the
// transform no points; a rate above INT32_MAX would read as negative.
bool KwlFile::CheckHeader() const
{
    return memcmp(header_.magic, kKwlMagic, sizeof(kKwlMagic)) == 0 &&
           (header_.version == kKwlVersionOld || header_.version == kKwlVersion) &&
           IsKwlFrameLength(header_.frameLength) && header_.channels != 0 && header_.sampleRate != 0 &&
           header_.sampleRate <= uint32_t(INT32_MAX) && header_.codeBits >= kKwlMinCodeBits &&
           header_.codeBits <= kKwlMaxCodeBits;
}

bool KwlFile::SetUpDecoder()
{
    const int32_t n = header_.frameLength, channels = header_.channels;
    framesLeft_ = (header_.flags & kKwlFlagHasTotal) ? int64_t(std::min<uint64_t>(header_.totalFrames, INT64_MAX)) : 0;
    if (!codes_.Resize(n) || !SetUpTransform(n, header_.flags & kKwlFlagScaledTransform))
        return false;
    if (!transformBuffers_.Resize(4 * n * channels) || !spectrum_.Resize(n) || !decoded_.Resize(n * channels))
        return false;
    transformBuffers_.Fill(0.0f);
    spectrum_.Fill(0.0f);
    decoded_.Fill(0.0f);
    currentHalf_ = 2 * n;
    dataEnded_ = false;
    if (!zlibReader_) {
        void* memory = InflateStream::Allocate();
        if (!memory)
            return false;
        zlibReader_ = Ref<InflateStream>(new (memory) InflateStream(Inflate::FormatZlib));
    }
    // The body starts where the header ended; a fresh decoder state reads it
    // from there (no seek, so streams that cannot seek read too).
    if (!zlibReader_->SetSource(stream_, nullptr, false))
        return false;
    zlibReader_->Decoder().Reset();
    defaultExponent_ =
        header_.defaultExponent != 0 ? float(header_.defaultExponent) / kKwlExponentUnit : kKwlFallbackExponent;
    BuildLogTable(header_.codeBits, header_.flags, logTable_);
    BuildDequantTable(header_.codeBits, logTable_, defaultExponent_, defaultTable_);
    return true;
}

// Any failure ends the data for good: after a short read or a damaged value
// the bytes that follow are no frame boundary.
bool KwlFile::DecompressFrame()
{
    ProfileScope scope("KwlFile::DecompressFrame");
    if (dataEnded_)
        return false;
    const int32_t n = header_.frameLength;
    const int32_t previousHalf = currentHalf_ ^ (2 * n);
    for (int32_t c = 0; c < header_.channels; ++c) {
        float* buffers = transformBuffers_.items + int64_t(c) * 4 * n;
        if (!DecodeChannel(buffers + currentHalf_, buffers + previousHalf, decoded_.items + int64_t(c) * n)) {
            dataEnded_ = true;
            return false;
        }
    }
    currentHalf_ = previousHalf;
    framePosition_ = 0;
    return true;
}

bool KwlFile::DecodeChannel(float* current, const float* previous, float* output)
{
    const int32_t n = header_.frameLength;
    const int32_t first = (header_.flags & kKwlFlagRawFirstCoefficient) ? 1 : 0;
    float scale = 0.0f;
    if (!ReadFrameValue(scale) || !std::isfinite(scale))
        return false;
    const float* table = defaultTable_;
    if (header_.flags & kKwlFlagChannelExponents) {
        float exponent = 0.0f;
        if (!ReadFrameValue(exponent) || !std::isfinite(exponent) || !(exponent > 0.0f))
            return false;
        BuildDequantTable(header_.codeBits, logTable_, exponent, channelTable_);
        table = channelTable_;
    }
    codes_[0] = 0;
    if (!zlibReader_->ReadExact(codes_.items + first, n - first))
        return false;
    const uint8_t mask = uint8_t((1 << header_.codeBits) - 1);
    float* spectrum = spectrum_.items;
    for (int32_t k = 0; k < n; ++k)
        spectrum[k] = table[codes_[k] & mask] * scale;
    if (first == 1 && (!ReadFrameValue(spectrum[0]) || !std::isfinite(spectrum[0])))
        return false;
    mdct_->Inverse(spectrum, current);
    mdct_->OverlapAdd(current, previous, output);
    return true;
}

bool KwlFile::ReadFrameValue(float& value)
{
    if (header_.flags & kKwlFlagHalfFloats) {
        uint16_t half = 0;
        if (!zlibReader_->ReadValue(half))
            return false;
        value = Geom::HalfToFloat(half);
        return true;
    }
    return zlibReader_->ReadValue(value);
}

bool KwlFile::Read(void* out, int32_t frames, int32_t channels, int32_t& framesRead, SampleFormat format)
{
    framesRead = 0;
    if (!reading_ || frames < 0 || channels < 1 || !IsSignedOrFloatFormat(format))
        return false;
    if (frames == 0)
        return true;
    if (!out)
        return false;
    const bool trimmed = header_.flags & kKwlFlagHasTotal;
    if (trimmed)
        frames = int32_t(std::min<int64_t>(frames, framesLeft_));
    const int32_t n = header_.frameLength;
    const int64_t frameBytes = int64_t(channels) * BytesPerSample(format);
    uint8_t* cursor = static_cast<uint8_t*>(out);
    while (framesRead < frames) {
        if (framePosition_ == n && !DecompressFrame())
            break;
        const int32_t take = std::min(n - framePosition_, frames - framesRead);
        DeliverFrames(cursor, take, channels, format);
        framePosition_ += take;
        framesRead += take;
        cursor += take * frameBytes;
    }
    if (trimmed)
        framesLeft_ -= framesRead;
    return true;
}
