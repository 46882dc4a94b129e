/*
 * Checks the linear and cubic resamplers against tables worked out by hand and against rules that
 * must hold for any stream. Most tests build a resampler with MakeResampler and let RunPieces pull
 * output of given sizes, while a FrameFeeder hands over the input and counts the frames taken.
 * Position, kept frames and filter history carry over from piece to piece, so a comparison starts
 * with a fresh resampler and feeder. Input is noise from fixed seeds or a simple known signal,
 * which makes failures repeatable and lets most results be compared exactly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "audio/dsp/CubicResampler.h"
#include "audio/dsp/LinearResampler.h"
#include "audio/files/SampleValues.h"
#include "audio/tests/ResamplerTestSupport.h"

using namespace AudioTest;

namespace {

// The sequence of std::mt19937 is fixed by the C++ standard, so a seed gives the same bytes on any
// platform; each byte is the low 8 bits of one draw.
Bytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes out(n);
    for (uint8_t& b : out)
        b = uint8_t(random());
    return out;
}

// Sample values in range for every format (float bytes must not be NaN).
Bytes RandomSamples(SampleFormat format, int32_t channels, int32_t frames, uint32_t seed)
{
    Bytes out = RandomBytes(size_t(frames) * channels * BytesPerSample(format), seed);
    if (format == kSampleFloat) {
        std::mt19937 random(seed);
        for (size_t i = 0; i < out.size(); i += 4) {
            // Gives -1.0 to 1.0 in steps of 1/10000: a remainder of 0 becomes -1.0 and 20000
            // becomes 1.0. The cast to int32_t comes before the subtraction, which would wrap
            // around in unsigned arithmetic.
            const float x = float(int32_t(random() % 20001) - 10000) / 10000.0f;
            memcpy(out.data() + i, &x, 4);
        }
    }
    return out;
}

}  // namespace

// Step and fraction are the input frames per output frame in 16.16 fixed point, truncated: 48000 /
// 44100 = 1.08844 gives 1 and 0.08844 x 65536 = 5795. When the rate goes down, oversampling is the
// ratio rounded up (2 here) and the oversampled rate is that many times the output rate, 88200.
// When it does not, they are 1 and the input rate.
TEST(Resampler, StepTable)
{
    struct StepCase {
        int32_t in, out;
        uint32_t step, fraction;
        int32_t oversampling;
        int64_t oversampledRate;
        // In these rows the length is 8 x oversampling + 1: 17 for 2, 25 for 3 and 129 for 16.
        int32_t filterTaps;       // per channel, with the filter on (0: no filters)
    } cases[] = {
        {22050, 44100, 0, 32768, 1, 22050, 0},  {44100, 48000, 0, 60211, 1, 44100, 0},
        {44100, 44100, 1, 0, 1, 44100, 0},      {48000, 44100, 1, 5795, 2, 88200, 17},
        {96000, 44100, 2, 11591, 3, 132300, 25}, {88200, 44100, 2, 0, 2, 88200, 17},
        {768000, 48000, 16, 0, 16, 768000, 129},
    };
    for (const StepCase& c : cases) {
        for (ResamplerKind kind : {ResamplerKind::Linear, ResamplerKind::Cubic}) {
            auto resampler = MakeResampler(kind, kSampleS16, 2, c.in, c.out, true);
            EXPECT_EQ(resampler->GetStep(), c.step) << c.in << " " << c.out;
            EXPECT_EQ(resampler->GetStepFraction(), c.fraction) << c.in << " " << c.out;
            EXPECT_EQ(resampler->GetOversampling(), c.oversampling) << c.in << " " << c.out;
            EXPECT_EQ(resampler->GetOversampledRate(), c.oversampledRate) << c.in << " " << c.out;
            // The filter is switched on in every row, yet filters exist only where the input rate
            // is above the output rate, one for each of the two channels.
            EXPECT_EQ(resampler->GetFilters().count, c.filterTaps > 0 ? 2 : 0) << c.in << " " << c.out;
            for (const SincFilter& filter : resampler->GetFilters()) {
                EXPECT_EQ(filter.GetLength(), c.filterTaps);
                EXPECT_EQ(filter.GetCutoff(), c.out / 2);
                EXPECT_EQ(filter.GetSampleRate(), c.oversampledRate);
            }
        }
    }
}

// Algorithms to the frame: the counts of fresh resamplers, worked by hand.
TEST(Resampler, FrameCountTable)
{
    // For 100 outputs at half a frame each, the last lies at 49.5, between frames 49 and 50, so
    // the linear resampler needs 51 frames; the cubic one reads one frame further, 52. Equal rates
    // need no look-ahead. OutputFramesFor may stay below the possible maximum: 195 outputs reach
    // position 97, well within 100 frames. Zero or negative requests need nothing, and a single
    // frame yields no output because there is no second one to interpolate towards.
    struct CountCase {
        ResamplerKind kind;
        int32_t in, out, outputFrames, inputFrames;   // InputFramesFor
        int32_t givenInput, outputFor;                // OutputFramesFor
    } cases[] = {
        {ResamplerKind::Linear, 22050, 44100, 100, 51, 100, 195},
        {ResamplerKind::Cubic, 22050, 44100, 100, 52, 100, 193},
        {ResamplerKind::Linear, 48000, 44100, 10, 12, 100, 90},
        {ResamplerKind::Cubic, 48000, 44100, 10, 13, 100, 89},
        {ResamplerKind::Linear, 88200, 44100, 10, 21, 100, 49},
        {ResamplerKind::Cubic, 88200, 44100, 10, 22, 100, 48},
        {ResamplerKind::Linear, 44100, 44100, 100, 100, 77, 77},
        {ResamplerKind::Cubic, 44100, 44100, 100, 100, 77, 77},
        {ResamplerKind::Linear, 22050, 44100, 0, 0, 0, 0},
        {ResamplerKind::Linear, 22050, 44100, -5, 0, 1, 0},
    };
    for (const CountCase& c : cases) {
        auto resampler = MakeResampler(c.kind, kSampleS16, 2, c.in, c.out, false);
        EXPECT_EQ(resampler->InputFramesFor(c.outputFrames), c.inputFrames) << KindName(c.kind) << " " << c.in;
        EXPECT_EQ(resampler->OutputFramesFor(c.givenInput), c.outputFor) << KindName(c.kind) << " " << c.in;
    }
}

// What OutputFramesFor promises holds everywhere, also mid-stream.
TEST(Resampler, OutputFramesForNeverAsksTooMuch)
{
    // Long enough for the hungriest conversion: 20 rounds of at most 700 outputs at 44100 / 8000 =
    // 5.5 input frames each take about 77000 frames.
    const Bytes input = RandomSamples(kSampleS16, 1, 200000, 3);
    for (ResamplerKind kind : {ResamplerKind::Linear, ResamplerKind::Cubic}) {
        for (auto [in, out] : {std::pair{22050, 44100}, {48000, 44100}, {96000, 44100}, {8000, 44100}, {44100, 8000}}) {
            auto resampler = MakeResampler(kind, kSampleS16, 1, in, out, false);
            FrameFeeder feeder(input, 2);
            std::mt19937 random(uint32_t(in + out));
            for (int32_t round = 0; round < 20; ++round) {
                for (int32_t n : {0, 1, 2, 3, 5, 17, 100, 1001, 4000}) {
                    const int32_t m = resampler->OutputFramesFor(n);
                    EXPECT_LE(resampler->InputFramesFor(m), n) << KindName(kind) << " " << in << " " << out;
                }
                // Moves the stream on by a random amount, so the next round asks from another
                // fractional position and with other frames kept.
                RunPieces(*resampler, feeder, {int32_t(random() % 700) + 1});
            }
        }
    }
}

// Noise compared byte for byte would show any interpolation, filtering or format conversion. The
// pieces add up to the 5000 input frames, and the fed count shows that no frame is taken in
// advance. The filter is requested but has no effect at equal rates.
TEST(Resampler, EqualRatesCopyBytes)
{
    for (SampleFormat format : {kSampleS8, kSampleS16, kSampleS24, kSampleFloat}) {
        const Bytes input = RandomSamples(format, 3, 5000, uint32_t(format));
        for (ResamplerKind kind : {ResamplerKind::Linear, ResamplerKind::Cubic}) {
            auto resampler = MakeResampler(kind, format, 3, 32000, 32000, true);
            FrameFeeder feeder(input, 3 * BytesPerSample(format));
            const Bytes out = RunPieces(*resampler, feeder, {1, 999, 2000, 7, 1993});
            EXPECT_EQ(out, input) << KindName(kind) << " format " << format;
            EXPECT_EQ(feeder.FramesFed(), 5000u);
        }
    }
}

// Doubling the rate: every second output is an input sample, the others the
// midpoints, rounded as each format's integer arithmetic does.
TEST(Resampler, LinearDoublingTable)
{
    // Between 0 and -3 the midpoint -1.5 becomes -2 where the shift floors and -1 where the
    // division truncates; between -3 and 10 both give 3. The last 24-bit row ends at the largest
    // positive value: halfway from 10 to 8388607 is 4194308.5, stored as 4194308. Six outputs end
    // at position 2.5 and so use all four frames.
    struct DoublingCase {
        SampleFormat format;
        std::vector<int32_t> input;
        std::vector<int32_t> expected;
    } cases[] = {
        {kSampleS16, {0, -3, 10, 11}, {0, -2, -3, 3, 10, 10}},      // the shift floors
        {kSampleS8, {0, -3, 10, 11}, {0, -1, -3, 3, 10, 10}},       // division toward zero
        {kSampleS24, {0, -3, 10, 8388607}, {0, -1, -3, 3, 10, 4194308}},
    };
    for (const DoublingCase& c : cases) {
        const int32_t bytes = BytesPerSample(c.format);
        Bytes input(c.input.size() * size_t(bytes));
        // The low bytes of a little-endian int32_t are the sample itself, also for negative values
        // in two's complement; the Load functions widen them to int32_t again.
        for (size_t i = 0; i < c.input.size(); ++i)
            memcpy(input.data() + i * size_t(bytes), &c.input[i], size_t(bytes));   // little-endian
        auto resampler = MakeResampler(ResamplerKind::Linear, c.format, 1, 22050, 44100, false);
        FrameFeeder feeder(input, bytes);
        const Bytes out = RunPieces(*resampler, feeder, {int32_t(c.expected.size())});
        std::vector<int32_t> got;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const uint8_t* p = out.data() + i * size_t(bytes);
            got.push_back(c.format == kSampleS8    ? SampleTraits<kSampleS8>::Load(p)
                          : c.format == kSampleS16 ? SampleTraits<kSampleS16>::Load(p)
                                                   : SampleTraits<kSampleS24>::Load(p));
        }
        EXPECT_EQ(got, c.expected) << c.format;
    }
    // Halves of small whole numbers are exact in float, so the midpoints -1.5 and -1 can be
    // compared for equality.
    const std::vector<float> floats = {0.0f, -3.0f, 1.0f};
    Bytes input(12);
    memcpy(input.data(), floats.data(), 12);
    auto resampler = MakeResampler(ResamplerKind::Linear, kSampleFloat, 1, 22050, 44100, false);
    FrameFeeder feeder(input, 4);
    EXPECT_EQ(As<float>(RunPieces(*resampler, feeder, {4})), (std::vector<float>{0.0f, -1.5f, -3.0f, -1.0f}));
}

// Pieces of any size give the samples of one call over the whole.
TEST(Resampler, PiecesEqualOneCall)
{
    // Guards the state carried between calls: a frame lost, repeated or filtered differently where
    // two pieces meet would change the bytes. The 16-bit stereo format goes through all the rate
    // pairs, the other formats through one pair down and one up.
    struct StreamCase {
        SampleFormat format;
        int32_t channels;
        int32_t in, out;
    };
    std::vector<StreamCase> cases;
    for (auto [in, out] : {std::pair{48000, 44100}, {44100, 48000}, {22050, 44100}, {96000, 44100}, {44100, 44100},
                           {88200, 44100}, {44100, 11025}, {11025, 44100}})
        cases.push_back({kSampleS16, 2, in, out});
    for (SampleFormat format : {kSampleS8, kSampleS24, kSampleFloat})
        for (auto [in, out] : {std::pair{48000, 44100}, {22050, 44100}})
            cases.push_back({format, 1, in, out});
    std::mt19937 random(11);
    constexpr int32_t kOutputFrames = 12000;
    for (const StreamCase& c : cases) {
        const Bytes input = RandomSamples(c.format, c.channels, 40000, uint32_t(c.in + c.format));
        const int32_t frameBytes = c.channels * BytesPerSample(c.format);
        for (ResamplerKind kind : {ResamplerKind::Linear, ResamplerKind::Cubic}) {
            for (bool filter : {false, true}) {
                auto whole = MakeResampler(kind, c.format, c.channels, c.in, c.out, filter);
                FrameFeeder wholeFeeder(input, frameBytes);
                const Bytes expected = RunPieces(*whole, wholeFeeder, {kOutputFrames});
                std::vector<int32_t> pieces;
                for (int32_t left = kOutputFrames; left > 0;) {
                    // About one piece in four has up to 5000 frames and the others have 1 to 40,
                    // which mixes large blocks with many short ones. The minimum with left makes
                    // the sizes add up to exactly kOutputFrames.
                    const int32_t piece = std::min(left, random() % 4 == 0 ? int32_t(random() % 5000) + 1
                                                                           : int32_t(random() % 40) + 1);
                    pieces.push_back(piece);
                    left -= piece;
                }
                auto pieced = MakeResampler(kind, c.format, c.channels, c.in, c.out, filter);
                FrameFeeder piecedFeeder(input, frameBytes);
                const Bytes got = RunPieces(*pieced, piecedFeeder, pieces);
                ASSERT_EQ(got, expected) << KindName(kind) << " filter " << filter << " format " << c.format << " "
                                         << c.in << " to " << c.out;
                // Equal output is not enough: a pieced run that took more input would leave its
                // source at another place than the single call.
                EXPECT_EQ(piecedFeeder.FramesFed(), wholeFeeder.FramesFed());
            }
        }
    }
}

// A new output rate above the input every call (the playback device's rate
// factor): the linear resampler plays on from where it was. Checked on a ramp
// (frame i holds i mod 256) against a position kept here in 16.16 fixed point:
// no input frame is repeated or skipped.
TEST(Resampler, LinearPlaysOnThroughRateChanges)
{
    // At most 300 calls of 300 outputs, each advancing one frame or less, use no more than 90000
    // frames, so the ramp does not run out.
    Bytes input(100000 * 4);
    for (int32_t i = 0; i < 100000; ++i) {
        const float value = float(i % 256);
        memcpy(input.data() + i * 4, &value, 4);
    }
    LinearResampler resampler;
    resampler.SetFormat(kSampleFloat, 1);
    resampler.SetInputRate(22050);
    FrameFeeder feeder(input, 4);
    std::mt19937 random(17);
    uint64_t position = 0;                        // 16.16, in input frames
    for (int32_t call = 0; call < 300; ++call) {
        // From 22050 to 62049, so never below the input rate, which would reset the stream.
        const int32_t rate = 22050 + int32_t(random() % 40000);
        resampler.SetOutputRate(rate);
        // The same truncated step as the resampler's: a rate of 44100 gives 32768, half a frame.
        // Computing it in floating point would let the two positions drift apart.
        const uint64_t step = (uint64_t(22050) << 16) / uint64_t(rate);
        const int32_t m = int32_t(random() % 300) + 1;
        const std::vector<float> out = As<float>(RunPieces(resampler, feeder, {m}));
        for (int32_t i = 0; i < m; ++i, position += step) {
            // The upper bits name the input frame and the lower 16 the way to the next one, so
            // 0x18000 is halfway between frames 1 and 2. The ramp values are small whole numbers,
            // exact in float, which allows a comparison for equality.
            const int64_t frame = int64_t(position >> 16);
            const float s0 = float(frame % 256), s1 = float((frame + 1) % 256);
            const float expected = s0 + (s1 - s0) * float(position & 0xFFFF) * (1.0f / 65536.0f);
            ASSERT_EQ(out[size_t(i)], expected) << "call " << call << " output " << i;
        }
    }
    // A rate below the input resets: the buffered input is gone.
    resampler.SetOutputRate(11025);
    EXPECT_EQ(resampler.GetKeptFrames(), 0);
    EXPECT_EQ(resampler.GetPosition(), 0);
}

// Every setter restarts the cubic resampler from its frame of silence.
TEST(Resampler, CubicRestartsFromSilence)
{
    // With a constant input of 1, any output that differs clearly from 1 must come from the
    // silence put in front.
    Bytes ones(4000 * 4);
    for (size_t i = 0; i < ones.size(); i += 4) {
        const float one = 1.0f;
        memcpy(ones.data() + i, &one, 4);
    }
    CubicResampler resampler;
    resampler.SetFormat(kSampleFloat, 1);
    resampler.SetInputRate(22050);
    FrameFeeder feeder(ones, 4);
    for (int32_t rate : {30000, 44100, 48000}) {
        resampler.SetOutputRate(rate);
        // Position 1 is the first real frame; frame 0 is the silence that the four-point
        // interpolation needs before it.
        EXPECT_EQ(resampler.GetPosition(), 1);
        const std::vector<float> out = As<float>(RunPieces(resampler, feeder, {200}));
        // The window holds the silent frame and three ones, with the fraction at its start, passed
        // as -0.5. By output 199 the silence has left the window and the value has settled at 1
        // within 0.001.
        EXPECT_EQ(out[0], Interpolate4(0.0f, 1.0f, 1.0f, 1.0f, -0.5f)) << rate;
        EXPECT_NE(out[0], out[199]);
        EXPECT_NEAR(out[199], 1.0f, 1e-3f);
    }
}

// Process without prepared input outputs what silence gives; nothing is read
// outside the buffer (the sanitizer build watches).
TEST(Resampler, UnpreparedInputIsSilence)
{
    for (ResamplerKind kind : {ResamplerKind::Linear, ResamplerKind::Cubic}) {
        for (auto [in, out] : {std::pair{22050, 44100}, {48000, 44100}, {44100, 44100}}) {
            auto resampler = MakeResampler(kind, kSampleS16, 2, in, out, true);
            // Filled with 99, so the zeros must have been written by Process: 1000 stereo frames
            // make 2000 samples. The equal rates are included because they copy instead of
            // interpolating.
            std::vector<int16_t> output(2000, 99);
            resampler->Process(output.data(), 1000);
            EXPECT_EQ(output, std::vector<int16_t>(2000, 0)) << KindName(kind) << " " << in;
        }
    }
    // Without a format nothing is asked or written; rates below 1 are ignored.
    LinearResampler unformatted;
    EXPECT_EQ(unformatted.InputFramesFor(100), 0);
    int16_t untouched = 99;
    unformatted.Process(&untouched, 1);
    EXPECT_EQ(untouched, 99);
    // Both rates still read 44100, the default, so a rejected value leaves the earlier rate in
    // place.
    unformatted.SetInputRate(0);
    unformatted.SetOutputRate(-5);
    EXPECT_EQ(unformatted.GetInputRate(), 44100);
    EXPECT_EQ(unformatted.GetOutputRate(), 44100);
}
