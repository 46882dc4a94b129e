// The quality of the resamplers, recorded beside libsamplerate's (the
// system's 32-bit library), and asserted only as an ordering: the filter
// lowers the alias of a tone above the output's Nyquist frequency.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "audio/tests/ReferenceResamplers.h"
#include "audio/tests/ResamplerTestSupport.h"

using namespace AudioTest;

namespace {

constexpr size_t kSettleFrames = 2000;     // skipped at both ends: filter delays, start-up

double ThdPlusNoiseOf(const std::vector<int16_t>& out, double frequency, double rate)
{
    const std::vector<double> x = ChannelAsDouble(out, 1, 0);
    return ThdPlusNoiseDb(x, frequency, rate, kSettleFrames, x.size() - kSettleFrames);
}

}  // namespace

// THD+N of a 1 kHz sine (-6 dBFS, 16-bit) converted 48000 to 44100 and 22050
// to 44100, printed as a table.
TEST(ResamplerQuality, SineThdPlusNoiseTable)
{
    std::printf("%-28s %14s %14s\n", "THD+N of a 1 kHz sine (dB)", "48000->44100", "22050->44100");
    struct Row {
        const char* name;
        double values[2] = {};
    };
    std::vector<Row> rows;
    const std::pair<int32_t, int32_t> conversions[] = {{48000, 44100}, {22050, 44100}};
    for (ResamplerKind kind : {ResamplerKind::Linear, ResamplerKind::Cubic}) {
        for (bool filter : {false, true}) {
            Row row{kind == ResamplerKind::Linear ? (filter ? "linear, filter" : "linear")
                                                  : (filter ? "cubic, filter" : "cubic")};
            for (int32_t i = 0; i < 2; ++i) {
                const auto [in, out] = conversions[i];
                const std::vector<int16_t> input = SineInt16(1000, in, in, 0.5, 1);
                auto resampler = MakeResampler(kind, kSampleS16, 1, in, out, filter);
                row.values[i] = ThdPlusNoiseOf(ConvertWithEngine(*resampler, input, 1, out), 1000, out);
                EXPECT_LT(row.values[i], -20.0) << row.name;    // a sine stays a sine
            }
            rows.push_back(row);
        }
    }
    for (auto [type, name] : {std::pair{SRC_LINEAR, "libsamplerate SRC_LINEAR"},
                              {SRC_SINC_FASTEST, "libsamplerate SINC_FASTEST"}}) {
        Row row{name};
        for (int32_t i = 0; i < 2; ++i) {
            const auto [in, out] = conversions[i];
            row.values[i] = ThdPlusNoiseOf(ConvertWithLibsamplerate(type, SineInt16(1000, in, in, 0.5, 1), 1, in, out),
                                           1000, out);
        }
        rows.push_back(row);
    }
    for (const Row& row : rows)
        std::printf("%-28s %14.1f %14.1f\n", row.name, row.values[0], row.values[1]);
}

// A 30 kHz tone at 96000 Hz folds to 14.1 kHz at 44100 Hz; the filter keeps
// most of it out.
TEST(ResamplerQuality, FilterLowersTheAlias)
{
    const std::vector<int16_t> input = SineInt16(30000, 96000, 96000, 0.5, 1);
    for (ResamplerKind kind : {ResamplerKind::Linear, ResamplerKind::Cubic}) {
        double alias[2];
        for (bool filter : {false, true}) {
            auto resampler = MakeResampler(kind, kSampleS16, 1, 96000, 44100, filter);
            const std::vector<double> x = ChannelAsDouble(ConvertWithEngine(*resampler, input, 1, 44100), 1, 0);
            alias[filter] = ToneAmplitude(x, 14100, 44100, kSettleFrames, x.size() - kSettleFrames);
        }
        std::printf("%s: 14.1 kHz alias %.4f without the filter, %.4f with it\n", KindName(kind), alias[0], alias[1]);
        EXPECT_LT(alias[1], alias[0]) << KindName(kind);
    }
}
