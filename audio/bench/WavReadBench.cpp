// Reading one minute of 44.1 kHz stereo from memory into 16-bit stereo, from
// 16-bit, 24-bit, float and IMA ADPCM WAV files, against libsndfile's
// sf_readf_short over the same bytes (a virtual-I/O handle; the system's
// 32-bit library, in the same program). Both read in pieces of 4096 frames.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/files/SoundFile.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/ImaAdpcmTestSupport.h"

using namespace AudioTest;

namespace {

constexpr int32_t kRate = 44100;
// 44100 * 60 = 2646000 frames, which is 5292000 interleaved samples in stereo.
constexpr int64_t kFrames = int64_t(kRate) * 60;
constexpr int32_t kPieceFrames = 4096;

// The values index both kWavKindNames and the vector built in WavMinute, so all three must keep
// the same order. kWavKinds is the count, and the benchmark ranges take their last argument from
// it.
enum WavKind { Wav16, Wav24, WavFloat, WavIma, kWavKinds };
const char* const kWavKindNames[] = {"16-bit", "24-bit", "float", "IMA ADPCM"};

// Encodes the same 16-bit sine in the given format through SoundFile into memory. The bytes are
// copied out because the stream is a local.
Bytes WritePcmMinute(SampleFormat format)
{
    const std::vector<int16_t> sine = SineInt16(440, kRate, kFrames, 0.5, 2);
    MemoryStream stream;
    SoundFile file;
    int32_t written = 0;
    file.Create(&stream, format, kRate, 2, format == kSampleFloat ? 3 : 1);
    file.Write(sine.data(), int32_t(kFrames), 2, written, kSampleS16);
    file.Close();
    return Bytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

const Bytes& WavMinute(int kind)
{
    // All four files are built together on the first call and kept until exit. Both benchmarks
    // call this before their timing loop, so encoding is not measured.
    static const std::vector<Bytes> files = [] {
        std::vector<Bytes> out;
        out.push_back(WritePcmMinute(kSampleS16));
        out.push_back(WritePcmMinute(kSampleS24));
        out.push_back(WritePcmMinute(kSampleFloat));
        const int32_t framesPerBlock = ImaAdpcmFramesPerBlock(2048, 2);
        // The division rounds down and one block is added, so this file is longer than kFrames by
        // at most one block. At the usual 2041 frames for a 2048-byte stereo block that makes 1297
        // blocks, or 2647177 frames.
        out.push_back(MakeImaFile(2, 2048, int32_t(kFrames / framesPerBlock) + 1, kRate).file);
        return out;
    }();
    return files[size_t(kind)];
}

// Opening the file is timed along with reading it, as in the libsndfile benchmark.
void BM_ReadWavEngine(benchmark::State& state)
{
    const Bytes& bytes = WavMinute(int(state.range(0)));
    std::vector<int16_t> piece(size_t(kPieceFrames) * 2);
    int64_t frames = 0;
    for (auto _ : state) {
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        SoundFile file;
        if (!file.Open(&stream))
            state.SkipWithError("open failed");
        frames = 0;
        // Starting got at a full piece lets the first read happen, and a short piece ends the
        // loop. 2646000 frames take 645 full pieces and a last one of 4080. A length that is an
        // exact multiple of 4096 takes one more read, which returns 0 frames.
        for (int32_t got = kPieceFrames; got == kPieceFrames;) {
            if (!file.Read(piece.data(), kPieceFrames, 2, got, kSampleS16))
                state.SkipWithError("read failed");
            frames += got;
        }
        benchmark::DoNotOptimize(piece.data());
    }
    state.SetLabel(kWavKindNames[state.range(0)]);
    state.counters["frames"] = double(frames);
    // Each iteration reads the same bytes, so the last iteration's frame count stands for all of
    // them.
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_ReadWavEngine)->DenseRange(0, kWavKinds - 1)->Unit(benchmark::kMillisecond);

// libsndfile's virtual I/O over the bytes.
struct MemoryFile {
    // Borrowed from the static files in WavMinute, which outlive the handle.
    const Bytes* bytes;
    sf_count_t position;
};

sf_count_t MemoryLength(void* user) { return sf_count_t(static_cast<MemoryFile*>(user)->bytes->size()); }

// Any whence other than SEEK_SET and SEEK_CUR counts from the end: offset -8 in 100 bytes gives
// 92. The clamp keeps position within the file, which MemoryRead relies on: a position past the
// end would make its count negative.
sf_count_t MemorySeek(sf_count_t offset, int whence, void* user)
{
    MemoryFile* file = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? file->position : MemoryLength(user);
    file->position = std::clamp<sf_count_t>(base + offset, 0, MemoryLength(user));
    return file->position;
}

sf_count_t MemoryRead(void* out, sf_count_t count, void* user)
{
    MemoryFile* file = static_cast<MemoryFile*>(user);
    // Near the end only the remaining bytes are copied: a request for 100 with 40 left returns 40,
    // and the next one returns 0.
    const sf_count_t n = std::min(count, MemoryLength(user) - file->position);
    memcpy(out, file->bytes->data() + file->position, size_t(n));
    file->position += n;
    return n;
}

// Fills the write slot of SF_VIRTUAL_IO; the handle is opened with SFM_READ.
sf_count_t MemoryWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t MemoryTell(void* user) { return static_cast<MemoryFile*>(user)->position; }

void BM_ReadWavLibsndfile(benchmark::State& state)
{
    const Bytes& bytes = WavMinute(int(state.range(0)));
    std::vector<int16_t> piece(size_t(kPieceFrames) * 2);
    SF_VIRTUAL_IO io = {MemoryLength, MemorySeek, MemoryRead, MemoryWrite, MemoryTell};
    int64_t frames = 0;
    for (auto _ : state) {
        // A new MemoryFile per iteration starts again at byte 0. libsndfile gets its address as
        // the user pointer, so it has to stay alive until sf_close.
        MemoryFile memory{&bytes, 0};
        SF_INFO info{};
        SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
        if (!file) {
            state.SkipWithError("open failed");
            break;
        }
        // Float files scaled to the 16-bit range, as the engine's reader does.
        sf_command(file, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
        frames = 0;
        for (sf_count_t got = kPieceFrames; got == kPieceFrames;) {
            // Counts frames, not samples: 4096 stereo frames fill the 8192 values of piece.
            got = sf_readf_short(file, piece.data(), kPieceFrames);
            frames += got;
        }
        benchmark::DoNotOptimize(piece.data());
        sf_close(file);
    }
    state.SetLabel(kWavKindNames[state.range(0)]);
    state.counters["frames"] = double(frames);
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_ReadWavLibsndfile)->DenseRange(0, kWavKinds - 1)->Unit(benchmark::kMillisecond);

}  // namespace
