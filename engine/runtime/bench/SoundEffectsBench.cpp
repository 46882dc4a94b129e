// The post-mix effects' costs:
//   mix          Runtime::MixAuxEffects on 10 s of stereo noise in blocks of
//                441 frames, the water filter at mix 0.5 and one Schroeder
//                reverb (six combs and two all-passes per side) active.
//   sox reverb   libsox's "reverb" effect (its Freeverb-style combs and
//                all-passes, default settings) in an effects chain on the
//                same noise, fed and drained block by block from memory.
//   convolution  ReverbEffect::Process in the convolution form with 256- and
//                4,096-tap impulses over the same noise, beside an FFTW
//                overlap-add convolution of the same impulses on the same
//                blocks (one real transform pair per block and channel).
// Goal: the post-mix step no slower than libsox's reverb alone; the
// convolution figures are printed with their tap counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/system/Core.h"
#include "engine/runtime/ReverbEffect.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/SoundDefs.h"

#if ENGINE_HAVE_FFTW
#include <fftw3.h>
#endif
#if ENGINE_HAVE_SOX
#include <sox.h>

#include <cstdlib>
#endif

namespace {

constexpr int32_t kRate = 44100;
// 441 frames are 10 ms at 44,100 Hz. The loops copy whole blocks, so the noise length must stay a
// multiple of this: 10 s is 1,000 blocks and 1 s is 100.
constexpr int32_t kBlockFrames = 441;
constexpr int32_t kTotalFrames = 10 * kRate;

// Returns interleaved stereo, two samples per frame. Equal seeds give equal noise, which is how
// the mix and libsox runs get the same input.
std::vector<int32_t> NoiseBlock(int32_t frames, uint32_t seed)
{
    std::vector<int32_t> out(size_t(2 * frames));
    for (int32_t& sample : out) {
        seed = seed * 1664525u + 1013904223u;
        // The top 12 bits give 0 to 4095, shifted to -2048 to 2047, which leaves ample headroom on
        // a 16-bit scale.
        sample = int32_t(seed >> 20) - 2048;
    }
    return out;
}

// The same sequence as NoiseBlock for a given seed, scaled to lie within 0.0625 of zero.
std::vector<float> FloatNoise(int32_t frames, uint32_t seed)
{
    std::vector<float> out(size_t(2 * frames));
    for (float& sample : out) {
        seed = seed * 1664525u + 1013904223u;
        sample = float(int32_t(seed >> 20) - 2048) / 32768.0f;
    }
    return out;
}

void SetSchroeder(ReverbDef& definition)
{
    definition.feedback = 0.9f;
    // Six different delays keep the combs' echoes from falling on the same moments; the remaining
    // comb values are shared by all six and by both sides.
    const float delays[ReverbDef::kCombCount] = {0.0253f, 0.0269f, 0.0290f, 0.0307f, 0.0322f, 0.0338f};
    for (int32_t c = 0; c < ReverbDef::kCombCount; ++c)
        definition.combs[c][0] = definition.combs[c][1] = {delays[c], 0.15f, 0.84f, 0.0f, 0.0f};
    definition.allpasses[0][0] = definition.allpasses[0][1] = {0.0126f, 0.5f};
    definition.allpasses[1][0] = definition.allpasses[1][1] = {0.01f, 0.5f};
    definition.delayOffsetRight = 0.0005f;
}

void BM_MixAuxEffects(benchmark::State& state)
{
    Core::Init(nullptr);
    Runtime* runtime = Runtime::Create();
    // Filters go in pairs per channel: 0 and 1 for the first, 2 and 3 for the second, tuned to 100
    // and 110 on each side.
    for (int32_t channel = 0; channel < 2; ++channel) {
        runtime->waterFilters[2 * channel].SetResonator(100.0f, 0.94f, kRate);
        runtime->waterFilters[2 * channel + 1].SetResonator(110.0f, 0.94f, kRate);
    }
    // The local Ref keeps the effect alive while the runtime uses it through zoneReverb.
    Ref<ReverbEffect> reverb(new ReverbEffect);
    ReverbDef definition;
    SetSchroeder(definition);
    reverb->Setup(definition, kRate);
    runtime->zoneReverb = reverb.Get();
    runtime->waterMix = 0.5f;
    const std::vector<int32_t> noise = NoiseBlock(kTotalFrames, 9);
    std::vector<int32_t> block(size_t(2 * kBlockFrames));
    for (auto _ : state) {
        for (int32_t first = 0; first < kTotalFrames; first += kBlockFrames) {
            // The mixer is handed a writable buffer, so it gets a copy and the noise stays the
            // same for the next pass. Frame 1323 starts at sample 2646, as a frame holds two
            // samples.
            std::copy_n(noise.begin() + 2 * first, block.size(), block.begin());
            runtime->MixAuxEffects(block.data(), kBlockFrames, kRate);
        }
        benchmark::DoNotOptimize(block.data());
    }
    // Items are frames, not samples, so the reported rate divided by 44,100 tells how many times
    // faster than real time the mix runs.
    state.SetItemsProcessed(state.iterations() * kTotalFrames);
    Runtime::Destroy();
    Core::Shutdown();
}

#if ENGINE_HAVE_SOX
// The chain's two ends: the source hands out one block per call, the sink
// keeps the reverb's output of the latest block.
struct SoxBlocks {
    // Borrowed: the vector must outlive the chain that reads it.
    const std::vector<int32_t>* noise;
    int32_t nextFrame;
    std::vector<sox_sample_t> block;
    // Counts both channels over a whole run; BM_SoxReverb compares it with 882,000 to see that
    // nothing was lost.
    size_t samplesOut;
};

// The effect's private area holds just one pointer, the size given in both handlers, so source and
// sink share one SoxBlocks. Returning a reference lets SoxEndEffect store that pointer.
SoxBlocks*& SoxBlocksOf(sox_effect_t* effect) { return *static_cast<SoxBlocks**>(effect->priv); }

int SoxBlockSourceDrain(sox_effect_t* effect, sox_sample_t* out, size_t* samples)
{
    SoxBlocks& blocks = *SoxBlocksOf(effect);
    // The smallest of a block, the frames left and the room in libsox's buffer, which is counted
    // in samples: room for 600 samples allows 300 frames.
    const int32_t frames = std::min({kBlockFrames, kTotalFrames - blocks.nextFrame, int32_t(*samples / 2)});
    // The end is reported by a call of its own with no samples, after the last block has gone out.
    if (blocks.nextFrame == kTotalFrames) {
        *samples = 0;
        return SOX_EOF;
    }
    // Our 16-bit scale up to libsox's full 32-bit scale.
    for (int32_t i = 0; i < 2 * frames; ++i)
        out[i] = sox_sample_t((*blocks.noise)[size_t(2 * blocks.nextFrame + i)] * 65536);
    blocks.nextFrame += frames;
    *samples = size_t(2 * frames);
    return SOX_SUCCESS;
}

int SoxBlockSinkFlow(sox_effect_t* effect, const sox_sample_t* in, sox_sample_t*, size_t* inSamples,
                     size_t* outSamples)
{
    SoxBlocks& blocks = *SoxBlocksOf(effect);
    // libsox may pass more than a block at once. Of 2,000 samples the first 882 are kept but all
    // 2,000 are counted, and leaving *inSamples alone reports them all as consumed.
    const size_t count = std::min(*inSamples, blocks.block.size());
    std::copy_n(in, count, blocks.block.begin());
    blocks.samplesOut += *inSamples;
    *outSamples = 0;
    return SOX_SUCCESS;
}

sox_effect_t* SoxEndEffect(const sox_effect_handler_t& handler, SoxBlocks& blocks)
{
    sox_effect_t* effect = sox_create_effect(&handler);
    // The private area exists only once sox_create_effect has returned; blocks must outlive the
    // chain, as only its address is stored.
    SoxBlocksOf(effect) = &blocks;
    return effect;
}

void BM_SoxReverb(benchmark::State& state)
{
    sox_init();
    sox_globals.verbosity = 1;
    // SOX_EFF_MCHAN gives one instance both channels interleaved. Without it libsox would run an
    // instance per channel, and each would advance the shared position.
    const sox_effect_handler_t source = {"memory source", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, nullptr,
                                         SoxBlockSourceDrain, nullptr, nullptr, sizeof(SoxBlocks*)};
    const sox_effect_handler_t sink = {"memory sink", nullptr, SOX_EFF_MCHAN, nullptr, nullptr, SoxBlockSinkFlow,
                                       nullptr, nullptr, nullptr, sizeof(SoxBlocks*)};
    sox_encodinginfo_t encoding{};
    encoding.encoding = SOX_ENCODING_SIGN2;
    encoding.bits_per_sample = 32;
    const sox_signalinfo_t signal = {double(kRate), 2, 32, 0, nullptr};
    const std::vector<int32_t> noise = NoiseBlock(kTotalFrames, 9);
    SoxBlocks blocks{&noise, 0, std::vector<sox_sample_t>(size_t(2 * kBlockFrames)), 0};
    for (auto _ : state) {
        state.PauseTiming();
        // A chain that has run to its end is not reused: each iteration rewinds the source and
        // builds a new one with the timer stopped, so only the flow is timed.
        blocks.nextFrame = 0;
        blocks.samplesOut = 0;
        sox_effects_chain_t* chain = sox_create_effects_chain(&encoding, &encoding);
        // sox_add_effect updates this signal to the added effect's output, so each chain starts
        // from a fresh copy.
        sox_signalinfo_t between = signal;
        sox_effect_t* reverb = sox_create_effect(sox_find_effect("reverb"));
        sox_effect_t* ends[2] = {SoxEndEffect(source, blocks), SoxEndEffect(sink, blocks)};
        // Effects run in the order they are added. The options call with no arguments selects the
        // defaults and must precede adding the reverb; the first failure skips the rest.
        const bool built = sox_effect_options(reverb, 0, nullptr) == SOX_SUCCESS &&
                           sox_add_effect(chain, ends[0], &between, &signal) == SOX_SUCCESS &&
                           sox_add_effect(chain, reverb, &between, &signal) == SOX_SUCCESS &&
                           sox_add_effect(chain, ends[1], &between, &signal) == SOX_SUCCESS;
        for (sox_effect_t* effect : {ends[0], reverb, ends[1]})
            free(effect);   // the chain holds its own copies
        state.ResumeTiming();
        if (built)
            sox_flow_effects(chain, nullptr, nullptr);
        benchmark::DoNotOptimize(blocks.block.data());
        state.PauseTiming();
        sox_delete_effects_chain(chain);
        state.ResumeTiming();
        // A chain that failed to build or dropped samples would look fast, so the run ends with an
        // error instead of a time.
        if (!built || blocks.samplesOut != size_t(2 * kTotalFrames)) {
            state.SkipWithError("libsox's reverb chain did not pass the noise through");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTotalFrames);
    sox_quit();
}
BENCHMARK(BM_SoxReverb)->Unit(benchmark::kMillisecond);
#endif

std::vector<float> Impulse(int32_t taps)
{
    // FloatNoise returns two values per frame, twice what is needed. The first half is shaped and
    // the resize drops the rest; with 256 taps the factor is 0.3 at index 0 and 0.15 at index 128.
    std::vector<float> impulse = FloatNoise(taps, 3);
    for (int32_t i = 0; i < taps; ++i)
        impulse[size_t(i)] *= 0.3f * float(taps - i) / float(taps);   // a decaying tail
    impulse.resize(size_t(taps));
    return impulse;
}

void BM_ReverbConvolution(benchmark::State& state)
{
    const int32_t taps = int32_t(state.range(0));
    const std::vector<float> impulse = Impulse(taps);
    Ref<ReverbEffect> effect(new ReverbEffect);
    effect->convolution = true;
    // SetCoefficients receives no count, so the length has to be set first.
    effect->firLeft.SetLength(taps);
    effect->firRight.SetLength(taps);
    effect->firLeft.SetCoefficients(impulse.data(), false);
    effect->firRight.SetCoefficients(impulse.data(), false);
    effect->SetGain(0.5f, 0.0f);
    // The seed and length match the FFTW run, so both convolve the same signal.
    const std::vector<float> noise = FloatNoise(kRate, 5);   // 1 s
    std::vector<float> block(size_t(2 * kBlockFrames));
    for (auto _ : state) {
        for (int32_t first = 0; first < kRate; first += kBlockFrames) {
            std::copy_n(noise.begin() + 2 * first, block.size(), block.begin());
            effect->Process(block.data(), kBlockFrames);
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * kRate);
    state.SetLabel(std::to_string(taps) + " taps");
}

#if ENGINE_HAVE_FFTW
// Overlap-add per channel: each block zero-padded to the transform size, multiplied by the
// impulse's spectrum, added back with the tail of the previous blocks.
void BM_FftwOverlapAdd(benchmark::State& state)
{
    const int32_t taps = int32_t(state.range(0));
    int32_t size = 1;
    // A block convolved with the impulse is kBlockFrames + taps - 1 long, and a smaller transform
    // would wrap its end onto its start. 256 taps need 696 and get 1024; 4,096 need 4536 and get
    // 8192.
    while (size < kBlockFrames + taps - 1)
        size *= 2;
    // A real transform of n values has n / 2 + 1 distinct bins, the rest being mirror images.
    const int32_t bins = size / 2 + 1;
    float* time = fftwf_alloc_real(size_t(size));
    fftwf_complex* spectrum = fftwf_alloc_complex(size_t(bins));
    fftwf_complex* impulseSpectrum = fftwf_alloc_complex(size_t(bins));
    // Both plans are tied to these two arrays, so input is always copied into time, and spectrum
    // is overwritten by each transform.
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(size, time, spectrum, FFTW_ESTIMATE);
    fftwf_plan backward = fftwf_plan_dft_c2r_1d(size, spectrum, time, FFTW_ESTIMATE);
    const std::vector<float> impulse = Impulse(taps);
    std::fill_n(time, size, 0.0f);
    std::copy(impulse.begin(), impulse.end(), time);
    fftwf_execute(forward);
    // The impulse's spectrum is moved out before the first block overwrites it; a bin is two
    // floats, hence 2 * bins.
    std::copy_n(&spectrum[0][0], 2 * bins, &impulseSpectrum[0][0]);
    const std::vector<float> noise = FloatNoise(kRate, 5);
    // The tails are kept per channel and persist across blocks, as an impulse of 4,096 taps rings
    // on for more than nine of them.
    std::vector<float> tail[2] = {std::vector<float>(size_t(size), 0.0f), std::vector<float>(size_t(size), 0.0f)};
    std::vector<float> block(size_t(2 * kBlockFrames));
    // FFTW does not normalise, so a forward and backward pair multiplies the signal by size.
    const float scale = 1.0f / float(size);
    for (auto _ : state) {
        for (int32_t first = 0; first < kRate; first += kBlockFrames) {
            std::copy_n(noise.begin() + 2 * first, block.size(), block.begin());
            for (int32_t channel = 0; channel < 2; ++channel) {
                std::fill_n(time, size, 0.0f);
                for (int32_t f = 0; f < kBlockFrames; ++f)
                    time[f] = block[size_t(2 * f + channel)];
                fftwf_execute(forward);
                for (int32_t k = 0; k < bins; ++k) {
                    // Both parts are computed before either is stored, since each needs the old
                    // real and imaginary values: (1 + 2i)(3 + 4i) gives -5 and 10.
                    const float re = spectrum[k][0] * impulseSpectrum[k][0] - spectrum[k][1] * impulseSpectrum[k][1];
                    const float im = spectrum[k][0] * impulseSpectrum[k][1] + spectrum[k][1] * impulseSpectrum[k][0];
                    spectrum[k][0] = re;
                    spectrum[k][1] = im;
                }
                fftwf_execute(backward);
                std::vector<float>& carry = tail[channel];
                for (int32_t i = 0; i < size; ++i)
                    carry[size_t(i)] += time[i] * scale;
                // Moves each sample halfway from dry to wet: dry 0.4 and wet 0.2 give 0.3.
                for (int32_t f = 0; f < kBlockFrames; ++f)
                    block[size_t(2 * f + channel)] += 0.5f * (carry[size_t(f)] - block[size_t(2 * f + channel)]);
                // The frames just played are dropped and zeros restore the length. At size 1024,
                // 583 values move to the front, where they line up with the next block.
                carry.erase(carry.begin(), carry.begin() + kBlockFrames);
                carry.resize(size_t(size), 0.0f);
            }
        }
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * kRate);
    state.SetLabel(std::to_string(taps) + " taps");
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(backward);
    fftwf_free(time);
    fftwf_free(spectrum);
    fftwf_free(impulseSpectrum);
}
BENCHMARK(BM_FftwOverlapAdd)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(BM_MixAuxEffects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReverbConvolution)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond);
