// fuzz-libraries: audio
// Arbitrary bytes as a RIFF or kwl sound file (any other stream opens as a mood
// text, MoodFileFuzz's): SoundFile::Open, then reads to the end in
// several formats and channel counts (16-bit stereo, float mono, 24-bit with
// five channels, 16-bit in the file's own channels), each read twice around a
// SoundFile::Rewind, which must give the same frames; then a SoundStream at
// 48000 Hz with the cubic resampler and its filter reads, seeks once and
// reads again. Decoding may fail; it must never read or write outside its
// buffers (AddressSanitizer watches), allocate for sizes the bytes merely
// claim, or leave memory allocated (counted, as the leak checker cannot run
// under the emulator).
//
// Bounds that keep one input's work small: a pass stops after kFrameBound
// frames (one "slnt" chunk can promise four billion), and the seek goes two
// seconds only where that decodes a bounded number of samples (a header may
// claim 65535 channels). The open refuses rates above 768000 = 16 x 48000, so
// the stream's filtered conversion down has D <= 16: 129 taps per channel.
// Compressed ("kwl") files cost a transform per frame and channel: one frame
// of N = 32768 and 255 channels takes seconds under the emulator. Their
// passes stop after kKwlPassSampleBound decoded samples, and files whose
// frame holds more than kKwlFrameSampleBound samples are skipped
// (KwlFileFuzz covers the format itself with larger bounds).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/files/SoundFile.h"
#include "audio/kwl/KwlFormat.h"
#include "audio/playback/SoundStream.h"
#include "core/digest/Crc32.h"
#include "core/io/MemoryStream.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int64_t kFrameBound = 1 << 21;
constexpr int32_t kPieceFrames = 4096;
constexpr int32_t kOwnChannelsLimit = 16;             // the file's own channel count is asked up to this
constexpr int64_t kSeekSampleBound = 1 << 22;         // samples the seek may decode
constexpr int32_t kStreamRate = 48000;
constexpr int64_t kKwlFrameSampleBound = int64_t(1) << 17;
constexpr int64_t kKwlPassSampleBound = int64_t(1) << 18;

const bool g_tablesReady = [] {
    Crc32InitTables();
    return true;
}();

struct SoundRequest {
    SampleFormat format;
    int32_t channels;
};

struct SoundPass {
    bool ok;
    int64_t frames;
    uint32_t digest;
    bool operator==(const SoundPass&) const = default;
};

SoundPass ReadPass(SoundFile& file, const SoundRequest& request, int64_t frameBound, std::vector<uint8_t>& piece)
{
    const int32_t frameBytes = request.channels * BytesPerSample(request.format);
    piece.resize(size_t(kPieceFrames) * size_t(frameBytes));
    SoundPass pass{true, 0, 0};
    while (pass.frames < frameBound) {
        int32_t got = 0;
        pass.ok = file.Read(piece.data(), kPieceFrames, request.channels, got, request.format);
        pass.digest = CRC32(piece.data(), uint32_t(got * frameBytes), pass.digest);
        pass.frames += got;
        if (!pass.ok || got < kPieceFrames)
            break;
    }
    return pass;
}

bool IsKwlFile(const uint8_t* data, size_t size) { return size >= 3 && memcmp(data, kKwlMagic, 3) == 0; }

// A compressed file's header claims frames larger than the bound.
bool IsLargeKwlFile(const uint8_t* data, size_t size)
{
    KwlHeader header;
    if (size < sizeof(header) || !IsKwlFile(data, size))
        return false;
    memcpy(&header, data, sizeof(header));
    return int64_t(header.frameLength) * header.channels > kKwlFrameSampleBound;
}

void FuzzSoundFile(const uint8_t* data, size_t size)
{
    MemoryStream stream = MemoryStream::FromBuffer(data, int32_t(size));
    SoundFile file;
    if (!file.Open(&stream))
        return;
    const int64_t frameBound = IsKwlFile(data, size) ? kKwlPassSampleBound / file.GetChannels() + 1 : kFrameBound;
    std::vector<SoundRequest> requests = {{kSampleS16, 2}, {kSampleFloat, 1}, {kSampleS24, 5}};
    if (file.GetChannels() <= kOwnChannelsLimit)
        requests.push_back({kSampleS16, file.GetChannels()});
    std::vector<uint8_t> piece;
    bool first = true;
    for (const SoundRequest& request : requests) {
        // The header parsed once, so it parses again.
        if (!first && !file.Rewind())
            __builtin_trap();
        first = false;
        const SoundPass pass = ReadPass(file, request, frameBound, piece);
        if (!file.Rewind() || !(ReadPass(file, request, frameBound, piece) == pass))
            __builtin_trap();
    }
}

void FuzzSoundStream(const uint8_t* data, size_t size)
{
    MemoryStream source = MemoryStream::FromBuffer(data, int32_t(size));
    SoundStream stream(false);
    if (!stream.Open(&source))
        return;
    const int32_t channels = stream.GetChannels();
    stream.SetHighQuality(true);
    stream.SetFilter(true);
    stream.SetLooping(data[size - 1] & 1);
    stream.SetOutputRate(kStreamRate);
    stream.SetOutputFormat(kSampleS16, channels <= kOwnChannelsLimit ? channels : 2);
    std::vector<int16_t> out(size_t(1000) * kOwnChannelsLimit);
    int32_t got = 0;
    for (int32_t frames : {1000, 1, 333}) {
        if (!stream.Read(out.data(), frames, got))
            return;
    }
    if (int64_t(2) * stream.GetSampleRate() * channels <= kSeekSampleBound)
        stream.Seek(2.0);
    stream.Read(out.data(), 500, got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 20))
        return 0;
    if (!g_tablesReady)
        __builtin_trap();
    if (IsLargeKwlFile(data, size))
        return 0;
    // Any other stream is a mood text, which names files to open: MoodFileFuzz
    // covers those with its chunks mounted.
    if (!IsKwlFile(data, size) && !(size >= 4 && memcmp(data, "RIFF", 4) == 0))
        return 0;
    FuzzTrapOnLeak([data, size] {
        FuzzSoundFile(data, size);
        FuzzSoundStream(data, size);
    });
    return 0;
}
