// Reading a WAV file: silence, data and the chunks between them, in file order.
#include <algorithm>
#include <cstring>

#include "audio/files/SoundFile.h"
#include "audio/files/WavLayout.h"

namespace {

// PCM that needs converting passes through a raw buffer of this size, or of
// one frame when a frame is larger.
constexpr int64_t kWavRawPieceBytes = 64 * 1024;
// Straight reads into the caller's buffer go in pieces a stream transfer can count.
constexpr int64_t kWavDirectPieceBytes = int64_t(1) << 30;

}  // namespace

// Fills out from three sources in file order: pending silence, the data left in the current chunk,
// then whatever the next chunk brings. Each step moves the output cursor on and shifts frames from
// wanted to framesRead. The end of the RIFF data gives true with a short framesRead, so a caller
// sees the end by the count; in this loop a failure still leaves framesRead at the frames already
// delivered.
bool SoundFile::Read(void* out, int32_t frames, int32_t channels, int32_t& framesRead, SampleFormat format)
{
    framesRead = 0;
    if (encoding_ == Encoding::Kwl)
        return kwl_->Read(out, frames, channels, framesRead, format);
    if (encoding_ == Encoding::Mood)
        return mood_->Read(out, frames, channels, framesRead, format);
    if (!stream_ || writing_ || frames < 0 || channels < 1 || encoding_ == Encoding::None ||
        !IsSignedOrFloatFormat(format))
        return false;
    // Zero frames succeed even with a null out, so this test stands before the null check.
    if (frames == 0)
        return true;
    if (!out)
        return false;
    uint8_t* cursor = static_cast<uint8_t*>(out);
    const int64_t outFrameBytes = int64_t(channels) * BytesPerSample(format);
    int32_t wanted = frames;
    for (;;) {
        if (pendingSilence_ > 0) {
            const int32_t silent = int32_t(std::min<int64_t>(pendingSilence_, wanted));
            // Zero bytes are silence for signed integers and for IEEE floats alike, so one memset
            // serves both kinds of output.
            memset(cursor, 0, size_t(silent * outFrameBytes));
            cursor += silent * outFrameBytes;
            pendingSilence_ -= silent;
            wanted -= silent;
            framesRead += silent;
            if (wanted == 0)
                return true;
        }
        // A decoded ADPCM block can still hold frames after the last byte of its data chunk has
        // been read, hence the second test.
        if (dataBytesLeft_ > 0 || blockPosition_ < blockLength_) {
            if (!ReadDataChunk(cursor, wanted, channels, format, framesRead))
                return false;
            if (wanted == 0)
                return true;
        }
        if (riffBytesLeft_ == 0)
            return true;
        // Getting here means the silence and the data are both used up and frames are still
        // wanted. With 100 frames asked for, 30 silent and 50 in the chunk, 20 are left for the
        // chunks that follow.
        if (!EnterNextChunk())
            return false;
    }
}

// "slnt" adds its frame count to the pending silence, "data" its size to the
// data bytes left; every other chunk is skipped.
bool SoundFile::EnterNextChunk()
{
    ChunkHeader chunk;
    if (!ReadChunkHeader(chunk))
        return false;
    if (chunk.id == kWavDataId) {
        // Only the size is noted. The sample bytes stay in the stream, and the readers take them
        // off dataBytesLeft_ and riffBytesLeft_ as they go.
        dataBytesLeft_ += chunk.size;
        return true;
    }
    if (chunk.id == kWavSilenceId) {
        uint8_t count[kWavSilenceCountBytes];
        // The size test comes first because it also keeps the skip length below from going
        // negative.
        if (chunk.size < uint32_t(kWavSilenceCountBytes) || !ConsumeRiffBytes(kWavSilenceCountBytes) ||
            !stream_->ReadExact(count, kWavSilenceCountBytes))
            return false;
        pendingSilence_ += WavLoad32(count);
        return SkipChunkBytes(int64_t(chunk.size) - kWavSilenceCountBytes);
    }
    return SkipChunkBytes(chunk.size);
}

// Read relies on what both readers promise: out, wanted and framesRead move together, and a true
// result with frames still wanted means the chunk is used up.
bool SoundFile::ReadDataChunk(uint8_t*& out, int32_t& wanted, int32_t channels, SampleFormat format,
                              int32_t& framesRead)
{
    if (encoding_ == Encoding::ImaAdpcm)
        return ReadImaAdpcm(out, wanted, channels, format, framesRead);
    return ReadPcm(out, wanted, channels, format, framesRead);
}

// Takes the smaller of what is wanted and what the chunk still has, and splits it into whole
// frames and a tail. For 16-bit stereo with 10 frames wanted and 18 bytes left, that is 4 frames
// and a tail of 2 bytes.
bool SoundFile::ReadPcm(uint8_t*& out, int32_t& wanted, int32_t channels, SampleFormat format, int32_t& framesRead)
{
    const int64_t fileFrameBytes = int64_t(format_.bitsPerSample / 8) * format_.channels;
    const int64_t bytes = std::min(int64_t(wanted) * fileFrameBytes, dataBytesLeft_);
    const int64_t frames = bytes / fileFrameBytes;
    const int64_t partialFrameBytes = bytes - frames * fileFrameBytes;
    // Tested before anything is read, so a data chunk that claims more than the RIFF size leaves
    // for this request fails without touching the output.
    if (bytes > riffBytesLeft_)
        return false;
    const bool direct = sampleFormat_ == kSampleS16 && format == kSampleS16 && channels == format_.channels;
    const bool converted = direct ? ReadPcmDirect(out, frames * fileFrameBytes, wanted, framesRead)
                                  : ReadPcmConverted(out, frames, channels, format, wanted, framesRead);
    if (!converted)
        return false;
    // The tail is non-zero only when the chunk ends inside a frame, since a read limited by wanted
    // is a whole number of frames. Dropping it brings dataBytesLeft_ to zero, which lets Read go
    // on to the next chunk.
    dataBytesLeft_ -= partialFrameBytes;
    riffBytesLeft_ -= partialFrameBytes;
    return stream_->Skip(partialFrameBytes);
}

// 16-bit data in the file's own channel count goes straight into the output.
bool SoundFile::ReadPcmDirect(uint8_t*& out, int64_t bytes, int32_t& wanted, int32_t& framesRead)
{
    const int64_t frameBytes = int64_t(format_.channels) * 2;
    // Rounded down to whole frames so that the division below is exact: 12-byte frames give
    // 1073741820 bytes, 4 less than the limit.
    const int64_t pieceBytes = kWavDirectPieceBytes / frameBytes * frameBytes;
    while (bytes > 0) {
        const int64_t piece = std::min(bytes, pieceBytes);
        if (!stream_->ReadExact(out, int32_t(piece)))
            return false;
        const int32_t frames = int32_t(piece / frameBytes);
        // The counters move only after a piece has arrived, so they match the delivered frames if
        // a later piece fails.
        dataBytesLeft_ -= piece;
        riffBytesLeft_ -= piece;
        bytes -= piece;
        out += piece;
        wanted -= frames;
        framesRead += frames;
    }
    return true;
}

bool SoundFile::ReadPcmConverted(uint8_t*& out, int64_t frames, int32_t channels, SampleFormat format,
                                 int32_t& wanted, int32_t& framesRead)
{
    const int64_t fileFrameBytes = int64_t(format_.bitsPerSample / 8) * format_.channels;
    const int64_t outFrameBytes = int64_t(channels) * BytesPerSample(format);
    // A 4-byte frame gives 16384 frames per piece; the lower limit of one keeps the loop moving
    // when a single frame exceeds the buffer size.
    const int64_t pieceFrames = std::max<int64_t>(1, kWavRawPieceBytes / fileFrameBytes);
    // Sized once for the largest piece; later pieces are never larger.
    if (frames > 0 && !raw_.SetCount(int32_t(std::min(frames, pieceFrames) * fileFrameBytes)))
        return false;
    // The loop below makes unsigned bytes signed before the conversion, so the converter must be
    // told the signed format.
    const SampleFormat fileFormat = sampleFormat_ & ~kSampleUnsignedFlag;
    while (frames > 0) {
        const int32_t piece = int32_t(std::min(frames, pieceFrames));
        const int32_t pieceBytes = int32_t(piece * fileFrameBytes);
        if (!stream_->ReadExact(raw_.items, pieceBytes))
            return false;
        dataBytesLeft_ -= pieceBytes;
        riffBytesLeft_ -= pieceBytes;
        if (sampleFormat_ & kSampleUnsignedFlag) {
            // Flipping the top bit moves the midpoint to zero: 0x80 becomes 0, 0xFF becomes 127
            // and 0x00 becomes -128.
            for (int32_t i = 0; i < pieceBytes; ++i)
                raw_[i] ^= 0x80;
        }
        ConvertSamples(fileFormat, format_.channels, format, channels, raw_.items, out, piece);
        out += piece * outFrameBytes;
        frames -= piece;
        wanted -= piece;
        framesRead += piece;
    }
    return true;
}

// Only 16-bit samples in the file's channel count; whole blocks are decoded
// as the frames of the previous one run out.
bool SoundFile::ReadImaAdpcm(uint8_t*& out, int32_t& wanted, int32_t channels, SampleFormat format,
                             int32_t& framesRead)
{
    if (format != kSampleS16 || channels != format_.channels)
        return false;
    while (wanted > 0) {
        if (blockPosition_ >= blockLength_) {
            // Running out of data is no failure: Read sees wanted above zero and opens the next
            // chunk.
            if (dataBytesLeft_ <= 0)
                return true;
            if (!DecodeImaBlock())
                return false;
        }
        const int32_t frames = std::min(blockLength_ - blockPosition_, wanted);
        const size_t bytes = size_t(frames) * channels * sizeof(int16_t);
        // blockPosition_ counts frames while the decoded samples are interleaved, hence the factor
        // channels.
        memcpy(out, decodedBlock_.items + int64_t(blockPosition_) * channels, bytes);
        out += bytes;
        blockPosition_ += frames;
        wanted -= frames;
        framesRead += frames;
    }
    return true;
}

// A block is read whole: a data chunk that ends inside one fails here.
bool SoundFile::DecodeImaBlock()
{
    const int32_t blockAlign = format_.blockAlign;
    const int32_t channels = format_.channels;
    // All limits are checked before the read, so a refused block leaves the stream and both byte
    // counters as they were.
    if (!ImaAdpcmBlockFits(blockAlign, channels) || dataBytesLeft_ < blockAlign || riffBytesLeft_ < blockAlign)
        return false;
    // raw_, imaChannels_ and decodedBlock_ are used at the size they already have; they must be
    // large enough for a block before this is called.
    if (!stream_->ReadExact(raw_.items, blockAlign))
        return false;
    dataBytesLeft_ -= blockAlign;
    riffBytesLeft_ -= blockAlign;
    DecodeImaAdpcmBlock(raw_.items, blockAlign, channels, imaChannels_.items, decodedBlock_.items);
    blockPosition_ = 0;
    blockLength_ = ImaAdpcmFramesPerBlock(blockAlign, channels);
    return true;
}
