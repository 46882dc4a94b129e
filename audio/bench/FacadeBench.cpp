// The facade's mix callback with 32 moving 3D sources (SetSource3D on every
// source each 10 ms of audio) and one streamed music, HRTF off and on (a
// synthetic set of 128-tap responses that start with 30 zeros), against
// OpenAL Soft's loopback device rendering 32 moving sources and a looping
// music source at 44100 Hz, HRTF off and on with its built-in set. The
// counter audio_s_per_s gives seconds of output per CPU second.
//
// Then HrirFilter::Process at 128 and 512 taps against a stereo FFT
// convolution (overlap-add with FFTW's single-precision real transforms) of
// the same responses; samples_per_s counts input samples, both ears each.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "audio/HighLevelAudio.h"
#include "audio/dsp/HrirFilter.h"
#include "audio/playback/PlaybackDevice.h"
#include "core/io/MemoryStream.h"

namespace {

// WriteBenchHrtf spells this rate out as text in its file name, and the facade looks the file up
// by device rate, so the two have to change together.
constexpr int32_t kFacadeBenchRate = 44100;
constexpr int32_t kFacadeBenchBlock = 441;                     // 10 ms
// 100 blocks of 441 frames are 44100 frames, so the milliseconds reported for one iteration are
// the cost of one second of audio.
constexpr int32_t kFacadeBenchBlocksPerRun = 100;               // one second
constexpr int32_t kFacadeBenchSources = 32;
// One second exactly: a tone of a whole number of hertz then ends on a full period (110 Hz gives
// 110 periods) and loops without a click.
constexpr int32_t kFacadeBenchSampleFrames = 44100;
constexpr int32_t kFacadeBenchHrirTaps = 128;
constexpr int32_t kFacadeBenchLeadingZeros = 30;

std::vector<int16_t> BenchTone(double hertz, int32_t frames)
{
    std::vector<int16_t> values(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        values[size_t(i)] = int16_t(6000.0 * std::sin(2.0 * std::numbers::pi * hertz * i / kFacadeBenchRate));
    return values;
}

// A response of taps taps: leading zeros, then a decaying alternating tail.
std::vector<int16_t> BenchResponse(int32_t taps, int32_t seed)
{
    // The tail starts at tap 30, so a response of 30 taps or fewer would be all zeros. It falls by
    // exp(-0.05) a tap and is cut to whole numbers: 199 taps into the tail 20000 has shrunk below
    // 1, so a 512-tap response is zero again from tap 229 on. The seed only shifts the cosine's
    // phase, which keeps the responses of different directions and ears apart.
    std::vector<int16_t> values(static_cast<size_t>(taps), 0);
    for (int32_t i = kFacadeBenchLeadingZeros; i < taps; ++i)
        values[size_t(i)] = int16_t(20000.0 * std::exp(-0.05 * (i - kFacadeBenchLeadingZeros)) *
                                    std::cos(0.7 * i + seed));
    return values;
}

// Least significant byte first on every host: 0x00010001 becomes 01 00 01 00.
void PutWord(std::vector<uint8_t>& out, uint32_t v)
{
    for (int32_t i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// "HRIR/hrir_44100.dat" below folder: elevations -40..80 by 20, azimuths
// 0..180 by 15, each ear a BenchResponse.
void WriteBenchHrtf(const std::filesystem::path& folder)
{
    std::vector<uint8_t> file;
    std::vector<int16_t> samples;
    std::vector<std::vector<int32_t>> entries;
    // 7 elevations times 13 azimuths give 91 entries, and with 128 taps for each ear 23296 sample
    // values.
    for (int32_t elevation = -40; elevation <= 80; elevation += 20) {
        for (int32_t azimuth = 0; azimuth <= 180; azimuth += 15) {
            const int32_t left = int32_t(samples.size());
            const std::vector<int16_t> l = BenchResponse(kFacadeBenchHrirTaps, azimuth);
            const std::vector<int16_t> r = BenchResponse(kFacadeBenchHrirTaps, elevation + 7);
            samples.insert(samples.end(), l.begin(), l.end());
            samples.insert(samples.end(), r.begin(), r.end());
            // The two offsets count 16-bit values from the start of the sample block, not bytes.
            // The left one is taken before the responses are appended: the second entry has left
            // 256 and right 384.
            entries.push_back({elevation, azimuth, 0, 0, left, left + kFacadeBenchHrirTaps, kFacadeBenchHrirTaps,
                               kFacadeBenchHrirTaps});
        }
    }
    // Layout: the entry count, eight words per entry, the number of sample values, then the values
    // with the low byte first. Here that is 4 + 91 * 32 + 4 + 23296 * 2 = 49512 bytes.
    PutWord(file, uint32_t(entries.size()));
    for (const std::vector<int32_t>& entry : entries)
        for (int32_t field : entry)
            PutWord(file, uint32_t(field));
    PutWord(file, uint32_t(samples.size()));
    for (int16_t sample : samples) {
        file.push_back(uint8_t(sample));
        file.push_back(uint8_t(uint16_t(sample) >> 8));
    }
    std::filesystem::create_directories(folder / "HRIR");
    // The unnamed stream is closed at the end of this statement, so the file is complete on disk
    // before the facade opens it.
    std::ofstream(folder / "HRIR" / "hrir_44100.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
}

// A 16-bit mono WAV file of a tone, in memory, as streamed music.
Ref<Stream> BenchMusic()
{
    const std::vector<int16_t> tone = BenchTone(220.0, 10 * kFacadeBenchRate);
    std::vector<uint8_t> bytes;
    const uint32_t data = uint32_t(tone.size() * 2);
    for (const char* text : {"RIFF"})
        bytes.insert(bytes.end(), text, text + 4);
    // The RIFF size counts everything behind itself: 4 bytes of "WAVE", 24 of the format chunk and
    // 8 of the data chunk's header make 36. With 441000 frames of 2 bytes the word is 882036.
    PutWord(bytes, 36 + data);
    for (const char* text : {"WAVEfmt "})
        bytes.insert(bytes.end(), text, text + 8);
    // Two of these words pack a pair of 16-bit fields, low half first: 0x00010001 is PCM with one
    // channel, 0x00100002 is 2 bytes per frame at 16 bits. The others are the chunk size 16, the
    // sample rate and the bytes per second.
    for (uint32_t v : {16u, 0x00010001u, uint32_t(kFacadeBenchRate), uint32_t(kFacadeBenchRate * 2), 0x00100002u})
        PutWord(bytes, v);
    bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
    PutWord(bytes, data);
    // The samples are copied as they lie in memory, which is the order WAV wants on a
    // little-endian host.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(tone.data());
    bytes.insert(bytes.end(), raw, raw + data);
    auto* memory = new MemoryStream;
    int32_t written = 0;
    memory->Write(bytes.data(), int32_t(bytes.size()), written);
    // The reader has to start at the RIFF header, not behind the data just written.
    memory->Rewind();
    return Ref<Stream>(memory);
}

// Source s circles the listener at its own radius, height and speed.
Geom::Vec3 BenchPosition(int32_t s, int32_t block)
{
    // Depends only on source and block, so both libraries render the same paths. Source 0 turns by
    // 0.01 radians a block, source 31 by 0.072, and the added s spreads the starting angles. The
    // radii run from 2 to 17.5, between the near distance 1 and the far distance 60 that the
    // facade run passes.
    const float angle = float(block) * (0.01f + 0.002f * float(s)) + float(s);
    const float radius = 2.0f + 0.5f * float(s);
    return {radius * std::cos(angle), radius * std::sin(angle), 0.3f * float(s % 5) - 0.6f};
}

constexpr uint32_t kFnvOffset = 2166136261u;

// FNV-1a over the bytes of count values.
uint32_t HashValues(uint32_t hash, const int32_t* values, int32_t count)
{
    // Takes the bytes by shifting, low one first, so the result does not depend on the host's byte
    // order. The incoming hash lets a caller chain block after block.
    for (int32_t i = 0; i < count; ++i)
        for (int32_t byte = 0; byte < 4; ++byte)
            hash = (hash ^ uint8_t(uint32_t(values[i]) >> (8 * byte))) * 16777619u;
    return hash;
}

void CountAudioSeconds(benchmark::State& state)
{
    // Call it after the timing loop, when the iteration count is final: 20 iterations give 20
    // seconds, which kIsRate then divides by the CPU time.
    const double seconds = double(state.iterations()) * kFacadeBenchBlocksPerRun * kFacadeBenchBlock / kFacadeBenchRate;
    state.counters["audio_s_per_s"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}

void BM_HighLevelAudioMix(benchmark::State& state)
{
    const bool hrtf = state.range(0) != 0;
    Audio::Init();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "facade-bench-hrtf";
    WriteBenchHrtf(folder);
    const std::filesystem::path previous = std::filesystem::current_path();
    // The facade opens the HRIR file by a relative path, so the working directory, which the whole
    // process shares, points at the folder until SetHrtfEnabled has returned.
    std::filesystem::current_path(folder);
    {
        Ref<HighLevelAudio> audio(new HighLevelAudio(1));
        audio->SetSampleRate(kFacadeBenchRate);   // as a host does: the mixer's crossfade follows the rate
        audio->SetHrtfEnabled(hrtf);
        std::filesystem::current_path(previous);
        // A failed load leaves the switch off without an error result. Without this test the HRTF
        // run would quietly measure the plain mix.
        if (audio->IsHrtfEnabled() != hrtf) {
            state.SkipWithError("HRTF set not read");
            Audio::Shutdown();
            return;
        }
        audio->PlayMusicSource(true, BenchMusic(), 0, true);
        std::vector<Ref<AudioSample>> samples;
        std::vector<MixSource*> sources;
        for (int32_t s = 0; s < kFacadeBenchSources; ++s) {
            const std::vector<int16_t> tone = BenchTone(110.0 + 23.0 * s, kFacadeBenchSampleFrames);
            Ref<AudioSample> sample(new AudioSample);
            const AudioSampleInfo info{kFacadeBenchRate, 0, kFacadeBenchSampleFrames, kFacadeBenchSampleFrames, 16, 1, 1};
            sample->SetData(info, tone.data(), kFacadeBenchSampleFrames * 2, 0, true);
            sample->Prepare();
            MixSource* source = audio->CreateSource();
            source->SetSample(sample.Get());
            source->Play(true);
            // Keeps a reference until the scope ends, which is after the sources playing these
            // samples have been freed.
            samples.push_back(sample);
            sources.push_back(source);
        }
        const PlaybackInfo info = PlaybackInfo::For("bench", kFacadeBenchRate, 2, 0.01f);
        std::vector<int16_t> out(2 * kFacadeBenchBlock);
        int32_t block = 0;
        // The voices of the first second, before the music joins them (the
        // music depends on how far the streaming thread got): a speed-up must
        // leave this unchanged.
        uint32_t checksum = kFnvOffset;
        // Counts callbacks: the first 100, of 882 values each, enter the checksum. Later
        // iterations leave it alone, so it does not depend on how many iterations the benchmark
        // library chooses.
        int32_t hashed = 0;
        audio->SetPostMixDelegate(PostMixDelegate::FromLambda([&](int32_t* mix, int32_t frames, int32_t) {
            if (hashed++ < kFacadeBenchBlocksPerRun)
                checksum = HashValues(checksum, mix, 2 * frames);
        }));
        for (auto _ : state) {
            // block runs on across iterations, so the sources continue on their circles instead of
            // jumping back to the start.
            for (int32_t i = 0; i < kFacadeBenchBlocksPerRun; ++i, ++block) {
                // Inside the timed loop on purpose: the cost of placing each source once per block
                // belongs to the result, as it does in the OpenAL run.
                for (int32_t s = 0; s < kFacadeBenchSources; ++s)
                    audio->SetSource3D(sources[size_t(s)], BenchPosition(s, block), {1, 0, 0}, 1, 60, 1, 0.5f, 1, 1);
                audio->MixCallback(out.data(), kFacadeBenchBlock, &info);
                benchmark::DoNotOptimize(out.data());
            }
        }
        // The lambda refers to checksum and hashed on this stack frame, so it has to be unbound
        // before they go out of scope.
        audio->ClearPostMixDelegate();
        CountAudioSeconds(state);
        // A double holds every 32-bit value exactly, so the checksum can be compared digit by
        // digit.
        state.counters["voices_checksum"] = double(checksum);
        state.SetLabel(hrtf ? "HRTF 128 taps (98 non-zero)" : "HRTF off");
        for (MixSource* source : sources) {
            audio->DetachSource(source);
            MixSource::Free(source);
        }
    }
    std::filesystem::remove_all(folder);
    Audio::Shutdown();
}
BENCHMARK(BM_HighLevelAudioMix)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OpenALSoftLoopback3D(benchmark::State& state)
{
    const bool hrtf = state.range(0) != 0;
    // A loopback device has no output of its own: it renders only when alcRenderSamplesSOFT asks,
    // so the loop below sets the pace.
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        state.SkipWithError("no OpenAL loopback device");
        return;
    }
    // Pairs of name and value, ended by 0. The HRTF entry is only a request, so the status is read
    // back after the context exists and decides the label.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, kFacadeBenchRate, ALC_HRTF_SOFT, hrtf ? ALC_TRUE : ALC_FALSE,
                                 ALC_MONO_SOURCES, 64, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    ALCint status = 0;
    alcGetIntegerv(device, ALC_HRTF_STATUS_SOFT, 1, &status);
    // One more than the moving sources: the last index is the music, which the position loop below
    // never touches.
    const int32_t count = kFacadeBenchSources + 1;
    std::vector<ALuint> buffers(static_cast<size_t>(count));
    std::vector<ALuint> sources(static_cast<size_t>(count));
    alGenBuffers(count, buffers.data());
    alGenSources(count, sources.data());
    for (int32_t s = 0; s < count; ++s) {
        const bool music = s == kFacadeBenchSources;
        const std::vector<int16_t> tone = BenchTone(music ? 220.0 : 110.0 + 23.0 * s, kFacadeBenchSampleFrames);
        // OpenAL copies the data during this call, so tone may go at the end of the pass.
        alBufferData(buffers[size_t(s)], AL_FORMAT_MONO16, tone.data(), kFacadeBenchSampleFrames * 2, kFacadeBenchRate);
        alSourcei(sources[size_t(s)], AL_BUFFER, ALint(buffers[size_t(s)]));
        alSourcei(sources[size_t(s)], AL_LOOPING, AL_TRUE);
        // A relative source left at its default position sits on the listener, so the music gets
        // neither distance roll-off nor a direction.
        alSourcei(sources[size_t(s)], AL_SOURCE_RELATIVE, music ? AL_TRUE : AL_FALSE);
        alSourcef(sources[size_t(s)], AL_GAIN, 0.5f);
        alSourcePlay(sources[size_t(s)]);
    }
    std::vector<int16_t> out(2 * kFacadeBenchBlock);
    int32_t block = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kFacadeBenchBlocksPerRun; ++i, ++block) {
            for (int32_t s = 0; s < kFacadeBenchSources; ++s) {
                const Geom::Vec3 p = BenchPosition(s, block);
                // OpenAL looks along -z with x to the right: a source ahead at engine (1, 0, 0)
                // becomes (0, 0, -1), one to the left at (0, 1, 0) becomes (-1, 0, 0). The
                // velocity below is the facade run's (1, 0, 0) turned the same way.
                alSource3f(sources[size_t(s)], AL_POSITION, -p.y, p.z, -p.x);   // engine x ahead, y left
                alSource3f(sources[size_t(s)], AL_VELOCITY, 0, 0, -1);
            }
            // The size is in frames; the buffer holds two values for each.
            alcRenderSamplesSOFT(device, out.data(), kFacadeBenchBlock);
            benchmark::DoNotOptimize(out.data());
        }
    }
    CountAudioSeconds(state);
    state.SetLabel(hrtf ? (status == ALC_HRTF_ENABLED_SOFT ? "HRTF on (built-in set)" : "HRTF requested, not enabled")
                        : "HRTF off");
    // Sources go before buffers, because a buffer still attached to a source cannot be deleted.
    // The context is released before it is destroyed, and the device closes last, once it has no
    // context left.
    alDeleteSources(count, sources.data());
    alDeleteBuffers(count, buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_OpenALSoftLoopback3D)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

constexpr int32_t kFilterBenchSamples = 44100;

std::vector<float> FilterBenchTaps(int32_t taps)
{
    // All left taps, then all right taps, scaled to -1..1. Both filter benchmarks take their
    // responses from here, so they convolve the same data.
    std::vector<float> values(size_t(2 * taps));
    for (int32_t side = 0; side < 2; ++side) {
        const std::vector<int16_t> response = BenchResponse(taps, side);
        for (int32_t i = 0; i < taps; ++i)
            values[size_t(side * taps + i)] = float(response[size_t(i)]) / 32768.0f;
    }
    return values;
}

void BM_HrirFilter(benchmark::State& state)
{
    const int32_t taps = int32_t(state.range(0));
    HrirFilter filter;
    filter.SetLength(taps);
    const std::vector<float> values = FilterBenchTaps(taps);
    filter.SetTaps(values.data(), false);
    const std::vector<int16_t> input = BenchTone(440.0, kFilterBenchSamples);
    // Summing every output and handing the sum to DoNotOptimize keeps the compiler from dropping
    // the filter work.
    float sink = 0;
    for (auto _ : state) {
        for (int16_t x : input) {
            const StereoSample y = filter.Process(float(x) / 32768.0f);
            sink += y.left + y.right;
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(double(state.iterations()) * kFilterBenchSamples, benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(taps) + " taps, spans " + std::to_string(filter.GetLeftSpan()) + "/" +
                   std::to_string(filter.GetRightSpan()));
}
BENCHMARK(BM_HrirFilter)->Arg(128)->Arg(512);

// Overlap-add over blocks of the response's length: transforms of twice that.
void BM_FftwConvolution(benchmark::State& state)
{
    const int32_t taps = int32_t(state.range(0));
    // A block and a response of taps values convolve to 2 * taps - 1 values, so this size holds
    // them without wrapping round: 255 in 256 for 128 taps. A real transform of that size has 129
    // distinct bins.
    const int32_t size = 2 * taps;
    const int32_t bins = size / 2 + 1;
    float* time = fftwf_alloc_real(size_t(size));
    fftwf_complex* spectrum = fftwf_alloc_complex(size_t(bins));
    // Planning with FFTW_MEASURE overwrites both arrays, so the plans come before any data. They
    // are bound to these two buffers, which is why every transform below goes through time and
    // spectrum.
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(size, time, spectrum, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(size, spectrum, time, FFTW_MEASURE);
    const std::vector<float> values = FilterBenchTaps(taps);
    std::vector<std::complex<float>> responses[2];
    for (int32_t side = 0; side < 2; ++side) {
        std::fill(time, time + size, 0.0f);
        std::copy(values.begin() + side * taps, values.begin() + (side + 1) * taps, time);
        fftwf_execute(forward);
        for (int32_t k = 0; k < bins; ++k)
            responses[side].emplace_back(spectrum[k][0], spectrum[k][1]);
    }
    const std::vector<int16_t> input = BenchTone(440.0, kFilterBenchSamples);
    std::vector<float> tails[2] = {std::vector<float>(size_t(taps)), std::vector<float>(size_t(taps))};
    std::vector<std::complex<float>> block(static_cast<size_t>(bins));
    float sink = 0;
    for (auto _ : state) {
        for (int32_t start = 0; start + taps <= kFilterBenchSamples; start += taps) {
            std::fill(time, time + size, 0.0f);
            for (int32_t i = 0; i < taps; ++i)
                time[i] = float(input[size_t(start + i)]) / 32768.0f;
            // One forward transform serves both ears; only the multiplication and the inverse are
            // done per ear.
            fftwf_execute(forward);
            // The input's bins are copied out because spectrum is overwritten by the first ear's
            // product, and the inverse transform may destroy it too.
            for (int32_t k = 0; k < bins; ++k)
                block[size_t(k)] = {spectrum[k][0], spectrum[k][1]};
            for (int32_t side = 0; side < 2; ++side) {
                for (int32_t k = 0; k < bins; ++k) {
                    const std::complex<float> product = block[size_t(k)] * responses[side][size_t(k)];
                    spectrum[k][0] = product.real();
                    spectrum[k][1] = product.imag();
                }
                fftwf_execute(inverse);
                for (int32_t i = 0; i < taps; ++i) {
                    // The first half of the result overlaps the tail of the previous block, and
                    // the second half becomes the next tail. FFTW does not normalise, so a forward
                    // and an inverse pass multiply by size. The tails stay unscaled, and this one
                    // division covers both parts.
                    sink += (time[i] + tails[side][size_t(i)]) / float(size);
                    tails[side][size_t(i)] = time[taps + i];
                }
            }
        }
        benchmark::DoNotOptimize(sink);
    }
    state.counters["samples_per_s"] =
        benchmark::Counter(double(state.iterations()) * kFilterBenchSamples, benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(taps) + " taps");
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(time);
    fftwf_free(spectrum);
}
BENCHMARK(BM_FftwConvolution)->Arg(128)->Arg(512);

}  // namespace
