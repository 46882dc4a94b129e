/*
 * Drives SoftwareMixer block by block and checks both the samples it writes and the state its
 * sources report. Setters on a source queue commands that the next Mix applies, so the tests set,
 * mix a block and then read. Settings of the mixer itself, such as master volume, voice limit and
 * crossfade length, can be read back at once. Output is checked against a known ramp, a second
 * mixer or plain silence, and each test frees its sources before its mixers go.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/mixer/MixTables.h"
#include "audio/mixer/MixerLocks.h"
#include "audio/mixer/SoftwareMixer.h"
#include "audio/tests/MixTestSupport.h"

struct SoftwareMixerTest : testing::Test {
    static void SetUpTestSuite() { Audio::BuildTables(); }

    // A source playing sample at volume and pan, applied at the next block.
    MixSource* Playing(SoftwareMixer& mixer, AudioSample* sample, float volume = 1.0f, float pan = 0.0f)
    {
        // The fixture keeps no list of sources, so the caller must pass the result to
        // MixSource::Free.
        MixSource* source = mixer.CreateSource();
        EXPECT_NE(source, nullptr);
        source->SetSample(sample);
        source->SetVolume(volume);
        source->SetPan(pan);
        source->Play(true);
        return source;
    }
    // Mixes frames into a zeroed buffer, which also applies the commands queued so far. Frame i
    // has its left value at 2 * i and its right value at 2 * i + 1.
    std::vector<int32_t> Block(SoftwareMixer& mixer, int32_t frames)
    {
        std::vector<int32_t> out(size_t(2 * frames), 0);
        mixer.Mix(out.data(), frames);
        return out;
    }
    // A long looping ramp: every position gives a different value.
    Ref<AudioSample> longLoop = MixTest::Sample16(Ramp(100000), 44100, 1, 0, 100000);

    // Climbs from -10000 to 9999 and starts again every 20000 frames, so a value identifies the
    // position within one such stretch.
    static std::vector<int16_t> Ramp(int32_t frames)
    {
        std::vector<int16_t> out;
        for (int32_t i = 0; i < frames; ++i)
            out.push_back(int16_t(i % 20000 - 10000));
        return out;
    }
};

TEST_F(SoftwareMixerTest, CrossfadeLengthFollowsBlocksAndSetters)
{
    SoftwareMixer mixer;
    struct Step {
        const char* name;
        int32_t block;                                               // 0: a setter instead
        // -1 leaves the setting alone. A block takes precedence over a rate, and a rate over a
        // length.
        int32_t setLength, setRate;
        int32_t expected;
    };
    // The rows share one mixer, so each starts from the length the row before it left. A block of
    // 100 frames cuts the length to 50 and a 1-frame block cuts it to 0. Longer blocks do not
    // raise it again; only the setters do.
    const Step steps[] = {
        {"start", 0, -1, -1, 551},
        {"a 100-frame block halves it", 100, -1, -1, 50},
        {"longer blocks keep it", 4096, -1, -1, 50},
        {"SetCrossfadeLength", 0, 300, -1, 300},
        {"negative length", 0, -5, -1, 0},
        {"SetSampleRate 44100", 0, -1, 44100, 216},
        {"SetSampleRate 48000", 0, -1, 48000, 235},
        {"a 1-frame block", 1, -1, -1, 0},
        {"and stays 0", 2048, -1, -1, 0},
    };
    for (const Step& s : steps) {
        if (s.block > 0)
            Block(mixer, s.block);
        else if (s.setRate > 0)
            EXPECT_TRUE(mixer.SetSampleRate(s.setRate));
        else if (s.setLength != -1)
            mixer.SetCrossfadeLength(s.setLength);
        EXPECT_EQ(mixer.GetCrossfadeLength(), s.expected) << s.name;
    }
    // A rate of 0 is refused, and the return value is the sign of it.
    EXPECT_FALSE(mixer.SetSampleRate(0));
}

// With L = 0 nothing is crossfaded: 1-frame blocks give exactly the voice.
TEST_F(SoftwareMixerTest, OneFrameBlocksAreNotCrossfaded)
{
    SoftwareMixer mixer;
    MixSource* source = Playing(mixer, longLoop.Get());
    const std::vector<int16_t> values = Ramp(20);
    for (int32_t i = 0; i < 20; ++i) {
        const std::vector<int32_t> out = Block(mixer, 1);
        ASSERT_EQ(out[0], values[size_t(i)]) << i;
        // The right side is not simply 0: the first 20 ramp values are negative, and shifting a
        // negative value right by 16 gives -1.
        ASSERT_EQ(out[1], values[size_t(i)] >> 16) << i;            // pan 0: right gain 1 / 65536
    }
    MixSource::Free(source);
}

TEST_F(SoftwareMixerTest, PlayFromStartRestartsAPlayingSource)
{
    SoftwareMixer mixer;
    MixSource* source = Playing(mixer, longLoop.Get());
    Block(mixer, 1000);
    EXPECT_EQ(source->GetVoiceState().position, 1000);
    // Play(false) on a source that is playing carries on, so the position goes from 1000 to 2000.
    source->Play(false);
    Block(mixer, 1000);
    EXPECT_EQ(source->GetVoiceState().position, 2000);
    // Play(true) goes back to the start before the block is mixed, so the position ends at 1000
    // instead of 3000.
    source->Play(true);
    Block(mixer, 1000);
    EXPECT_EQ(source->GetVoiceState().position, 1000);
    MixSource::Free(source);
}

TEST_F(SoftwareMixerTest, SilencedSourceKeepsTime)
{
    SoftwareMixer mixer;
    MixSource* source = Playing(mixer, longLoop.Get(), 0.5f);
    Block(mixer, 441);
    EXPECT_TRUE(source->IsPlaying());
    source->SetVolume(0.0f);
    std::vector<int32_t> silent;
    for (int32_t i = 0; i < 100; ++i) {
        silent = Block(mixer, 441);
        // The first block after the volume drops may still carry the fade from the old volume, so
        // silence is required only from the second on.
        if (i > 0) {
            ASSERT_EQ(std::count(silent.begin(), silent.end(), 0), int64_t(silent.size())) << i;
        }
    }
    // A silent source is active but does not count as playing, neither here nor in activeSources.
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_TRUE(source->IsActive());
    EXPECT_EQ(mixer.GetStats().activeSources, 0);
    // The 100 silent blocks of 441 frames moved the position by 44100, as if the source had been
    // heard.
    EXPECT_EQ(source->GetVoiceState().position, 441 + 44100);
    source->SetVolume(0.5f);
    Block(mixer, 441);
    EXPECT_TRUE(source->IsPlaying());
    EXPECT_EQ(source->GetVoiceState().position, 2 * 441 + 44100);
    MixSource::Free(source);
}

// Commands queued for a source that is destroyed before the block are
// dropped; the other source's commands still apply.
TEST_F(SoftwareMixerTest, DestroyedSourceDropsItsCommands)
{
    // The count before any source exists is the baseline for the differences below.
    const int32_t references = RefCounted::StrongCount(longLoop.Get());
    SoftwareMixer reference, mixer;
    MixSource* kept = Playing(reference, longLoop.Get(), 0.5f, 0.25f);
    MixSource* doomed = Playing(mixer, longLoop.Get(), 0.75f, 1.0f);
    MixSource* survivor = Playing(mixer, longLoop.Get(), 0.5f, 0.25f);
    doomed->SetPitch(2.0f);
    // Each queued SetSample already holds a reference before any block is mixed: one for each of
    // the three sources.
    EXPECT_EQ(RefCounted::StrongCount(longLoop.Get()), references + 3);
    MixSource::Free(doomed);
    // The reference mixer holds only a twin of the survivor, so equal output shows that the freed
    // source added nothing.
    EXPECT_EQ(Block(mixer, 800), Block(reference, 800));
    EXPECT_EQ(RefCounted::StrongCount(longLoop.Get()), references + 2);
    EXPECT_EQ(mixer.GetStats().sources, 1);
    EXPECT_TRUE(survivor->IsPlaying());
    MixSource::Free(kept);
    MixSource::Free(survivor);
    EXPECT_EQ(RefCounted::StrongCount(longLoop.Get()), references);
}

TEST_F(SoftwareMixerTest, PanCentresDifferByUnit)
{
    SoftwareMixer mixer;
    MixSource* source = mixer.CreateSource();
    // A new source starts at 0x800000, while SetPan(0.5f) gives half of 0xFF0000, which is
    // 0x7F8000. The default centre therefore cannot be restored by setting 0.5.
    EXPECT_EQ(source->GetVoiceState().pan, 0x800000u);
    EXPECT_EQ(source->GetPan(), 0x800000u);
    source->SetSample(longLoop.Get());
    source->SetVolume(1.0f);
    source->Play(true);
    Block(mixer, 10);
    EXPECT_EQ(source->GetVoiceState().pan, 0x800000u);
    source->SetPan(0.5f);
    Block(mixer, 10);
    EXPECT_EQ(source->GetVoiceState().pan, 0x7F8000u);
    EXPECT_EQ(source->GetPan(), 0x7F8000u);
    MixSource::Free(source);
}

TEST_F(SoftwareMixerTest, MasterVolumeScalesEveryVoice)
{
    SoftwareMixer full, half;
    half.SetMasterVolume(0.5f);
    EXPECT_EQ(half.GetMasterVolume(), 32768);
    MixSource* a = Playing(full, longLoop.Get(), 0.5f, 0.3f);
    MixSource* b = Playing(half, longLoop.Get(), 1.0f, 0.3f);
    // Volume 0.5 under full master equals volume 1 under half master, so the two blocks must match
    // value for value.
    EXPECT_EQ(Block(half, 1000), Block(full, 1000));
    // The master volume is applied while mixing and is not folded into the voice's own volume,
    // which stays at full scale.
    EXPECT_EQ(b->GetVoiceState().volume, 1u << 24);
    EXPECT_EQ(b->GetVolume(), 1u << 24);
    const struct {
        float set;
        int32_t expected;
    } cases[] = {{2.0f, 65536}, {-1.0f, 0}, {0.25f, 16384}, {1.0f / 3.0f, 21845}};
    // The setter clamps to the range 0 to 1 and scales by 65536: a third gives 21845.33, kept as
    // 21845.
    for (const auto& c : cases) {
        half.SetMasterVolume(c.set);
        EXPECT_EQ(half.GetMasterVolume(), c.expected) << c.set;
    }
    MixSource::Free(a);
    MixSource::Free(b);
}

TEST_F(SoftwareMixerTest, StatsAndVoiceSlots)
{
    SoftwareMixer mixer;
    MixSource* a = Playing(mixer, longLoop.Get());
    MixSource* b = Playing(mixer, longLoop.Get(), 0.0f);
    MixSource* c = mixer.CreateSource();
    Block(mixer, 10);
    MixerStats stats = mixer.GetStats();
    // Only the first source counts: the second plays at volume 0 and the third was never started.
    EXPECT_EQ(stats.activeSources, 1);
    EXPECT_EQ(stats.sources, 3);
    EXPECT_EQ(stats.voiceSlots, 32);
    // A limit of 0 still leaves one slot.
    mixer.SetMaxVoices(0);
    EXPECT_EQ(mixer.GetStats().voiceSlots, 1);
    mixer.SetMaxVoices(40);
    EXPECT_EQ(mixer.GetStats().voiceSlots, 40);
    // Detaching works once and reports false the second time. The source leaves the mixer's count
    // but still has to be freed below.
    EXPECT_TRUE(mixer.DetachSource(b));
    EXPECT_FALSE(mixer.DetachSource(b));
    EXPECT_EQ(mixer.GetStats().sources, 2);
    b->SetVolume(1.0f);                                              // a detached source queues nothing
    Block(mixer, 10);
    for (MixSource* source : {a, b, c})
        MixSource::Free(source);
    EXPECT_EQ(mixer.GetStats().sources, 0);
}

// An active source with a volume and no sample takes a slot and mixes nothing.
TEST_F(SoftwareMixerTest, SourceWithoutSampleTakesASlot)
{
    SoftwareMixer mixer;
    // With a single slot, the source without a sample wins it by volume, 1.0 against 0.5, and the
    // one that could be heard is left out.
    mixer.SetMaxVoices(1);
    MixSource* empty = mixer.CreateSource();
    empty->SetVolume(1.0f);
    empty->Play(true);
    MixSource* quieter = Playing(mixer, longLoop.Get(), 0.5f);
    for (int32_t i = 0; i < 3; ++i) {
        const std::vector<int32_t> out = Block(mixer, 500);
        EXPECT_EQ(std::count(out.begin(), out.end(), 0), int64_t(out.size()));
    }
    // Both count as active, the one in the slot and the one without.
    EXPECT_EQ(mixer.GetStats().activeSources, 2);
    EXPECT_TRUE(empty->IsActive());
    EXPECT_FALSE(empty->IsPlaying());
    EXPECT_EQ(quieter->GetVoiceState().position, 1500);              // advanced silently
    MixSource::Free(empty);
    MixSource::Free(quieter);
}

// Setters between Lock and Unlock apply in one block and are seen only after it.
TEST_F(SoftwareMixerTest, LockedSettersLandTogether)
{
    SoftwareMixer mixer;
    MixSource* source = mixer.CreateSource();
    source->Lock();
    source->SetSample(longLoop.Get(), true);
    source->SetVolume(0.5f, true);
    source->SetPan(0.75f, true);
    source->Play(true, true);
    source->Unlock();
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_FALSE(source->IsActive());
    Block(mixer, 64);
    const MixSourceReadBack state = source->ReadBack();
    EXPECT_TRUE(state.playing);
    EXPECT_TRUE(state.active);
    // Half of 2^24 is 2^23, and 0.75 * 0xFF0000 is 0xBF4000.
    EXPECT_EQ(state.volume, 1u << 23);
    EXPECT_EQ(state.pan, 0xBF4000u);
    source->Stop();
    // Stop is queued as well, so the source reports playing until the next block has been mixed.
    EXPECT_TRUE(source->IsPlaying());
    Block(mixer, 64);
    EXPECT_FALSE(source->IsPlaying());
    EXPECT_EQ(MixLockOrderFaults(), 0);
    MixSource::Free(source);
}

TEST_F(SoftwareMixerTest, OneShotEndsInItsBlock)
{
    const Ref<AudioSample> shot = MixTest::Sample16(std::vector<int16_t>(300, 1000));
    SoftwareMixer mixer;
    MixSource* source = Playing(mixer, shot.Get());
    Block(mixer, 200);
    EXPECT_TRUE(source->IsPlaying());
    // Only 100 of the 300 frames are left, so the sample runs out in the middle of this block.
    Block(mixer, 200);
    EXPECT_FALSE(source->IsActive());
    EXPECT_EQ(mixer.GetStats().activeSources, 0);
    // The position stops at the sample's length and does not run on to 400.
    EXPECT_EQ(source->GetVoiceState().position, 300);
    source->Play(false);                                             // at its end: nothing more to play
    const std::vector<int32_t> out = Block(mixer, 600);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), int64_t(out.size()));
    MixSource::Free(source);
}

// Left taps (0, ..., 0, 1), right taps 0: the voice at full gain on the left,
// one frame late.
TEST_F(SoftwareMixerTest, HrtfVoiceIsFilteredAtFullGain)
{
    std::vector<float> left(8, 0.0f), right(8, 0.0f);
    left.back() = 1.0f;
    SoftwareMixer plain, filtered;
    // Without a crossfade, block edges hold plain voice output and the two mixers can be compared
    // frame by frame.
    for (SoftwareMixer* mixer : {&plain, &filtered})
        mixer->SetCrossfadeLength(0);
    MixSource* a = Playing(plain, longLoop.Get(), 0.75f, 0.0f);
    // The pan of 0.9 differs from the plain voice's 0 on purpose: the outputs agree only if the
    // filtered voice ignores its pan.
    MixSource* b = Playing(filtered, longLoop.Get(), 0.75f, 0.9f);
    b->SetHrir(left.data(), right.data(), 8);
    for (int32_t block = 0; block < 3; ++block) {
        const std::vector<int32_t> expected = Block(plain, 700);
        const std::vector<int32_t> got = Block(filtered, 700);
        EXPECT_EQ(b->GetHrirLength(), 8);
        // Starts at 1 because each frame is compared with the one before it, and for frame 0 that
        // lies in the previous block.
        for (int32_t i = 1; i < 700; ++i) {
            // The filter works on floats, so a difference of 1 is allowed for rounding.
            ASSERT_LE(std::abs(got[2 * size_t(i)] - expected[2 * size_t(i - 1)]), 1) << block << " " << i;
            ASSERT_EQ(got[2 * size_t(i) + 1], 0) << i;
        }
    }
    // The + 0.5 rounds to nearest: 0.9f is slightly below 0.9, the product is about 15040511.6,
    // and the expected pan is 15040512.
    EXPECT_EQ(b->GetVoiceState().pan, uint32_t(double(0.9f) * 0xFF0000 + 0.5));   // its own pan, kept
    filtered.SetHrtfTable(nullptr);
    EXPECT_EQ(b->GetHrirLength(), 0);
    MixSource::Free(a);
    MixSource::Free(b);
}

TEST_F(SoftwareMixerTest, HrtfTableChangeStripsEverySource)
{
    const std::vector<float> taps = {0.5f, 0.25f, 0.0f};
    SoftwareMixer mixer;
    MixSource* active = Playing(mixer, longLoop.Get());
    MixSource* idle = mixer.CreateSource();
    for (MixSource* source : {active, idle})
        source->SetHrir(taps.data(), taps.data(), 3);
    // Two slots are enough for both sources, so the idle one loses its taps for not being mixed
    // and not for want of a slot.
    mixer.SetMaxVoices(2);
    Block(mixer, 100);
    EXPECT_EQ(active->GetHrirLength(), 3);
    EXPECT_EQ(idle->GetHrirLength(), 0);                             // not mixed: stripped
    idle->SetHrir(taps.data(), taps.data(), 3);
    mixer.Mix(nullptr, 0);                                           // applies the commands only
    EXPECT_EQ(idle->GetHrirLength(), 3);
    // Takes effect at once, with no block in between, and for the idle source as well.
    mixer.SetHrtfTable(nullptr);
    EXPECT_EQ(active->GetHrirLength(), 0);
    EXPECT_EQ(idle->GetHrirLength(), 0);
    MixSource::Free(active);
    MixSource::Free(idle);
}
