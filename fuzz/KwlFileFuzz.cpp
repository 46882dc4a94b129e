// fuzz-libraries: audio
// Arbitrary bytes as a compressed audio file: KwlFile::Open, then reads as
// 16-bit stereo and as float mono, each to the end or a bound, around a
// KwlFile::Rewind that must give the same frames again. Decoding may fail or
// end early; it must never read or write outside its buffers
// (AddressSanitizer watches), convert a NaN or a huge value to an integer
// (undefined), or leave memory allocated.
//
// Bounds that keep one input within seconds under the emulator, where one
// frame of N = 32768 and 255 channels (eight million samples) takes about ten:
// a pass stops after kDecodedSampleBound decoded samples (N x channels per
// frame; zlib lets a small input promise many frames), and a header whose
// frame holds more than kFrameSampleBound samples is not opened (the code
// paths are those of smaller frames; only the sizes differ).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/kwl/KwlFile.h"
#include "core/digest/Crc32.h"
#include "core/io/MemoryStream.h"
#include "fuzz/FuzzSupport.h"

namespace {

constexpr int64_t kDecodedSampleBound = int64_t(1) << 20;
constexpr int64_t kFrameSampleBound = int64_t(1) << 19;
constexpr int32_t kPieceFrames = 3000;   // not a power of two: pieces straddle frames

const bool g_tablesReady = [] {
    Crc32InitTables();
    return true;
}();

struct KwlRequest {
    SampleFormat format;
    int32_t channels;
};

struct KwlPass {
    bool ok;
    int64_t frames;
    uint32_t digest;
    bool operator==(const KwlPass&) const = default;
};

KwlPass ReadKwlPass(KwlFile& file, const KwlRequest& request, std::vector<uint8_t>& piece)
{
    const int32_t frameBytes = request.channels * BytesPerSample(request.format);
    piece.resize(size_t(kPieceFrames) * size_t(frameBytes));
    KwlPass pass{true, 0, 0};
    while (pass.frames * file.GetChannels() < kDecodedSampleBound) {
        int32_t got = 0;
        pass.ok = file.Read(piece.data(), kPieceFrames, request.channels, got, request.format);
        pass.digest = CRC32(piece.data(), uint32_t(got * frameBytes), pass.digest);
        pass.frames += got;
        if (!pass.ok || got < kPieceFrames)
            break;
    }
    return pass;
}

void FuzzKwlFile(const uint8_t* data, size_t size)
{
    if (size >= sizeof(KwlHeader)) {
        KwlHeader header;
        memcpy(&header, data, sizeof(header));
        if (int64_t(header.frameLength) * header.channels > kFrameSampleBound)
            return;
    }
    MemoryStream stream = MemoryStream::FromBuffer(data, int32_t(size));
    Ref<KwlFile> file(new KwlFile);
    if (!file->Open(&stream))
        return;
    std::vector<uint8_t> piece;
    bool first = true;
    for (const KwlRequest& request : {KwlRequest{kSampleS16, 2}, KwlRequest{kSampleFloat, 1}}) {
        // The header parsed once, so it parses again.
        if (!first && !file->Rewind())
            __builtin_trap();
        first = false;
        const KwlPass pass = ReadKwlPass(*file, request, piece);
        if (!pass.ok || !file->Rewind() || !(ReadKwlPass(*file, request, piece) == pass))
            __builtin_trap();
    }
    file->Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1 << 20))
        return 0;
    if (!g_tablesReady)
        __builtin_trap();
    FuzzTrapOnLeak([data, size] { FuzzKwlFile(data, size); });
    return 0;
}
