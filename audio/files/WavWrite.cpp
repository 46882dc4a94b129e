// Writing a WAV file: the 44-byte header and the frames after it.
#include <algorithm>
#include <cstring>

#include "audio/files/SoundFile.h"
#include "audio/files/WavLayout.h"

namespace {

// Frames that need converting (or, for 8-bit files, making unsigned) pass
// through a buffer of this size, or of one frame when a frame is larger.
constexpr int32_t kWavWriteBufferBytes = 8192;
// Keeps the byte count of one direct write within int32_t.
constexpr int64_t kWavDirectWritePieceBytes = int64_t(1) << 30;

}  // namespace

// Close runs first, so an earlier file is closed even when the new arguments are then refused. The
// arguments are checked before the first field is set. Only the raw pointer is kept here, so the
// stream has to outlive its use.
bool SoundFile::Create(Stream* stream, SampleFormat format, int32_t sampleRate, int32_t channels, int32_t formatTag)
{
    if (!Close() || !stream)
        return false;
    // Unsigned input is refused even though 8-bit files store unsigned bytes: the caller asks for
    // signed 8-bit samples and WritePiece does the change.
    if ((format & kSampleUnsignedFlag) || (formatTag != kWaveTagPcm && formatTag != kWaveTagFloat))
        return false;
    // What the header's fields can hold, and a rate the reader accepts.
    const int64_t blockAlign = int64_t(channels) * BytesPerSample(format);
    // The products are formed in 64 bits, so they can be compared with the 16-bit and 32-bit
    // header fields before being narrowed. 16-bit stereo at 44100 Hz gives a block of 4 bytes and
    // 176400 bytes per second.
    if (!IsSignedOrFloatFormat(format) || channels < 1 || blockAlign > 0xFFFF || sampleRate < 1 ||
        uint32_t(sampleRate) > kSoundFileMaxSampleRate || blockAlign * sampleRate > int64_t(0xFFFFFFFFu))
        return false;
    stream_ = stream;
    // The stored tag follows from the sample format; the formatTag argument is only checked.
    format_.formatTag = format == kSampleFloat ? kWaveTagFloat : kWaveTagPcm;
    format_.channels = uint16_t(channels);
    format_.sampleRate = uint32_t(sampleRate);
    format_.blockAlign = uint16_t(blockAlign);
    format_.averageBytesPerSecond = uint32_t(blockAlign * sampleRate);
    format_.bitsPerSample = uint16_t(BytesPerSample(format) * 8);
    format_.extraSize = 0;
    sampleFormat_ = format;
    encoding_ = Encoding::Pcm;
    framesWritten_ = 0;
    writing_ = true;
    return WriteHeader();
}

// Adds ownership to the overload above: the reference keeps the stream alive while stream_ points
// to it, and it is taken only once the header has been written.
bool SoundFile::Create(const Ref<Stream>& stream, SampleFormat format, int32_t sampleRate, int32_t channels,
                       int32_t formatTag)
{
    if (!Create(stream.Get(), format, sampleRate, channels, formatTag))
        return false;
    streamReference_ = stream;
    return true;
}

// Builds the whole header in memory and writes it at the stream's current position, without
// seeking. Both sizes come from framesWritten_, so the header Create writes announces zero data
// bytes.
bool SoundFile::WriteHeader()
{
    // The narrowing holds because Write stops accepting frames at kWavMaxDataBytes.
    const uint32_t dataBytes = uint32_t(framesWritten_ * format_.blockAlign);
    uint8_t header[kWavWriterHeaderBytes];
    WavStore32(header, kWavRiffId);
    WavStore32(header + kWavRiffSizeOffset, dataBytes + kWavRiffSizeOverData);
    WavStore32(header + 8, kWavWaveId);
    WavStore32(header + kWavRiffHeaderBytes, kWavFormatId);
    WavStore32(header + kWavRiffHeaderBytes + 4, kWavFormatBytes);
    uint8_t* fields = header + kWavWriterFormatOffset;
    WavStore16(fields + kWavFormatTagOffset, format_.formatTag);
    WavStore16(fields + kWavChannelsOffset, format_.channels);
    WavStore32(fields + kWavSampleRateOffset, format_.sampleRate);
    WavStore32(fields + kWavAverageBytesOffset, format_.averageBytesPerSecond);
    WavStore16(fields + kWavBlockAlignOffset, format_.blockAlign);
    WavStore16(fields + kWavBitsOffset, format_.bitsPerSample);
    WavStore32(header + kWavWriterDataHeaderOffset, kWavDataId);
    WavStore32(header + kWavWriterDataSizeOffset, dataBytes);
    return stream_->WriteAll(header, kWavWriterHeaderBytes);
}

// Writes as many frames as the size limit allows, piece by piece. A request that passes the limit
// is cut, not refused: the frames that fit are written and counted, and the result is false.
bool SoundFile::Write(const void* data, int32_t frames, int32_t channels, int32_t& framesWritten,
                      SampleFormat format)
{
    framesWritten = 0;
    if (!stream_ || !writing_ || frames < 0 || channels < 1 || !IsSignedOrFloatFormat(format))
        return false;
    if (frames == 0)
        return true;
    if (!data)
        return false;
    const int64_t blockAlign = format_.blockAlign;
    // Rounded down so that no partial frame is written: with 10 bytes left and 4-byte frames, 2
    // frames fit.
    const int64_t room = (kWavMaxDataBytes - framesWritten_ * blockAlign) / blockAlign;
    const int32_t accepted = int32_t(std::min<int64_t>(frames, room));
    const bool direct = format == sampleFormat_ && channels == format_.channels && format != kSampleS8;
    const int64_t pieceBytes = direct ? kWavDirectWritePieceBytes : kWavWriteBufferBytes;
    // For 4-byte frames the buffer takes 2048 frames. A block can be as large as 65535 bytes, more
    // than the buffer size, and then goes one frame at a time.
    const int32_t pieceFrames = int32_t(std::max<int64_t>(1, pieceBytes / blockAlign));
    const uint8_t* cursor = static_cast<const uint8_t*>(data);
    const int64_t inFrameBytes = int64_t(channels) * BytesPerSample(format);
    for (int32_t done = 0; done < accepted;) {
        const int32_t piece = std::min(pieceFrames, accepted - done);
        if (!WritePiece(cursor, piece, channels, format, direct))
            return false;
        cursor += piece * inFrameBytes;
        done += piece;
        // The member is the file's total and the argument this call's share; both move only after
        // the piece was written, so a failed piece is not counted.
        framesWritten_ += piece;
        framesWritten += piece;
    }
    return accepted == frames;
}

// 8-bit files store unsigned bytes: those go through the buffer too, since the
// caller's data is not ours to change.
bool SoundFile::WritePiece(const uint8_t* data, int32_t frames, int32_t channels, SampleFormat format,
                           bool direct)
{
    if (direct)
        return stream_->WriteAll(data, int32_t(int64_t(frames) * format_.blockAlign));
    // Fits an int32_t because a converted piece is at most the buffer size or one frame.
    const int32_t bytes = frames * format_.blockAlign;
    if (!raw_.SetCount(bytes))
        return false;
    ConvertSamples(format, channels, sampleFormat_, format_.channels, data, raw_.items, frames);
    if (sampleFormat_ == kSampleS8) {
        // The conversion yields signed bytes, and flipping the top bit turns -128 into 0x00 and 0
        // into 0x80.
        for (int32_t i = 0; i < bytes; ++i)
            raw_[i] ^= 0x80;
    }
    return stream_->WriteAll(raw_.items, bytes);
}
