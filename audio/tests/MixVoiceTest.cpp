// MixVoice and SkipVoice against the frame-by-frame model of
// audio/tests/MixVoiceModel.h, over random voices on every kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "audio/mixer/MixKernels.h"
#include "audio/mixer/MixTables.h"
#include "audio/mixer/MixVoice.h"
#include "audio/tests/MixTestSupport.h"
#include "audio/tests/MixVoiceModel.h"

struct MixVoiceTest : testing::Test {
    // The code under test reads these tables; the model computes its gains itself.
    static void SetUpTestSuite() { Audio::BuildTables(); }
};

namespace {

// Extra values behind each block. The whole buffers are compared, so a write past the block's end
// fails the test.
constexpr int32_t kAccumulatorGuard = 64;
// Fills the block as well, so a kernel that overwrites instead of adding is caught. Adding one
// 16-bit value to it cannot overflow.
constexpr int32_t kGuardValue = 0x5A5A5A5A;

struct RandomVoice {
    Ref<AudioSample> sample;
    MixVoiceState state;
    int32_t frames;
};

// Where a block starts relative to the sample's end.
enum class BlockStart { Inside, NearEnd, NearLoopEnd, PastEnd };

// All draws come from the caller's generator, so adding, dropping or reordering one changes every
// later trial.
Ref<AudioSample> RandomSample(std::mt19937& random, int32_t bits, bool loops, int32_t channels)
{
    // Short samples end inside most blocks; long ones hold most blocks whole.
    const int32_t longest = random() % 2 ? 300 : 4000;
    // At least 2 frames, so that the shortest sample still has room for the shortest loop:
    // loopStart 0 and loopEnd 2.
    const int32_t length = std::uniform_int_distribution<int32_t>(2, longest)(random);
    const int32_t mode = loops ? std::uniform_int_distribution<int32_t>(1, 3)(random) : 0;
    const int32_t loopStart = loops ? std::uniform_int_distribution<int32_t>(0, length - 2)(random) : 0;
    // Loops hold at least two frames and may end before the sample does.
    const int32_t loopEnd = loops ? std::uniform_int_distribution<int32_t>(loopStart + 2, length)(random) : 0;
    std::uniform_int_distribution<int32_t> value(-32768, 32767);
    if (bits == 8) {
        std::vector<int8_t> values(size_t(length * channels));
        for (int8_t& v : values)
            v = int8_t(value(random) >> 8);
        return MixTest::Sample8(values, 44100, mode, loopStart, loopEnd, channels);
    }
    std::vector<int16_t> values(size_t(length * channels));
    for (int16_t& v : values)
        v = int16_t(value(random));
    return MixTest::Sample16(values, 44100, mode, loopStart, loopEnd, channels);
}

// A state for the kernel of row: a ramp only where the row has one; level
// ends kept in range (volume 0 .. 2^24, pan 0 .. 0xFFFFFF).
MixVoiceState RandomState(std::mt19937& random, const AudioSample& sample, const MixKernelRow& row, BlockStart start,
                          int32_t frames)
{
    // Both bounds are included and low must not exceed high, hence the clamping to 0 where a bound
    // is computed below.
    const auto pick = [&](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };
    MixVoiceState state;
    // Steps from 1/65536 to 40 frames, mostly near 1.
    switch (pick(0, 3)) {
    case 0: state.step = 0, state.stepFraction = uint16_t(pick(1, 0xFFFF)); break;
    case 1: state.step = int32_t(pick(0, 2)), state.stepFraction = uint16_t(pick(0, 0xFFFF)); break;
    case 2: state.step = int32_t(pick(1, 40)), state.stepFraction = uint16_t(pick(0, 0xFFFF)); break;
    default: state.step = 40, state.stepFraction = 0; break;
    }
    // Case 1 can draw zero for both parts, which would leave the voice standing still; the
    // smallest step replaces it.
    if (state.step == 0 && state.stepFraction == 0)
        state.stepFraction = 1;
    state.positionFraction = uint16_t(pick(0, 0xFFFF));
    const int64_t end = sample.length;
    // Whole frames covered by the block: 100 frames at step 1 and fraction 0x8000 make 150. The
    // starting fraction is left out and can carry one frame more, so the test computes the end
    // again with it.
    const int64_t travel = int64_t(frames) * state.step + ((int64_t(frames) * state.stepFraction) >> 16);
    switch (start) {
    // If the block covers more than the sample holds, the upper bound becomes 0 and the voice
    // starts at 0 and runs over the end after all.
    case BlockStart::Inside: state.position = int32_t(pick(0, std::max<int64_t>(0, end - 1 - travel))); break;
    case BlockStart::NearEnd: state.position = int32_t(std::max<int64_t>(0, end - 1 - pick(0, 3))); break;
    // Starting at most travel frames before the last one makes the block get at least that far.
    // The distance is counted from length, not from loopEnd.
    case BlockStart::NearLoopEnd: state.position = int32_t(std::max<int64_t>(0, end - 1 - pick(0, travel))); break;
    case BlockStart::PastEnd: state.position = int32_t(end + pick(0, 5)); break;
    }
    const int64_t unity = int64_t(1) << 24;
    // About one voice in five gets exactly 2^24, which the model treats specially for one output
    // channel. Volume is at least 1, so the silent path is left to SilentVoicesOnlyAdvance.
    state.volume = uint32_t(pick(0, 4) == 0 ? unity : pick(1, unity));
    state.pan = uint32_t(pick(0, 0xFFFFFF));
    state.linearPan = uint8_t(pick(0, 1));
    if (row.ramp) {
        const int64_t endVolume = pick(0, unity);
        const int64_t endPan = pick(0, 0xFFFFFF);
        // Truncation toward zero keeps the ramp from passing its target: 1000 down to 0 in 300
        // frames gives -3 per frame and ends at 100, still in range.
        state.volumeDelta = int32_t((endVolume - int64_t(state.volume)) / frames);
        if (row.outputChannels == 2)
            state.panDelta = int32_t((endPan - int64_t(state.pan)) / frames);
        // With both changes at zero the state would hold no ramp at all. One unit per frame toward
        // the middle cannot leave the pan range within a block.
        if (row.outputChannels == 2 && state.volumeDelta == 0 && state.panDelta == 0)
            state.panDelta = state.pan < 0x800000 ? 1 : -1;
    }
    return state;
}

// Also compares the fields the model does not write, so a kernel that altered a volume, pan or
// step would be noticed.
bool SameState(const MixVoiceState& a, const MixVoiceState& b)
{
    return a.position == b.position && a.positionFraction == b.positionFraction && a.step == b.step &&
           a.stepFraction == b.stepFraction && a.volume == b.volume && a.volumeDelta == b.volumeDelta &&
           a.pan == b.pan && a.panDelta == b.panDelta && a.linearPan == b.linearPan;
}

}  // namespace

TEST_F(MixVoiceTest, KernelsMatchTheModelBitForBit)
{
    // One generator serves all rows, so the trials of a row depend on the rows before it.
    std::mt19937 random(20261215);
    const BlockStart starts[] = {BlockStart::Inside, BlockStart::NearEnd, BlockStart::NearLoopEnd, BlockStart::PastEnd};
    for (const MixKernelRow& row : kMixKernels) {
        int32_t fastPaths = 0, endReached = 0;
        for (int32_t trial = 0; trial < 400; ++trial) {
            // Every fifth trial has a two-channel sample. As the starts repeat every four, trials
            // 4, 9, 14 and 19 combine such a sample with each kind of start.
            const int32_t sampleChannels = trial % 5 == 4 ? 2 : 1;
            const Ref<AudioSample> sample = RandomSample(random, row.bits, row.loops, sampleChannels);
            const int32_t frames = std::uniform_int_distribution<int32_t>(1, 300)(random);
            const BlockStart start = starts[trial % 4];
            const MixVoiceState before = RandomState(random, *sample, row, start, frames);
            const int32_t values = frames * row.outputChannels;
            std::vector<int32_t> got(size_t(values + kAccumulatorGuard), kGuardValue);
            std::vector<int32_t> expected = got;
            // Both sides begin from the same state and equal buffers; before is kept for the end
            // computation and for SkipVoice.
            MixVoiceState state = before, model = before;
            ASSERT_TRUE(MixVoice(frames, got.data(), row.outputChannels, sample.Get(), &state));
            MixModel::MixVoice(frames, expected.data(), row.outputChannels, *sample, model);
            const std::string where = std::string(row.name) + " trial " + std::to_string(trial);
            ASSERT_EQ(got, expected) << where;                        // the guard values included
            ASSERT_TRUE(SameState(state, model)) << where << " position " << state.position << " vs " << model.position;
            // The position after the whole block, were there no end: from 10 with fraction 0xC000,
            // two frames at step 1 and fraction 0x8000 give 10 + 2 + 1 = 13.
            const int64_t travel = int64_t(before.position) + int64_t(frames) * before.step +
                                   ((int64_t(before.positionFraction) + int64_t(frames) * before.stepFraction) >> 16);
            fastPaths += travel < sample->length;
            // Starts at or past the end count neither here nor above, since such a block mixes
            // nothing.
            endReached += travel >= sample->length && before.position < sample->length;

            // SkipVoice leaves the same state where the mix does not stop at the end.
            MixVoiceState skipped = before;
            ASSERT_TRUE(SkipVoice(frames, sample.Get(), &skipped));
            // An unlooped mix stops at the first position at or past the end, while SkipVoice
            // covers all frames, so after a crossing only being past the end is common to both.
            if (row.loops || travel < sample->length || before.position >= sample->length)
                ASSERT_TRUE(SameState(skipped, state)) << where;
            else
                ASSERT_GE(skipped.position, sample->length) << where;
        }
        // These minimums fail the test if a change to the random voices leaves one of the two
        // situations hardly exercised, even though every comparison still passes.
        EXPECT_GT(fastPaths, 30) << row.name;
        EXPECT_GT(endReached, 50) << row.name;
    }
}

TEST_F(MixVoiceTest, SilentVoicesOnlyAdvance)
{
    std::mt19937 random(7);
    for (const bool loops : {false, true}) {
        const Ref<AudioSample> sample = RandomSample(random, 16, loops, 1);
        for (int32_t trial = 0; trial < 100; ++trial) {
            // Volume and volumeDelta are left at their defaults; the model takes its silent path
            // only when both are zero.
            MixVoiceState state;
            state.position = std::uniform_int_distribution<int32_t>(0, sample->length - 1)(random);
            state.step = std::uniform_int_distribution<int32_t>(0, 3)(random);
            state.stepFraction = uint16_t(random());
            state.pan = 0x123456;
            state.panDelta = 5;                                      // a pan ramp alone makes no sound
            MixVoiceState model = state;
            std::vector<int32_t> out(2 * 200, 0);
            ASSERT_TRUE(MixVoice(200, out.data(), 2, sample.Get(), &state));
            // Adds into the same buffer as the mixer, so the count of zeros below covers both.
            MixModel::MixVoice(200, out.data(), 2, *sample, model);
            ASSERT_TRUE(SameState(state, model)) << trial;
            ASSERT_EQ(std::count(out.begin(), out.end(), 0), int64_t(out.size())) << trial;
            // An unlooped voice may rest exactly at length, but a looped one must be back below
            // loopEnd.
            if (!loops)
                ASSERT_LE(state.position, sample->length);
            else
                ASSERT_LT(state.position, sample->loopEnd);
        }
    }
}

// A step of 1024 x the rate ratio over a long block passes 2^31 frames; the
// end test must still see that the block leaves the sample.
TEST_F(MixVoiceTest, HugeStepsStopAtTheEnd)
{
    std::mt19937 random(3);
    for (const bool loops : {false, true}) {
        const Ref<AudioSample> sample = RandomSample(random, 16, loops, 1);
        MixVoiceState state, model;
        state.volume = model.volume = kMixUnityVolume;
        // 4096 frames of 2^20 make 2^32, which in 32 bits would come out as 0 and look like a
        // block that stays inside the sample.
        state.step = model.step = 1 << 20;
        state.stepFraction = model.stepFraction = 0xFFFF;
        std::vector<int32_t> got(2 * 4096, 0), expected(2 * 4096, 0);
        ASSERT_TRUE(MixVoice(4096, got.data(), 2, sample.Get(), &state));
        MixModel::MixVoice(4096, expected.data(), 2, *sample, model);
        // One step exceeds the longest sample, 4000 frames, so an unlooped voice adds one frame at
        // most, while a looped one passes many loop lengths on each frame.
        EXPECT_EQ(got, expected);
        EXPECT_TRUE(SameState(state, model));
        EXPECT_GE(state.position, 0);
    }
}
