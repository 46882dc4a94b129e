// Thirty-two voices mixed at 44100 Hz in blocks of 512 frames: SoftwareMixer
// (Mix, then ClampToShort to 16-bit stereo) against OpenAL Soft's loopback
// device (16-bit stereo, HRTF off, its linear resampler on every source), the
// system's 32-bit library in the same program. The scene: mono 16-bit
// samples, half looping and half one-shot and retriggered when they end,
// pitches from 0.5 to 2, pans spread from left to right. The counter
// voice_s_per_s gives seconds of voices mixed per CPU second. The same mixer
// with 64 sources, 32 of them over the voice limit, shows what the silent
// ones cost; each kernel's frames per second follow.
#include <benchmark/benchmark.h>

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "audio/mixer/MixKernels.h"
#include "audio/mixer/MixTables.h"
#include "audio/mixer/SoftwareMixer.h"

namespace {

constexpr int32_t kMixBenchRate = 44100;
constexpr int32_t kMixBenchBlock = 512;
constexpr int32_t kMixBenchBlocksPerRun = 86;                     // about one second
constexpr int32_t kMixBenchVoices = 32;
constexpr int32_t kMixBenchSampleFrames = 30000;

struct SceneVoice {
    std::vector<int16_t> values;
    bool loops;
    float pitch;                                          // 0.5 .. 2
    float pan;                                            // 0 left .. 1 right
};

// Voice v: a tone of its own frequency, looping for even v.
std::vector<SceneVoice> MakeScene(int32_t voices)
{
    std::vector<SceneVoice> scene;
    for (int32_t v = 0; v < voices; ++v) {
        SceneVoice voice{{}, v % 2 == 0, 0.5f + 1.5f * float(v % kMixBenchVoices) / float(kMixBenchVoices - 1),
                         float(v % kMixBenchVoices) / float(kMixBenchVoices - 1)};
        const double frequency = 110.0 + 23.0 * v;
        for (int32_t i = 0; i < kMixBenchSampleFrames; ++i)
            voice.values.push_back(int16_t(8000.0 * std::sin(2.0 * std::numbers::pi * frequency * i / kMixBenchRate)));
        scene.push_back(std::move(voice));
    }
    return scene;
}

void CountVoiceSeconds(benchmark::State& state, int32_t voices)
{
    const double seconds = double(state.iterations()) * kMixBenchBlocksPerRun * kMixBenchBlock / kMixBenchRate;
    state.counters["voice_s_per_s"] = benchmark::Counter(seconds * voices, benchmark::Counter::kIsRate);
}

void MixScene(benchmark::State& state, int32_t voices, int32_t slots)
{
    Audio::BuildTables();
    const std::vector<SceneVoice> scene = MakeScene(voices);
    std::vector<Ref<AudioSample>> samples;
    SoftwareMixer mixer;
    mixer.SetSampleRate(kMixBenchRate);
    mixer.SetMaxVoices(slots);
    std::vector<MixSource*> sources;
    for (int32_t v = 0; v < voices; ++v) {
        const SceneVoice& voice = scene[size_t(v)];
        Ref<AudioSample> sample(new AudioSample);
        const AudioSampleInfo info{kMixBenchRate, 0, voice.loops ? kMixBenchSampleFrames : 0, kMixBenchSampleFrames, 16, 1, voice.loops ? 1 : 0};
        sample->SetData(info, voice.values.data(), kMixBenchSampleFrames * 2, 0, true);
        sample->Prepare();
        MixSource* source = mixer.CreateSource();
        source->SetSample(sample.Get());
        // Sources past the slots are the quietest: they are the ones skipped.
        source->SetVolume(v < slots ? 0.5f : 0.25f);
        source->SetPan(voice.pan);
        source->SetPitch(voice.pitch);
        source->Play(true);
        samples.push_back(sample);
        sources.push_back(source);
    }
    std::vector<int32_t> accumulator(2 * kMixBenchBlock);
    std::vector<int16_t> out(2 * kMixBenchBlock);
    for (auto _ : state) {
        for (int32_t block = 0; block < kMixBenchBlocksPerRun; ++block) {
            std::fill(accumulator.begin(), accumulator.end(), 0);
            mixer.Mix(accumulator.data(), kMixBenchBlock);
            ClampToShort(kMixBenchBlock, 2, out.data(), accumulator.data());
            benchmark::DoNotOptimize(out.data());
            for (MixSource* source : sources)
                if (!source->IsPlaying())
                    source->Play(true);
        }
    }
    CountVoiceSeconds(state, std::min(voices, slots));
    for (MixSource* source : sources)
        MixSource::Free(source);
}

void BM_SoftwareMixer(benchmark::State& state)
{
    MixScene(state, kMixBenchVoices, kMixBenchVoices);
}
BENCHMARK(BM_SoftwareMixer)->Unit(benchmark::kMillisecond);

// 64 sources, 32 over the limit: compare with BM_SoftwareMixer (goal: at most 10 % more).
void BM_SoftwareMixer64Sources(benchmark::State& state)
{
    MixScene(state, 2 * kMixBenchVoices, kMixBenchVoices);
}
BENCHMARK(BM_SoftwareMixer64Sources)->Unit(benchmark::kMillisecond);

void BM_OpenALSoftLoopback(benchmark::State& state)
{
    ALCdevice* device = alcLoopbackOpenDeviceSOFT(nullptr);
    if (!device) {
        state.SkipWithError("no OpenAL loopback device");
        return;
    }
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, kMixBenchRate, ALC_HRTF_SOFT, ALC_FALSE, ALC_MONO_SOURCES, 64, 0};
    ALCcontext* context = alcCreateContext(device, attributes);
    alcMakeContextCurrent(context);
    ALint linear = 0;
    const ALint resamplers = alGetInteger(AL_NUM_RESAMPLERS_SOFT);
    for (ALint i = 0; i < resamplers; ++i)
        if (std::strcmp(alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, i), "Linear") == 0)
            linear = i;
    const std::vector<SceneVoice> scene = MakeScene(kMixBenchVoices);
    std::vector<ALuint> buffers(kMixBenchVoices), sources(kMixBenchVoices);
    alGenBuffers(kMixBenchVoices, buffers.data());
    alGenSources(kMixBenchVoices, sources.data());
    for (int32_t v = 0; v < kMixBenchVoices; ++v) {
        const SceneVoice& voice = scene[size_t(v)];
        alBufferData(buffers[size_t(v)], AL_FORMAT_MONO16, voice.values.data(), kMixBenchSampleFrames * 2, kMixBenchRate);
        const ALuint source = sources[size_t(v)];
        alSourcei(source, AL_BUFFER, ALint(buffers[size_t(v)]));
        alSourcei(source, AL_LOOPING, voice.loops ? AL_TRUE : AL_FALSE);
        alSourcei(source, AL_SOURCE_RESAMPLER_SOFT, linear);
        alSourcef(source, AL_PITCH, voice.pitch);
        alSourcef(source, AL_GAIN, 0.5f);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        const float x = 2.0f * voice.pan - 1.0f;
        alSource3f(source, AL_POSITION, x, 0.0f, -std::sqrt(1.0f - x * x));
        alSourcePlay(source);
    }
    std::vector<int16_t> out(2 * kMixBenchBlock);
    for (auto _ : state) {
        for (int32_t block = 0; block < kMixBenchBlocksPerRun; ++block) {
            alcRenderSamplesSOFT(device, out.data(), kMixBenchBlock);
            benchmark::DoNotOptimize(out.data());
            for (ALuint source : sources) {
                ALint playing = 0;
                alGetSourcei(source, AL_SOURCE_STATE, &playing);
                if (playing != AL_PLAYING)
                    alSourcePlay(source);
            }
        }
    }
    CountVoiceSeconds(state, kMixBenchVoices);
    state.SetLabel(std::string("resampler ") + alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, linear));
    alDeleteSources(kMixBenchVoices, sources.data());
    alDeleteBuffers(kMixBenchVoices, buffers.data());
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
}
BENCHMARK(BM_OpenALSoftLoopback)->Unit(benchmark::kMillisecond);

// One kernel: a voice at pitch 1.37 over a 16-bit or 8-bit sample, mixed in
// blocks of 512 frames; frames_per_s is the kernel's speed.
void BM_Kernel(benchmark::State& state)
{
    Audio::BuildTables();
    const MixKernelRow& row = kMixKernels[state.range(0)];
    Ref<AudioSample> sample(new AudioSample);
    sample->bits = uint8_t(row.bits);
    sample->length = kMixBenchSampleFrames;
    sample->loopMode = row.loops ? 1 : 0;
    sample->loopEnd = row.loops ? kMixBenchSampleFrames : 0;
    sample->data.SetCount((kMixBenchSampleFrames + 1) * row.bits / 8);
    for (int32_t i = 0; i < sample->data.count; ++i)
        sample->data[i] = uint8_t(i * 37);
    sample->Prepare();
    MixVoiceState voice;
    voice.volume = 3u << 22;
    voice.pan = 0x600000;
    voice.step = 1;
    voice.stepFraction = 0x5EB8;
    std::vector<int32_t> accumulator(2 * kMixBenchBlock);
    int64_t frames = 0;
    for (auto _ : state) {
        voice.volumeDelta = row.ramp ? 4096 : 0;
        if (!row.loops && voice.position >= kMixBenchSampleFrames - 2 * kMixBenchBlock)
            voice.position = 0;
        MixVoice(kMixBenchBlock, accumulator.data(), row.outputChannels, sample.Get(), &voice);
        benchmark::DoNotOptimize(accumulator.data());
        frames += kMixBenchBlock;
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.SetLabel(row.name);
}
BENCHMARK(BM_Kernel)->DenseRange(0, kMixKernelCount - 1);

}  // namespace
