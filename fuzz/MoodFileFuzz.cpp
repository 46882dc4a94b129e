// fuzz-libraries: audio
// Arbitrary bytes as a mood text: MoodFile::Parse, then SoundFile::Open of the
// same bytes, each reading 20,000 frames in uneven pieces with two chunk files
// "a.kwl" (mono) and "b.kwl" (stereo) mounted in the file system from memory.
// The draw is seeded from the bytes, so an input replays the same way.
// Nothing may read or write outside its buffers, read for ever (rules that
// allow no chunk, or chunks that never sound, must end the mood), or leave
// memory allocated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "audio/files/SoundFile.h"
#include "audio/kwl/KwlFile.h"
#include "audio/mood/MoodFile.h"
#include "core/digest/Crc32.h"
#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "fuzz/FuzzSupport.h"
#include "script/compiler/tests/ScriptArchive.h"

namespace {

constexpr int32_t kMoodFrames = 20000;
constexpr int32_t kMoodPieces[] = {1, 255, 256, 257, 1000, 4096};

std::string EncodeMoodChunk(int32_t frames, int32_t channels, int32_t rate)
{
    std::vector<int16_t> samples(size_t(frames) * size_t(channels));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t((int32_t(i) * 37) % 30000 - 15000);
    MemoryStream stream;
    Ref<KwlFile> file(new KwlFile);
    int32_t written = 0;
    if (!file->Create(&stream, kSampleS16, rate, channels, 6, 256, 0.0f) ||
        !file->Write(samples.data(), frames, channels, written, kSampleS16) || !file->Close())
        __builtin_trap();
    return std::string(reinterpret_cast<const char*>(stream.GetData()), size_t(stream.GetSize()));
}

// Mounted once for the whole run; the bytes live as long as the process.
const std::string& MountMoodChunks()
{
    static const std::string archive = [] {
        Crc32InitTables();
        Vfs::Create();
        // Chunk names come from the input: only the mounted archive answers.
        Vfs::Get()->SetMode(Vfs::ModeArchivesOnly);
        std::string bytes = ScriptTest::BuildStoredZip({
            {"a.kwl", EncodeMoodChunk(3000, 1, 22050)},
            {"b.kwl", EncodeMoodChunk(1700, 2, 44100)},
        });
        if (!Vfs::Get()->MountMemory(bytes.data(), int32_t(bytes.size()), String("mood-chunks.zip"), nullptr))
            __builtin_trap();
        return bytes;
    }();
    return archive;
}

template <typename Reader>
void ReadMoodFrames(Reader& reader, int32_t channels, uint32_t variant)
{
    std::vector<int16_t> out(size_t(4096) * size_t(channels));
    int32_t total = 0;
    for (int32_t step = 0; total < kMoodFrames; ++step) {
        const int32_t piece = kMoodPieces[(variant + uint32_t(step)) % std::size(kMoodPieces)];
        int32_t got = -1;
        if (!reader.Read(out.data(), piece, channels, got, kSampleS16) || got < 0 || got > piece)
            __builtin_trap();
        if (got == 0)
            return;
        total += got;
    }
}

void FuzzMood(const uint8_t* data, size_t size)
{
    const uint32_t digest = CRC32(data, uint32_t(size), 0);
    {
        MemoryStream text = MemoryStream::FromBuffer(data, int32_t(size));
        MoodFile mood;
        if (mood.Parse(text, String("fuzz.mood"), int64_t(digest)))
            ReadMoodFrames(mood, 1 + int32_t(digest % 2), digest);
    }
    // Sound files of the other kinds are SoundFileFuzz's.
    if (size >= 3 && (memcmp(data, "kwl", 3) == 0 || (size >= 4 && memcmp(data, "RIFF", 4) == 0)))
        return;
    MemoryStream text = MemoryStream::FromBuffer(data, int32_t(size));
    SoundFile file;
    file.SetMoodSeed(int64_t(digest >> 1));
    if (file.Open(&text))
        ReadMoodFrames(file, 2, digest >> 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    MountMoodChunks();
    FuzzTrapOnLeak([data, size] { FuzzMood(data, size); });
    return 0;
}
