// The compressed audio codec against libvorbis (the system's 32-bit
// libraries, in the same program), over one minute of 44.1 kHz stereo (tones
// and light noise):
// - decoding to 16-bit stereo in pieces of 4096 frames (b = 8, N = 256 and
//   1024), against ov_read over the same signal that libvorbisenc encodes at
//   quality 3 when the run starts (ov_open_callbacks over memory);
// - Mdct::Inverse and Mdct::Forward at N = 256, 1024 and 2048, against FFTW's
//   single-precision DCT-IV (FFTW_REDFT11) of N values, the transform both
//   reduce to once the input is folded;
// - encoding the minute, beside libvorbisenc's time for it.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>
#include <random>
#include <vector>

#include "audio/kwl/KwlFile.h"
#include "audio/kwl/Mdct.h"
#include "core/io/MemoryStream.h"

namespace {

// Times the project's codec and its MDCT beside libvorbis and FFTW, on input that fixed seeds make
// repeatable. The test signal and the encoded files live in function-local statics, built on first
// use and shared by reference from then on. The decode benchmarks fetch their encoded bytes before
// the timed loop and run through the whole stream in each iteration. The encode benchmarks touch
// the signal first, then build a complete file in memory per iteration. The transform benchmarks
// allocate, plan and fill their buffers up front, so the loop holds just the transform.
constexpr int32_t kKwlBenchRate = 44100;
// 44100 * 60 = 2,646,000 frames per channel. KwlBenchEncode narrows this to int32_t, so a much
// longer signal would have to stay below 2^31 frames.
constexpr int64_t kKwlBenchFrames = int64_t(kKwlBenchRate) * 60;
constexpr int32_t kKwlBenchPiece = 4096;
constexpr double kKwlBenchTwoPi = 2.0 * std::numbers::pi;
using KwlBenchBytes = std::vector<uint8_t>;

// Interleaved stereo: three tones per side and noise 40 dB below them.
const std::vector<int16_t>& KwlBenchSignal()
{
    // Built by the first caller and kept until the program ends, so the references handed out stay
    // valid.
    static const std::vector<int16_t> signal = [] {
        std::vector<int16_t> out(size_t(kKwlBenchFrames) * 2);
        std::mt19937 random(1);
        std::normal_distribution<double> noise(0.0, 100.0);
        for (int64_t i = 0; i < kKwlBenchFrames; ++i) {
            const double t = double(i) / kKwlBenchRate;
            const double left = 6000 * std::sin(kKwlBenchTwoPi * 220 * t) +
                                4000 * std::sin(kKwlBenchTwoPi * 1375 * t) + 2000 * std::sin(kKwlBenchTwoPi * 5100 * t);
            const double right = 6000 * std::sin(kKwlBenchTwoPi * 330 * t) +
                                 4000 * std::sin(kKwlBenchTwoPi * 2210 * t) + 2000 * std::sin(kKwlBenchTwoPi * 9300 * t);
            // The tones peak at 6000 + 4000 + 2000 = 12000 and the noise has a deviation of 100,
            // which leaves about 200 deviations of headroom before the int16_t cast could
            // overflow. Left draws its noise before right, so swapping the two statements changes
            // the signal.
            out[size_t(2 * i)] = int16_t(std::lround(left + noise(random)));
            out[size_t(2 * i + 1)] = int16_t(std::lround(right + noise(random)));
        }
        return out;
    }();
    return signal;
}

// Encodes the whole signal with one Write into a memory stream and copies the bytes out once Close
// has succeeded. A failure in Create, Write or Close gives an empty vector. The file is declared
// after the stream, so its reference is dropped while the stream still exists.
KwlBenchBytes KwlBenchEncode(int32_t frameLength)
{
    const std::vector<int16_t>& signal = KwlBenchSignal();
    MemoryStream stream;
    Ref<KwlFile> file(new KwlFile);
    int32_t written = 0;
    if (!file->Create(&stream, kSampleS16, kKwlBenchRate, 2, 8, frameLength, 0.0f) ||
        !file->Write(signal.data(), int32_t(kKwlBenchFrames), 2, written, kSampleS16) || !file->Close())
        return {};
    return KwlBenchBytes(stream.GetData(), stream.GetData() + stream.GetSize());
}

const KwlBenchBytes& KwlBenchFile(int32_t frameLength)
{
    // The first call encodes both variants, whichever it asks for. BM_KwlDecode makes that call
    // before its loop, so the cost stays out of the timing. A length other than 256 gets the 1024
    // file.
    static const KwlBenchBytes n256 = KwlBenchEncode(256), n1024 = KwlBenchEncode(1024);
    return frameLength == 256 ? n256 : n1024;
}

// libvorbisenc at quality 3 (0.3 on its scale), the whole signal in one Ogg stream.
KwlBenchBytes VorbisBenchEncode()
{
    const std::vector<int16_t>& signal = KwlBenchSignal();
    KwlBenchBytes out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 2, kKwlBenchRate, 0.3f) != 0)
        return out;
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state ogg;
    ogg_stream_init(&ogg, 1);
    ogg_page page;
    ogg_packet packet;
    // ogg_stream_pageout hands over a page once enough data has gathered, while ogg_stream_flush
    // also emits a partly filled one. The page points into the stream's own storage, so its header
    // and body are copied at once.
    const auto flushPages = [&](bool force) {
        while (force ? ogg_stream_flush(&ogg, &page) : ogg_stream_pageout(&ogg, &page)) {
            out.insert(out.end(), page.header, page.header + page.header_len);
            out.insert(out.end(), page.body, page.body + page.body_len);
        }
    };
    ogg_packet header, commentHeader, codeHeader;
    // Vorbis requires these three header packets first and in this order. The forced flush after
    // them makes the audio begin on a fresh page.
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&ogg, &header);
    ogg_stream_packetin(&ogg, &commentHeader);
    ogg_stream_packetin(&ogg, &codeHeader);
    flushPages(true);
    // With 2,646,000 frames and pieces of 4096 this makes 645 full passes, one of 4080 frames and
    // a last one with count 0.
    for (int64_t done = 0;;) {
        const int32_t count = int32_t(std::min<int64_t>(kKwlBenchPiece, kKwlBenchFrames - done));
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for (int32_t i = 0; i < count; ++i) {
                // libvorbis takes one float array per channel, so the interleaved samples are
                // split here and scaled to the range -1 to just under 1.
                buffer[0][i] = signal[size_t(2 * (done + i))] / 32768.0f;
                buffer[1][i] = signal[size_t(2 * (done + i) + 1)] / 32768.0f;
            }
        }
        // A count of 0 tells the encoder that the input has ended. The blocks it still holds come
        // out in the loop below, which is why the exit test stands after that loop.
        vorbis_analysis_wrote(&dsp, count);
        done += count;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            // The null packet leaves the output to the bitrate manager: the block is added to it
            // and finished packets are drawn from it.
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&ogg, &packet);
                flushPages(false);
            }
        }
        if (count == 0)
            break;
    }
    // Writes out the last page, which may be only partly filled.
    flushPages(true);
    ogg_stream_clear(&ogg);
    // The block and the analysis state refer to the info, so the info is cleared last.
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

const KwlBenchBytes& VorbisBenchFile()
{
    static const KwlBenchBytes file = VorbisBenchEncode();
    return file;
}

void BM_KwlDecode(benchmark::State& state)
{
    const KwlBenchBytes& bytes = KwlBenchFile(int32_t(state.range(0)));
    std::vector<int16_t> piece(size_t(kKwlBenchPiece) * 2);
    Ref<KwlFile> file(new KwlFile);
    int64_t frames = 0;
    for (auto _ : state) {
        // A new stream per iteration puts reading back at the first byte, while the KwlFile object
        // and the output buffer are reused.
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        if (!file->Open(&stream)) {
            state.SkipWithError("open failed");
            break;
        }
        frames = 0;
        // Starting got at a full piece lets the loop begin, and the first shorter count ends it.
        // For 2,646,000 frames that is 645 full reads and one of 4080.
        for (int32_t got = kKwlBenchPiece; got == kKwlBenchPiece;) {
            file->Read(piece.data(), kKwlBenchPiece, 2, got, kSampleS16);
            frames += got;
        }
        file->Close();
        benchmark::DoNotOptimize(piece.data());
    }
    state.counters["frames"] = double(frames);
    state.counters["bytes"] = double(bytes.size());
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_KwlDecode)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// A read cursor over borrowed bytes. The position stays at or below the size, because
// VorbisBenchRead clamps what it adds.
struct VorbisBenchMemory {
    const KwlBenchBytes* bytes;
    size_t position;
};

// Follows the fread contract that vorbisfile expects: copies at most what is left and returns the
// number of whole items. At the end of the bytes n is 0, and the 0 returned means end of file.
size_t VorbisBenchRead(void* out, size_t size, size_t count, void* source)
{
    auto* memory = static_cast<VorbisBenchMemory*>(source);
    const size_t n = std::min(size * count, memory->bytes->size() - memory->position);
    memcpy(out, memory->bytes->data() + memory->position, n);
    memory->position += n;
    return size != 0 ? n / size : 0;
}

void BM_VorbisDecode(benchmark::State& state)
{
    const KwlBenchBytes& bytes = VorbisBenchFile();
    // Without seek and tell callbacks vorbisfile treats the source as unseekable and reads it
    // straight through. Without a close callback ov_clear leaves the memory alone.
    const ov_callbacks callbacks = {VorbisBenchRead, nullptr, nullptr, nullptr};
    std::vector<char> piece(size_t(kKwlBenchPiece) * 4);
    int64_t frames = 0;
    for (auto _ : state) {
        VorbisBenchMemory memory{&bytes, 0};
        OggVorbis_File file;
        if (ov_open_callbacks(&memory, &file, nullptr, 0, callbacks) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        frames = 0;
        int section = 0;
        // ov_read returns bytes and often fewer than asked for, so a short count does not mean the
        // end; 0 does, and a negative error code also stops the loop. Four bytes make a stereo
        // frame: 4096 bytes count as 1024 frames. The arguments 0, 2, 1 ask for little-endian
        // signed 16-bit values.
        for (long got; (got = ov_read(&file, piece.data(), int(piece.size()), 0, 2, 1, &section)) > 0;)
            frames += got / 4;
        ov_clear(&file);
        benchmark::DoNotOptimize(piece.data());
    }
    state.counters["frames"] = double(frames);
    state.counters["bytes"] = double(bytes.size());
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_VorbisDecode)->Unit(benchmark::kMillisecond);

std::vector<float> KwlBenchNoise(int32_t count)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // The second argument also keeps this a variable: with size_t(count) alone the line would
    // declare a function.
    std::vector<float> out(size_t(count), 0.0f);
    for (float& x : out)
        x = value(random);
    return out;
}

void BM_MdctInverse(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    // The constructor takes the window length 2N rather than N. Inverse turns N coefficients into
    // 2N output values, hence the sizes of the two buffers.
    Ref<Mdct> mdct(new Mdct(2 * n, 2.0f / float(n), 0.5f));
    mdct->SetSinePowerWindow();
    const std::vector<float> input = KwlBenchNoise(n);
    std::vector<float> output(static_cast<size_t>(2 * n));
    for (auto _ : state) {
        mdct->Inverse(input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MdctInverse)->Arg(256)->Arg(1024)->Arg(2048);

void BM_MdctForward(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    Ref<Mdct> mdct(new Mdct(2 * n, 2.0f / float(n), 0.5f));
    mdct->SetSinePowerWindow();
    const std::vector<float> input = KwlBenchNoise(2 * n);
    // The static_cast matters here, since size_t(n) in its place would make this a function
    // declaration.
    std::vector<float> output(static_cast<size_t>(n));
    for (auto _ : state) {
        mdct->Forward(input.data(), output.data());
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MdctForward)->Arg(256)->Arg(1024)->Arg(2048);

// The DCT-IV of N folded values, planned once (FFTW_MEASURE).
void BM_FftwDctIV(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    float* input = fftwf_alloc_real(size_t(n));
    float* output = fftwf_alloc_real(size_t(n));
    fftwf_plan plan = fftwf_plan_r2r_1d(n, input, output, FFTW_REDFT11, FFTW_MEASURE);
    const std::vector<float> folded = KwlBenchNoise(n);
    // Planning with FFTW_MEASURE runs trial transforms in these arrays and overwrites them, so the
    // input is filled after the plan is made.
    std::copy(folded.begin(), folded.end(), input);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(output);
    }
    fftwf_destroy_plan(plan);
    fftwf_free(input);
    fftwf_free(output);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FftwDctIV)->Arg(256)->Arg(1024)->Arg(2048);

void BM_KwlEncode(benchmark::State& state)
{
    // Builds the signal before timing starts; otherwise the first iteration would pay for it.
    KwlBenchSignal();
    size_t size = 0;
    for (auto _ : state)
        size = KwlBenchEncode(int32_t(state.range(0))).size();
    state.counters["bytes"] = double(size);
    // Items are frames, as in the decode benchmarks, so encoding and decoding rates can be
    // compared directly.
    state.SetItemsProcessed(state.iterations() * kKwlBenchFrames);
}
BENCHMARK(BM_KwlEncode)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_VorbisEncode(benchmark::State& state)
{
    KwlBenchSignal();
    size_t size = 0;
    // Each pass covers encoder setup, headers, analysis and Ogg paging as well as the growth of
    // the output vector.
    for (auto _ : state)
        size = VorbisBenchEncode().size();
    state.counters["bytes"] = double(size);
    state.SetItemsProcessed(state.iterations() * kKwlBenchFrames);
}
BENCHMARK(BM_VorbisEncode)->Unit(benchmark::kMillisecond);

}  // namespace
