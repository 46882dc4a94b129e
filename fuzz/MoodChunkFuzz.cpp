// fuzz-libraries: audio
// Arbitrary bytes as the chunk file of a mood: mounted from memory as "c.kwl"
// and played by the mood "chunk { file "c.kwl" }" for up to 20,000 frames,
// while the same bytes are decoded by a KwlFile of their own. One chunk plays
// alone until its hand-over point, half the length its header states
// (duration x rate, truncated, halved; a length past 64 bits lies past any
// data), so until then, and until its data ends, the mood gives the chunk's
// own frames. Nothing may read or write outside its buffers or read for ever.
// Leaks are MoodFileFuzz's to find: over chunks like these the process-wide
// count of live bytes can move between two runs of one input by itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/kwl/KwlFile.h"
#include "audio/mood/MoodFile.h"
#include "core/digest/Crc32.h"
#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "fuzz/FuzzSupport.h"
#include "script/compiler/tests/ScriptArchive.h"

namespace {

constexpr int32_t kChunkFrames = 20000;
constexpr int32_t kChunkPiece = 1000;

bool g_vfsReady = [] {
    Crc32InitTables();
    Vfs::Create();
    // Only the mounted chunk answers.
    Vfs::Get()->SetMode(Vfs::ModeArchivesOnly);
    return true;
}();

// The frames the chunk decodes to on its own (mono 16-bit, at most kChunkFrames),
// and where a mood hands over from it.
std::vector<int16_t> DecodeAlone(const uint8_t* data, size_t size, int64_t& handOver)
{
    std::vector<int16_t> frames;
    handOver = 0;
    MemoryStream stream = MemoryStream::FromBuffer(data, int32_t(size));
    Ref<KwlFile> file(new KwlFile);
    if (!file->Open(&stream))
        return frames;
    const double length = double(file->GetDuration()) * file->GetSampleRate();
    handOver = (length < 9223372036854775808.0 ? int64_t(length) : INT64_MAX) / 2;
    frames.resize(size_t(kChunkFrames));
    int32_t got = 0;
    FuzzCheck(file->Read(frames.data(), kChunkFrames, 1, got, kSampleS16) && got >= 0 && got <= kChunkFrames);
    frames.resize(size_t(got));
    return frames;
}

void FuzzChunk(const uint8_t* data, size_t size)
{
    int64_t handOver = 0;
    const std::vector<int16_t> alone = DecodeAlone(data, size, handOver);
    const std::string archive =
        ScriptTest::BuildStoredZip({{"c.kwl", std::string(reinterpret_cast<const char*>(data), size)}});
    const String name("mood-chunk.zip");
    FuzzCheck(Vfs::Get()->MountMemory(archive.data(), int32_t(archive.size()), name, nullptr));
    {
        MemoryStream text = MemoryStream::FromCString("chunk { file \"c.kwl\" }");
        MoodFile mood;
        FuzzCheck(mood.Parse(text, String("fuzz.mood"), int64_t(CRC32(data, uint32_t(size), 0))));
        std::vector<int16_t> played(static_cast<size_t>(kChunkFrames));
        int32_t total = 0;
        while (total < kChunkFrames) {
            int32_t got = -1;
            const int32_t piece = std::min(kChunkPiece, kChunkFrames - total);
            FuzzCheck(mood.Read(played.data() + total, piece, 1, got, kSampleS16) && got >= 0 && got <= piece);
            if (got == 0)
                break;
            total += got;
        }
        const int64_t alike = std::min<int64_t>({handOver, int64_t(alone.size()), total});
        for (int64_t i = 0; i < alike; ++i)
            FuzzCheck(played[size_t(i)] == alone[size_t(i)]);
    }
    FuzzCheck(Vfs::Get()->Unmount(name));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20) || !g_vfsReady)
        return 0;
    FuzzChunk(data, size);
    return 0;
}
