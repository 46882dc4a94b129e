// Opening a WAV file: the RIFF header, the chunk walk to "fmt " and the
// format block.
#include <cstring>

#include "audio/files/SoundFile.h"
#include "audio/files/WavLayout.h"

bool SoundFile::ParseRiffHeader(const uint8_t* header)
{
    if (WavLoad32(header) != kWavRiffId || WavLoad32(header + 8) != kWavWaveId)
        return false;
    riffBytesLeft_ = int64_t(WavLoad32(header + 4)) - 4;
    while (riffBytesLeft_ > 0) {
        ChunkHeader chunk;
        if (!ReadChunkHeader(chunk))
            return false;
        if (chunk.id == kWavFormatId)
            return ParseFormatChunk(chunk.size);
        if (!SkipChunkBytes(chunk.size))
            return false;
    }
    return false;
}

bool SoundFile::ReadChunkHeader(ChunkHeader& chunk)
{
    uint8_t bytes[kWavChunkHeaderBytes];
    if (!ConsumeRiffBytes(kWavChunkHeaderBytes) || !stream_->ReadExact(bytes, kWavChunkHeaderBytes))
        return false;
    chunk.id = WavLoad32(bytes);
    chunk.size = WavLoad32(bytes + 4);
    return true;
}

bool SoundFile::ConsumeRiffBytes(int64_t n)
{
    if (n > riffBytesLeft_)
        return false;
    riffBytesLeft_ -= n;
    return true;
}

bool SoundFile::SkipChunkBytes(int64_t n) { return ConsumeRiffBytes(n) && stream_->Skip(n); }

// 16 or 17 bytes hold the fields without the extra size (taken as 0), 18 or
// more hold it; the extension, the other extra bytes and the rest of the
// chunk follow.
bool SoundFile::ParseFormatChunk(uint32_t size)
{
    if (size < uint32_t(kWavFormatBytes) || !ConsumeRiffBytes(size))
        return false;
    uint8_t bytes[kWavFormatWithExtraBytes] = {};
    const uint32_t fieldBytes = size >= uint32_t(kWavFormatWithExtraBytes) ? kWavFormatWithExtraBytes : kWavFormatBytes;
    if (!stream_->ReadExact(bytes, int32_t(fieldBytes)))
        return false;
    format_.formatTag = WavLoad16(bytes + kWavFormatTagOffset);
    format_.channels = WavLoad16(bytes + kWavChannelsOffset);
    format_.sampleRate = WavLoad32(bytes + kWavSampleRateOffset);
    format_.averageBytesPerSecond = WavLoad32(bytes + kWavAverageBytesOffset);
    format_.blockAlign = WavLoad16(bytes + kWavBlockAlignOffset);
    format_.bitsPerSample = WavLoad16(bytes + kWavBitsOffset);
    format_.extraSize = WavLoad16(bytes + kWavExtraSizeOffset);
    if (format_.channels == 0 || format_.bitsPerSample == 0)
        return false;
    if (!CheckSampleRate())
        return false;
    uint32_t consumed = fieldBytes;
    if (uint64_t(consumed) + format_.extraSize > size)
        return false;
    if (format_.formatTag == kWaveTagExtensible && !ReadFormatExtension(consumed))
        return false;
    if (!stream_->Skip(int64_t(size) - consumed))
        return false;
    return SelectEncoding();
}

// WAVE_FORMAT_EXTENSIBLE: valid bits and channel mask are ignored; the
// sub-format GUID must be the standard base with 1 (PCM) or 3 (float) in its
// byte 0, which becomes the format tag.
bool SoundFile::ReadFormatExtension(uint32_t& consumed)
{
    if (format_.extraSize < kWavExtensibleBytes)
        return false;
    uint8_t extension[kWavExtensibleBytes];
    if (!stream_->ReadExact(extension, kWavExtensibleBytes))
        return false;
    const uint8_t* subFormat = extension + kWavSubFormatOffset;
    if (memcmp(subFormat + 1, kWavSubFormatBaseTail, sizeof(kWavSubFormatBaseTail)) != 0)
        return false;
    if (subFormat[0] != kWaveTagPcm && subFormat[0] != kWaveTagFloat)
        return false;
    format_.formatTag = subFormat[0];
    format_.extraSize = uint16_t(format_.extraSize - kWavExtensibleBytes);
    consumed += kWavExtensibleBytes;
    return true;
}

// The accepted formats: PCM of 8, 16 and 24 bits, float of 32 bits, IMA ADPCM
// of 4 bits; nothing else.
bool SoundFile::SelectEncoding()
{
    struct AcceptedWavFormat {
        uint16_t tag;
        uint16_t bits;
        SampleFormat sampleFormat;
        Encoding encoding;
    };
    static constexpr AcceptedWavFormat kAccepted[] = {
        {kWaveTagPcm, 8, kSampleU8, Encoding::Pcm},
        {kWaveTagPcm, 16, kSampleS16, Encoding::Pcm},
        {kWaveTagPcm, 24, kSampleS24, Encoding::Pcm},
        {kWaveTagFloat, 32, kSampleFloat, Encoding::Pcm},
        {kWaveTagImaAdpcm, 4, kSampleS16, Encoding::ImaAdpcm},
    };
    for (const AcceptedWavFormat& accepted : kAccepted) {
        if (accepted.tag != format_.formatTag || accepted.bits != format_.bitsPerSample)
            continue;
        if (accepted.encoding == Encoding::ImaAdpcm && !SetUpImaAdpcm())
            return false;
        sampleFormat_ = accepted.sampleFormat;
        encoding_ = accepted.encoding;
        return true;
    }
    return false;
}

// One state per channel, the raw block and the decoded block (zeroed: the
// samples no group writes stay 0, audio/files/ImaAdpcm.h).
bool SoundFile::SetUpImaAdpcm()
{
    const int32_t channels = format_.channels;
    if (int32_t(format_.blockAlign) < kImaAdpcmHeaderBytes * channels)
        return false;
    imaChannels_.Clear();
    decodedBlock_.Clear();
    return imaChannels_.Resize(channels) && raw_.SetCount(format_.blockAlign) &&
           decodedBlock_.Resize(int32_t(ImaAdpcmDecodedSamples(format_.blockAlign, channels)));
}
