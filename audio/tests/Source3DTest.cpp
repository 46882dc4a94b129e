// 3D placement through the facade: each case's volume, pan and pitch as the
// mixer applied them, against a reference source given the expected values
// directly.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/tests/FacadeTestSupport.h"

using namespace FacadeTest;

// Runs two sources on the same sample: placed_ gets a 3D position, reference_ gets plain volume,
// pan and pitch. Both pass through the same mixer conversion, so results can be compared exactly
// and the cases can state plain floats.
class Source3DTest : public testing::Test {
protected:
    // Runs before the first fixture object is built, and therefore before any audio_ member
    // exists.
    static void SetUpTestSuite() { Audio::Init(); }
    static void TearDownTestSuite() { Audio::Shutdown(); }

    void SetUp() override
    {
        sample_ = audio_.LoadSound(WriteWav(folder_, "hum.wav", Sine(44100, 200, 4000)));
        ASSERT_NE(sample_, nullptr);
        placed_ = Start();
        reference_ = Start();
    }
    void TearDown() override
    {
        for (MixSource* source : {placed_, reference_}) {
            // Detached first, so the facade does not keep a source that is about to be freed.
            audio_.DetachSource(source);
            MixSource::Free(source);
        }
    }
    MixSource* Start()
    {
        MixSource* source = audio_.CreateSource();
        source->SetSample(sample_);
        source->Play(true);
        return source;
    }
    // The placed source against the reference given gain, pan and pitch.
    void ExpectApplied(float gain, float pan, float pitch, const char* what)
    {
        reference_->SetVolume(gain);
        reference_->SetPan(pan);
        reference_->SetPitch(pitch);
        // One mix comes after both sources have their settings, so that they are applied before
        // being read back.
        Mix(audio_, 32);
        EXPECT_EQ(placed_->GetVolume(), reference_->GetVolume()) << what;
        EXPECT_EQ(placed_->GetPan(), reference_->GetPan()) << what;
        // The pitch shows up as a whole step and a fraction; both must match.
        EXPECT_EQ(placed_->GetVoiceState().step, reference_->GetVoiceState().step) << what;
        EXPECT_EQ(placed_->GetVoiceState().stepFraction, reference_->GetVoiceState().stepFraction) << what;
    }
    void Place(Geom::Vec3 position, Geom::Vec3 velocity, float nearDistance, float farDistance, float rolloff,
               float doppler)
    {
        audio_.SetSource3D(placed_, position, velocity, nearDistance, farDistance, rolloff, 1.0f, 1.0f, doppler);
    }

    // Declared before audio_, so the folder outlives it.
    TestFolder folder_;
    HighLevelAudio audio_{1};
    AudioSample* sample_ = nullptr;
    MixSource* placed_ = nullptr;
    MixSource* reference_ = nullptr;
};

TEST_F(Source3DTest, PanFollowsTheListenersAxes)
{
    Place({0, 0, 0}, {0, 0, 0}, 1, 10, 1, 0);
    ExpectApplied(1, 0.5f, 1, "at the listener");
    // Half of the full pan range 0xFF0000.
    EXPECT_EQ(placed_->GetPan(), 0x7F8000u);
    Place({0, 3, 0}, {0, 0, 0}, 1, 10, 1, 0);
    // Gain falls linearly between near 1 and far 10: at distance 3 it is 1 - (3 - 1) / (10 - 1).
    ExpectApplied(1 - 2 / 9.0f, 0, 1, "left");
    Place({-3, 0, 0}, {0, 0, 0}, 1, 10, 1, 0);
    // Pan ignores front and back, so a source straight behind stays centred.
    ExpectApplied(1 - 2 / 9.0f, 0.5f, 1, "behind");
    // Turned a quarter left: the listener's left (row 1) is the world's -x.
    audio_.SetListener({0, 0, 0}, Geom::Mat3{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, {0, 0, 0});
    Place({0, -3, 0}, {0, 0, 0}, 1, 10, 1, 0);
    ExpectApplied(1 - 2 / 9.0f, 0.5f, 1, "ahead after the turn");
    // Along row 1, (-1, 0, 0), this offset measures -3, which is fully to the right.
    Place({3, 0, 0}, {0, 0, 0}, 1, 10, 1, 0);
    ExpectApplied(1 - 2 / 9.0f, 1, 1, "right after the turn");
}

TEST_F(Source3DTest, DistanceRollsOff)
{
    Place({5, 0, 0}, {0, 0, 0}, 0, 10, 2, 0);
    // Roll-off is an exponent: 1 - 5 / 10 leaves 0.5, and squared that is 0.25.
    ExpectApplied(0.25f, 0.5f, 1, "half way, roll-off 2");
    Place({20, 0, 0}, {0, 0, 0}, 0, 10, 1, 0);
    ExpectApplied(0, 0.5f, 1, "beyond far");
    // With near equal to far there is no range to divide by: gain is 1 up to and including
    // distance 10, and 0 beyond.
    Place({10, 0, 0}, {0, 0, 0}, 10, 10, 1, 0);
    ExpectApplied(1, 0.5f, 1, "far equal to near, at that distance");
    Place({2, 0, 0}, {0, 0, 0}, 10, 10, 1, 0);
    ExpectApplied(1, 0.5f, 1, "far equal to near, inside");
    Place({10.5f, 0, 0}, {0, 0, 0}, 10, 10, 1, 0);
    ExpectApplied(0, 0.5f, 1, "far equal to near, beyond");
}

TEST_F(Source3DTest, DopplerNeedsAFactorAndAMovingSource)
{
    audio_.SetListener({0, 0, 0}, Geom::Mat3::Identity, {-200, 0, 0});
    // Distance 5 lies inside the near distance of 100, so gain stays 1 and only pitch can vary.
    Place({5, 0, 0}, {0, 0, 0}, 100, 200, 1, 1);
    ExpectApplied(1, 0.5f, 1, "a still source");
    Place({5, 0, 0}, {-100, 0, 0}, 100, 200, 1, 0);
    ExpectApplied(1, 0.5f, 1, "factor 0");
    audio_.SetListener({0, 0, 0}, Geom::Mat3::Identity, {0, 0, 0});
    Place({5, 0, 0}, {-100, 0, 0}, 100, 200, 1, 1);
    // Moving along -x from (5, 0, 0) closes in on the listener: 343.3 / 243.3 raises the pitch to
    // about 1.41.
    ExpectApplied(1, 0.5f, 343.3f / (343.3f - 100.0f), "approaching at 100");
    Place({5, 0, 0}, {-1000, 0, 0}, 100, 200, 1, 1);
    // Capping the speed just under 343.3 keeps the divisor above 0; the quotient is still over
    // 300000, so the limit of 1024 decides.
    ExpectApplied(1, 0.5f, 1024, "approaching at 1000 counts as 343.29898, limited to 1024");
    Place({5, 0, 0}, {1000, 0, 0}, 100, 200, 1, 1);
    // The same cap holds for receding sources, which puts the pitch near 0.5.
    ExpectApplied(1, 0.5f, 343.3f / (343.3f + 343.29898f), "receding at 1000");
}
