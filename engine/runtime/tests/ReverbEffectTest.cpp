// The reverb effect alone: the neutral definition, stage delays and their
// clamp, the gain ramp, the Schroeder network against an independent model,
// and impulse files (one frame, silent, too long).
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/FacadeTestSupport.h"
#include "core/tests/TestFolder.h"
#include "engine/runtime/ReverbEffect.h"
#include "engine/runtime/SoundDefs.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

namespace {

// Drives a ReverbEffect directly with seeded noise, single impulses and small WAV files, and
// compares its output and internal state with values worked out here. The fixture's Make builds
// and sets up an effect from a ReverbDef; tests then pass interleaved stereo blocks through
// Process, which rewrites them in place, or call LoadImpulse and read the filter taps. DelayLine,
// ModelComb and ModelAllpass form a second implementation in double for the network test. Tests
// that count log lines call ClearJournal just before the step that may log.
std::vector<float> Noise(int32_t frames, uint32_t seed)
{
    std::vector<float> out(size_t(2 * frames));
    for (float& sample : out) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same noise on every run.
        seed = seed * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 0 .. 16777215, which a float holds exactly; 0 becomes
        // -0.5 and 8388608 becomes 0.
        sample = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 24);   // within -0.5 .. 0.5
    }
    return out;
}

// A stereo WAV of float samples.
String WriteFloatWav(const TestFolder& folder, const std::string& name, const std::vector<float>& samples,
                     int32_t rate = 44100)
{
    using namespace AudioTest;
    Bytes data(samples.size() * 4);
    std::memcpy(data.data(), samples.data(), data.size());
    // Format tag 3 is IEEE float, here with 2 channels of 32 bits, so the sample bytes go into the
    // data chunk unconverted.
    return FacadeTest::WriteFile(folder, name,
                                 RiffFile({FormatChunk(3, 2, uint32_t(rate), 32), Chunk("data", data)}));
}

class ReverbEffectTest : public RuntimeTest {
protected:
    Ref<ReverbEffect> Make(const ReverbDef& definition, int32_t rate = 44100)
    {
        Ref<ReverbEffect> effect(new ReverbEffect);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(effect->Setup(definition, rate));
        return effect;
    }
};

TEST_F(ReverbEffectTest, TheNeutralDefinitionLeavesTheInputAtAnyGain)
{
    ReverbDef neutral;
    Ref<ReverbEffect> effect = Make(neutral);
    for (float gain : {0.0f, 0.5f, 1.0f}) {
        effect->SetGain(gain, 0.0f);
        const std::vector<float> input = Noise(2000, 7);
        std::vector<float> block = input;
        effect->Process(block.data(), 2000);
        // Compared exactly, without a tolerance: the neutral effect may not even add rounding.
        EXPECT_EQ(block, input) << gain;
    }
}

TEST_F(ReverbEffectTest, ACombOfDelayZeroStillDelaysFiveSamples)
{
    ReverbDef definition;
    // Unit gain and no feedback, so the impulse comes out once, at full height, and does not
    // repeat.
    definition.combs[0][0] = {0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    Ref<ReverbEffect> effect = Make(definition);
    ReverbEffect::CombStage& comb = effect->combs[0];
    EXPECT_EQ(comb.delay, 0);
    EXPECT_EQ(comb.inputRing.count, 5);
    std::vector<float> out;
    for (int i = 0; i < 12; ++i)
        out.push_back(comb.Step(i == 0 ? 1.0f : 0.0f));
    // The 1 fed at step 0 comes out at step 5, the length of the input ring.
    const std::vector<float> expected = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(out, expected);
}

TEST_F(ReverbEffectTest, DelaysOutOfRangeAreClampedAndLoggedOnce)
{
    struct Row {
        float delay;
        int32_t samples;
        bool logged;
    };
    // At 1000 Hz a delay of 0.5 s is 500 samples; the upper clamp of 10000 samples is ten seconds.
    // NaN goes to the lower end.
    const Row rows[] = {
        {0.5f, 500, false}, {1e9f, 10000, true}, {-1.0f, 0, true}, {NAN, 0, true}, {INFINITY, 10000, true},
        {-0.0005f, 0, false},   // -0.5 samples truncates to 0
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.delay);
        ReverbDef definition;
        definition.name = String("far");
        // Every comb gets the bad delay on both sides, so a count of 1 below shows that the
        // message comes once per setup, not once per stage.
        for (auto& comb : definition.combs)
            comb[0].delay = comb[1].delay = row.delay;
        ClearJournal();
        Ref<ReverbEffect> effect = Make(definition, 1000);
        for (const auto& comb : effect->combs) {
            EXPECT_EQ(comb.delay, row.samples);
            EXPECT_EQ(comb.inputRing.count, row.samples + 5);
        }
        EXPECT_EQ(CountJournal("log: reverb delay out of range in `far', clamped"), row.logged ? 1 : 0);
    }
}

TEST_F(ReverbEffectTest, AGainRampReachesItsTargetAndHoldsIt)
{
    ReverbDef neutral;
    Ref<ReverbEffect> effect = Make(neutral);
    // A ramp time of zero sets the gain at once, which gives the ramp a known start.
    effect->SetGain(0.0f, 0.0f);
    effect->SetGain(1.0f, 1.1f);
    float frame[2] = {0.0f, 0.0f};
    int32_t frames = 0;
    // The frame limit ends the loop even if the gain never arrives.
    while (effect->gain < 1.0f && frames < 100000) {
        effect->Process(frame, 1);
        ++frames;
    }
    // 1.1 s at 44100 Hz is 48510 frames; the tolerance of one allows for rounding in the summed
    // steps.
    EXPECT_NEAR(frames, 48510, 1);
    EXPECT_EQ(effect->gainStep, 0.0);
    for (int i = 0; i < 1000; ++i)
        effect->Process(frame, 1);
    // Exactly 1 after another 1000 frames: a step left running would have carried the gain past
    // its target.
    EXPECT_EQ(effect->gain, 1.0);
}

// The network as difference equations in double: a comb of ring length L
// gives y[n] = G x[n - L] + F y[n - L], an all-pass y[n] = (y[n - L] - s[n]) g + s[n - L].
class DelayLine {
public:
    // Starts full of zeros, and Push keeps the length constant. Read Delayed before Push within a
    // step: with length 5, the value pushed at step 0 is then read at step 5. The length must be
    // at least 1, as front needs an element.
    explicit DelayLine(int32_t length) : values_(size_t(length), 0.0) {}
    double Delayed() const { return values_.front(); }   // the value pushed length steps ago
    void Push(double value)
    {
        values_.pop_front();
        values_.push_back(value);
    }

private:
    std::deque<double> values_;
};

struct ModelComb {
    ModelComb(int32_t length, double g, double f) : in(length), out(length), gain(g), feedback(f) {}
    // Both delayed values are read before either line is pushed; the other order would shorten the
    // loop by one sample.
    double Step(double x)
    {
        const double y = gain * in.Delayed() + feedback * out.Delayed();
        in.Push(x);
        out.Push(y);
        return y;
    }
    DelayLine in, out;
    double gain, feedback;
};

struct ModelAllpass {
    ModelAllpass(int32_t length, double g) : in(length), out(length), gain(g) {}
    // For a unit impulse and g = 0.56 the output is -0.56 at once and 1 - 0.56 * 0.56 = 0.6864
    // after one ring length.
    double Step(double s)
    {
        const double d = in.Delayed();
        const double y = (out.Delayed() - s) * gain + d;
        in.Push(s);
        out.Push(y);
        return y;
    }
    DelayLine in, out;
    double gain;
};

TEST_F(ReverbEffectTest, ASchroederDefinitionMatchesAnIndependentModel)
{
    ReverbDef definition;
    definition.gain = 0.8f;
    definition.feedback = 0.9f;
    definition.delay = 1.0f;
    definition.delayOffsetRight = 0.003f;
    // The definition's gain and feedback scale those of the stage: this comb runs at 0.5 * 0.8 =
    // 0.4 and 0.8 * 0.9 = 0.72.
    definition.combs[0][0] = definition.combs[0][1] = {0.0297f, 0.5f, 0.8f, 0.0f, 0.0f};
    definition.combs[1][0] = definition.combs[1][1] = {0.0371f, 0.4f, 0.75f, 0.0f, 0.0f};
    definition.allpasses[0][0] = definition.allpasses[0][1] = {0.005f, 0.7f};
    Ref<ReverbEffect> effect = Make(definition);

    const int32_t rate = 44100;
    std::vector<ModelComb> combs[2];
    std::vector<ModelAllpass> allpasses[2];
    for (int32_t side = 0; side < 2; ++side) {
        const double offset = side * double(definition.delayOffsetRight);
        for (int32_t c = 0; c < ReverbDef::kCombCount; ++c) {
            const ReverbCombDef& comb = definition.combs[c][side];
            // Computed in float and truncated, since rounding differently near a whole number
            // could shift the model by a sample. On the left 0.0297 s gives 1309.77, so 1309 and a
            // ring of 1314; on the right the offset makes it 0.0327 s, so 1442 and 1447.
            const int32_t delay = int32_t(float(comb.delay * definition.delay + float(offset)) * float(rate));
            combs[side].emplace_back(delay + 5, double(comb.gain) * definition.gain,
                                     double(comb.feedback) * definition.feedback);
        }
        for (int32_t a = 0; a < ReverbDef::kAllpassCount; ++a) {
            const ReverbAllpassDef& allpass = definition.allpasses[a][side];
            const int32_t delay = int32_t(float(definition.delay * allpass.delay + float(offset)) * float(rate));
            allpasses[side].emplace_back(delay + 5, double(allpass.gain) * definition.gain);
        }
    }

    std::vector<float> block = Noise(rate, 11);
    const std::vector<float> input = block;
    // One second in 100 blocks of 441 frames, so the rings and their positions have to carry over
    // from one Process call to the next.
    for (int32_t first = 0; first < rate; first += 441)
        effect->Process(block.data() + 2 * first, 441);
    double worst = 0.0;
    for (int32_t f = 0; f < rate; ++f) {
        for (int32_t side = 0; side < 2; ++side) {
            const double x = input[size_t(2 * f + side)];
            double wet = 0.0;
            // The combs run in parallel on the dry sample and their outputs are summed.
            for (ModelComb& comb : combs[side])
                wet += comb.Step(x);
            // The all-passes run in series, each on the output of the one before.
            for (ModelAllpass& allpass : allpasses[side])
                wet = allpass.Step(wet);
            worst = std::max(worst, std::fabs(double(block[size_t(2 * f + side)]) - (x + wet)));
        }
    }
    // The tolerance covers the gap between the effect's float samples and the double model.
    EXPECT_LT(worst, 1e-4);
}

TEST_F(ReverbEffectTest, AOneFrameImpulseMixesByTheGain)
{
    TestFolder folder;
    // Three stereo frames of which only the middle one sounds.
    const String impulse = WriteFloatWav(folder, "one.wav", {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f});
    ReverbDef definition;
    definition.convolveFile = String("missing.wav");      // not found: the dry signal
    Ref<ReverbEffect> effect = Make(definition);
    // A file that cannot be found still leaves convolution on with a single tap, so LoadImpulse
    // can be called directly afterwards.
    ASSERT_TRUE(effect->convolution);
    ASSERT_EQ(effect->firLeft.GetLength(), 1);
    ASSERT_TRUE(effect->LoadImpulse(impulse, 0.5f));
    EXPECT_EQ(effect->firLeft.GetLength(), 1);      // silence trimmed on both ends
    for (float gain : {0.0f, 0.25f, 1.0f}) {
        effect->SetGain(gain, 0.0f);
        const std::vector<float> input = Noise(500, 3);
        std::vector<float> block = input;
        effect->Process(block.data(), 500);
        // The dry part fades out as the wet part fades in: at gain 0.25 a sample is scaled by 0.75
        // + 0.5 * 0.25 = 0.875.
        for (size_t i = 0; i < block.size(); ++i)
            ASSERT_NEAR(block[i], input[i] * (1.0f - gain) + input[i] * 0.5f * gain, 1e-6) << gain << " " << i;
    }
}

TEST_F(ReverbEffectTest, ASilentImpulseFailsAndALongOneIsCut)
{
    TestFolder folder;
    ReverbDef definition;
    definition.convolveFile = String("missing.wav");
    Ref<ReverbEffect> effect = Make(definition, 8000);
    EXPECT_FALSE(effect->LoadImpulse(WriteFloatWav(folder, "silent.wav", std::vector<float>(400, 0.0f), 8000), 1.0f));
    ASSERT_EQ(effect->firLeft.GetLength(), 1);      // the identity taps stay
    EXPECT_EQ(effect->firLeft.GetTaps()[0], 1.0f);

    // 82000 stereo frames at 8000 Hz last 10.25 s, 2000 frames more than are kept.
    const String longPath = WriteFloatWav(folder, "long.wav", std::vector<float>(2 * 82000, 0.25f), 8000);
    ClearJournal();
    ASSERT_TRUE(effect->LoadImpulse(longPath, 1.0f));
    EXPECT_EQ(effect->firLeft.GetLength(), 80000);
    EXPECT_EQ(CountJournal(std::string("log: impulse `") + longPath.CStr() + "' cut to 80000 frames"), 1);
}

TEST_F(ReverbEffectTest, AnImpulseHoldingNoNumberFails)
{
    TestFolder folder;
    ReverbDef definition;
    definition.convolveFile = String("missing.wav");
    Ref<ReverbEffect> effect = Make(definition);
    const float kinds[] = {NAN, INFINITY, -INFINITY};
    for (float kind : kinds) {
        SCOPED_TRACE(kind);
        // The bad value sits in the left channel of the middle frame, between sounding frames, so
        // trimming silence at the ends cannot remove it.
        const String path = WriteFloatWav(folder, "broken.wav", {0.5f, 0.5f, kind, 0.25f, 0.125f, 0.125f});
        ClearJournal();
        EXPECT_FALSE(effect->LoadImpulse(path, 1.0f));
        EXPECT_EQ(CountJournal(std::string("log: impulse `") + path.CStr() + "' holds samples that are not numbers"), 1);
        ASSERT_EQ(effect->firLeft.GetLength(), 1);  // the identity taps stay
        EXPECT_EQ(effect->firLeft.GetTaps()[0], 1.0f);
        // The right channel held good samples, yet it keeps its identity tap too: the file is
        // refused as a whole.
        EXPECT_EQ(effect->firRight.GetTaps()[0], 1.0f);
    }
}

}  // namespace
