// Converting one minute of 16-bit stereo 48000 to 44100, 44100 to 48000 and
// 22050 to 44100 Hz: LinearResampler and CubicResampler, each with and
// without the filter, against libsamplerate (SRC_LINEAR, SRC_SINC_FASTEST)
// and speexdsp (qualities 3 and 5), the system's 32-bit libraries in the same
// program; 16-bit in and out for every contender, in pieces of 4096 output
// frames. The input is a 1 kHz sine at -6 dBFS, and each row prints the
// THD+N of its output (dB, channel 0) beside its time, so that speed is never
// bought with quality.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "audio/tests/ReferenceResamplers.h"
#include "audio/tests/ResamplerTestSupport.h"

using namespace AudioTest;

namespace {

constexpr int32_t kSeconds = 60;
constexpr std::pair<int32_t, int32_t> kConversions[] = {{48000, 44100}, {44100, 48000}, {22050, 44100}};

const std::vector<int16_t>& MinuteAt(int32_t rate)
{
    static std::vector<std::pair<int32_t, std::vector<int16_t>>> minutes;
    for (const auto& [r, samples] : minutes)
        if (r == rate)
            return samples;
    minutes.emplace_back(rate, SineInt16(1000, rate, int64_t(rate) * kSeconds, 0.5, 2));
    return minutes.back().second;
}

using Converter = std::function<std::vector<int16_t>(const std::vector<int16_t>&, int32_t, int32_t)>;

void RunConversion(benchmark::State& state, const Converter& convert)
{
    const auto [in, out] = kConversions[state.range(0)];
    const std::vector<int16_t>& input = MinuteAt(in);
    std::vector<int16_t> output;
    for (auto _ : state) {
        output = convert(input, in, out);
        benchmark::DoNotOptimize(output.data());
    }
    // Over one second after the start-up: the fitted frequency's search range
    // stays within the main lobe of the fit.
    const std::vector<double> left = ChannelAsDouble(output, 2, 0);
    constexpr size_t kSettle = 4096;
    state.counters["THD+N_dB"] = ThdPlusNoiseDb(left, 1000, out, kSettle, kSettle + size_t(out));
    state.SetLabel(std::to_string(in) + "->" + std::to_string(out));
    state.SetItemsProcessed(state.iterations() * int64_t(input.size() / 2));
}

template <ResamplerKind Kind, bool Filter>
void BM_Engine(benchmark::State& state)
{
    RunConversion(state, [](const std::vector<int16_t>& input, int32_t in, int32_t out) {
        auto resampler = MakeResampler(Kind, kSampleS16, 2, in, out, Filter);
        return ConvertWithEngine(*resampler, input, 2, int64_t(out) * kSeconds);
    });
}
BENCHMARK_TEMPLATE(BM_Engine, ResamplerKind::Linear, false)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Engine, ResamplerKind::Linear, true)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Engine, ResamplerKind::Cubic, false)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Engine, ResamplerKind::Cubic, true)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

template <int Type>
void BM_Libsamplerate(benchmark::State& state)
{
    RunConversion(state, [](const std::vector<int16_t>& input, int32_t in, int32_t out) {
        return ConvertWithLibsamplerate(Type, input, 2, in, out);
    });
}
BENCHMARK_TEMPLATE(BM_Libsamplerate, SRC_LINEAR)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Libsamplerate, SRC_SINC_FASTEST)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

template <int Quality>
void BM_Speex(benchmark::State& state)
{
    RunConversion(state, [](const std::vector<int16_t>& input, int32_t in, int32_t out) {
        return ConvertWithSpeex(Quality, input, 2, in, out);
    });
}
BENCHMARK_TEMPLATE(BM_Speex, 3)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Speex, 5)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
