/*
 * Checks the mixer's building blocks against hand-worked numbers: the lookup tables and pan gains,
 * the conversion of two words into a ramp, the saturating conversion to 16 bits, and the arguments
 * MixVoice turns down. Most tests run a local array of named cases through one loop, so a new case
 * is one more row. The tables are shared by the whole suite and must be built before a case array
 * reads them, which is why those arrays live inside the test bodies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/mixer/AudioSample.h"
#include "audio/mixer/MixTables.h"
#include "audio/mixer/MixVoice.h"
#include "core/object/RefCounted.h"

struct MixTables : testing::Test {
    // Runs once before the first test of the suite, not before each test.
    static void SetUpTestSuite() { Audio::BuildTables(); }
};

TEST_F(MixTables, TableEntriesAndPanGains)
{
    // Full scale times the square root of one half. Pan 0x800000 does not fall on an exact middle
    // entry of the 4096-step curve, so the two centre cases need a tolerance of 0.0002 of full
    // scale.
    const double centre = 0.70710678 * 16777215.0;
    struct Case {
        const char* name;
        int64_t got;
        double expected;
        double tolerance;
    };
    const Case cases[] = {
        {"signed-8 0x80", kMixSigned8Table[0x80], -32768, 0},
        {"signed-8 0x7F", kMixSigned8Table[0x7F], 32512, 0},
        {"signed-8 0xFF", kMixSigned8Table[0xFF], -256, 0},
        {"signed-8 0x00", kMixSigned8Table[0x00], 0, 0},
        {"gain curve 0", MixGainCurveEntry(0), 0, 0},
        {"gain curve 4095", MixGainCurveEntry(4095), 16777215, 0},
        {"gain curve 15", MixGainCurveEntry(15), 1015403, 0},
        {"gain curve 1024", MixGainCurveEntry(1024), 8389632, 0},
        {"left at pan 0", PanGainLeft(0), 16777215, 0},
        {"right at pan 0", PanGainRight(0), 0, 0},
        {"left at pan 0xFFFFFF", PanGainLeft(0xFFFFFF), 0, 0},
        {"right at pan 0xFFFFFF", PanGainRight(0xFFFFFF), 16777215, 0},
        {"left at the centre", PanGainLeft(0x800000), centre, 0.0002 * 16777215.0},
        {"right at the centre", PanGainRight(0x800000), centre, 0.0002 * 16777215.0},
        {"left at command right 0xFF0000", PanGainLeft(0xFF0000), double(MixGainCurveEntry(15)), 0},
        {"index clamps above 0xFFFFFF", PanGainRight(0xFFFFFFFF), 16777215, 0},
    };
    // A tolerance of 0 demands equality; these integers convert to double without loss.
    for (const Case& c : cases)
        EXPECT_NEAR(double(c.got), c.expected, c.tolerance) << c.name;
}

TEST_F(MixTables, GainCurveIsTheRoundedSquareRoot)
{
    // Entry 4095 is full scale. Rounding is to nearest, and the first wrong entry ends the test.
    for (int32_t i = 0; i < kMixGainCurveSize; ++i)
        ASSERT_EQ(MixGainCurveEntry(i), uint32_t(std::llround(std::sqrt(i / 4095.0) * 16777215.0))) << i;
}

TEST_F(MixTables, RampsFromWords)
{
    struct Case {
        uint32_t a, b;
        int32_t frames;
        int32_t start, delta;
    };
    // Start is the low word times 256, and delta the difference times 256 over the frames: 0x2234
    // - 0x1234 = 0x1000, times 256 is 0x100000, over 16 frames 0x10000.
    const Case cases[] = {
        {0x1234, 0x2234, 16, 0x123400, 0x10000},
        {0x2234, 0x1234, 16, 0x223400, -0x10000},
        {0xFFFF1234, 0x11234, 16, 0x123400, 0},            // only the low 16 bits count
        {0, 0xFFFF, 3, 0, 0xFFFF * 256 / 3},
        {100, 0, 7, 25600, -25600 / 7},                     // toward zero
        {5, 9, 0, 1280, 0},                                 // no frames: no ramp
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that both outputs are written, also where the expected delta is
        // 0.
        int32_t start = -1, delta = -1;
        SetRampFromWords(c.a, c.b, c.frames, &start, &delta);
        EXPECT_EQ(start, c.start) << c.a << " " << c.b;
        EXPECT_EQ(delta, c.delta) << c.a << " " << c.b;
    }
}

TEST_F(MixTables, ClampToShortSaturates)
{
    const std::vector<int32_t> in = {40000, -40000, 32767, -32768, 32768, -32769, 0, -1, 12345, INT32_MIN};
    // Two values more than the 5 frames of 2 channels need; they must still be 7 afterwards, or
    // the conversion ran too far.
    std::vector<int16_t> out(in.size() + 2, 7);
    ClampToShort(5, 2, out.data(), in.data());
    const std::vector<int16_t> expected = {32767, -32768, 32767, -32768, 32767, -32768, 0, -1, 12345, -32768, 7, 7};
    EXPECT_EQ(out, expected);
}

TEST_F(MixTables, MixVoiceRefusesWhatItCannotMix)
{
    Ref<AudioSample> ready(new AudioSample);
    const int16_t frames[4] = {1000, 2000, 3000, 4000};
    ASSERT_TRUE(ready->SetData(AudioSampleInfo{44100, 0, 0, 4, 16, 1, 0}, frames, sizeof(frames), 0, true));
    ASSERT_TRUE(ready->Prepare());
    // The same data as ready, only without Prepare, so the missing call is the sole reason for the
    // refusal.
    Ref<AudioSample> unprepared(new AudioSample);
    ASSERT_TRUE(unprepared->SetData(AudioSampleInfo{44100, 0, 0, 4, 16, 1, 0}, frames, sizeof(frames), 0, true));

    // Audible, moving and away from position 0, so that any mixing or advancing before a refusal
    // would show in the accumulator or the position.
    MixVoiceState start;
    start.volume = 1u << 24;
    start.step = 1;
    start.position = 1;
    int32_t accumulator[8] = {};
    struct Case {
        const char* name;
        int32_t frames;
        int32_t* accumulator;
        int32_t channels;
        const AudioSample* sample;
        bool expected;
    };
    const Case cases[] = {
        {"null accumulator", 2, nullptr, 2, ready.Get(), false},
        {"three channels", 2, accumulator, 3, ready.Get(), false},
        {"no channels", 2, accumulator, 0, ready.Get(), false},
        {"sample not ready", 2, accumulator, 2, unprepared.Get(), false},
        {"no sample", 2, accumulator, 2, nullptr, false},
        {"no frames", 0, accumulator, 2, ready.Get(), true},
        {"negative frames", -1, accumulator, 2, ready.Get(), false},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps one case from affecting the next. Both the refusals and the
        // accepted block of no frames must leave the state and accumulator as they were.
        MixVoiceState state = start;
        EXPECT_EQ(MixVoice(c.frames, c.accumulator, c.channels, c.sample, &state), c.expected) << c.name;
        EXPECT_EQ(state.position, start.position) << c.name;
        EXPECT_EQ(state.positionFraction, start.positionFraction) << c.name;
        for (int32_t v : accumulator)
            EXPECT_EQ(v, 0) << c.name;
    }
    MixVoiceState negative = start;
    negative.step = -1;
    EXPECT_FALSE(MixVoice(2, accumulator, 2, ready.Get(), &negative));
    EXPECT_FALSE(SkipVoice(2, unprepared.Get(), &negative));
}
