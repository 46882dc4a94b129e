// SoftwareMixer against the mixer model of audio/tests/MixerModel.h, and the
// crossfade and block-size properties that follow from its definition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "audio/mixer/MixTables.h"
#include "audio/mixer/SoftwareMixer.h"
#include "audio/tests/MixTestSupport.h"
#include "audio/tests/MixerModel.h"

struct SoftwareMixerModel : testing::Test {
    // GoogleTest calls this once before the first test of the suite, so the tables exist before
    // any mixer here runs.
    static void SetUpTestSuite() { Audio::BuildTables(); }
};

namespace {

// Values of an oscillating waveform with some noise, so every interpolation matters.
std::vector<int16_t> Waveform16(int32_t frames, int32_t period, uint32_t seed)
{
    // A sawtooth climbing from -25000 towards 25000 in each period, plus noise of -1000 to 1000,
    // so the sum stays within 26000 either way and fits 16 bits. With period 100, frame 50 is 50 *
    // 50000 / 100 - 25000 = 0 before the noise. Equal seeds give equal waveforms.
    std::mt19937 random(seed);
    std::vector<int16_t> out;
    for (int32_t i = 0; i < frames; ++i)
        out.push_back(int16_t((i % period) * 50000 / period - 25000 + int32_t(random() % 2001) - 1000));
    return out;
}

// Keeps the high byte of the 16-bit waveform, so values lie between -102 and 101.
std::vector<int8_t> Waveform8(int32_t frames, int32_t period, uint32_t seed)
{
    std::vector<int8_t> out;
    for (int16_t v : Waveform16(frames, period, seed))
        out.push_back(int8_t(v >> 8));
    return out;
}

// Fixed-point values that the float setters give exactly.
constexpr uint32_t VolumeOf(int32_t n256) { return uint32_t(n256) << 16; }       // n / 256 x 2^24
// Full scale is 0xFF0000 here, not 2^24 as for volume, so the middle value 128 gives 0x7F8000.
constexpr uint32_t PanOf(int32_t n256) { return uint32_t(n256) * 0xFF00; }       // n / 256 x 0xFF0000
// 64 stands for pitch 1: 32 gives 32768, which is half speed, and 96 gives 98304, which is 1.5.
constexpr uint32_t PitchOf(int32_t n64) { return uint32_t(n64) << 10; }          // n / 64 x 65536

// One voice driven the same way in the mixer and in the model.
struct Voice {
    MixSource* source;
    // Points into the model's vector of sources, which must not be resized while voices exist.
    MixModel::Source* model;
};

// Sends each command to the mixer and to the model with the same integer value, so that MixBoth
// compares two renderings of one history. A change made to only one side, through Source or the
// public members, breaks the match until it is undone; VoiceLimitKeepsTheLoudest does this on
// purpose with impulse responses.
class TwinMixers {
public:
    explicit TwinMixers(int32_t voices)
    {
        // Sized before the loop takes addresses of its elements, since growing the vector later
        // could move them.
        model.sources.resize(size_t(voices));
        for (int32_t i = 0; i < voices; ++i)
            voices_.push_back({mixer.CreateSource(), &model.sources[size_t(i)]});
    }
    // The body runs before the members are destroyed, so the sources are freed while their mixer
    // still exists.
    ~TwinMixers()
    {
        for (Voice& voice : voices_)
            MixSource::Free(voice.source);
    }
    // A copy would free each source a second time and point into the other object's model.
    TwinMixers(const TwinMixers&) = delete;
    TwinMixers& operator=(const TwinMixers&) = delete;

    void SetSample(int32_t v, AudioSample* sample)
    {
        voices_[size_t(v)].source->SetSample(sample);
        model.SetSample(*voices_[size_t(v)].model, sample);
    }
    void SetVolume(int32_t v, int32_t n256)
    {
        voices_[size_t(v)].source->SetVolume(float(n256) / 256.0f);
        model.SetVolume(*voices_[size_t(v)].model, VolumeOf(n256));
    }
    void SetPan(int32_t v, int32_t n256)
    {
        voices_[size_t(v)].source->SetPan(float(n256) / 256.0f);
        model.SetPan(*voices_[size_t(v)].model, PanOf(n256));
    }
    void SetPitch(int32_t v, int32_t n64)
    {
        voices_[size_t(v)].source->SetPitch(float(n64) / 64.0f);
        model.SetPitch(*voices_[size_t(v)].model, PitchOf(n64));
    }
    void Play(int32_t v, bool restart)
    {
        voices_[size_t(v)].source->Play(restart);
        model.Play(*voices_[size_t(v)].model, restart);
    }
    void Stop(int32_t v)
    {
        voices_[size_t(v)].source->Stop();
        model.Stop(*voices_[size_t(v)].model);
    }
    // Both mix a block; false when their outputs differ.
    bool MixBoth(int32_t frames, std::vector<int32_t>* got = nullptr)
    {
        // Two values per frame, left then right. The mixer's output goes to got even when the two
        // differ.
        std::vector<int32_t> a(size_t(2 * frames), 0), b(size_t(2 * frames), 0);
        mixer.Mix(a.data(), frames);
        model.Mix(b.data(), frames);
        if (got)
            *got = a;
        return a == b;
    }
    MixSource& Source(int32_t v) { return *voices_[size_t(v)].source; }

    SoftwareMixer mixer;
    MixModel::Mixer model;

private:
    std::vector<Voice> voices_;
};

}  // namespace

TEST_F(SoftwareMixerModel, FourVoicesWithChangesBetweenBlocks)
{
    const Ref<AudioSample> oneShot8 = MixTest::Sample8(Waveform8(9000, 37, 1));
    const Ref<AudioSample> loop16 = MixTest::Sample16(Waveform16(3000, 101, 2), 22050, 1, 500, 2900);
    const Ref<AudioSample> pingPong8 = MixTest::Sample8(Waveform8(4000, 57, 3), 32000, 2, 1000, 3000);
    const Ref<AudioSample> oneShot16 = MixTest::Sample16(Waveform16(20000, 211, 4), 48000);
    // Both sizes divide 44100 evenly, as 100 blocks of 441 or 441 blocks of 100, so the same
    // second is mixed with two different sets of block edges.
    for (const int32_t block : {441, 100}) {
        TwinMixers twins(4);
        const AudioSample* samples[] = {oneShot8.Get(), loop16.Get(), pingPong8.Get(), oneShot16.Get()};
        for (int32_t v = 0; v < 4; ++v) {
            twins.SetSample(v, const_cast<AudioSample*>(samples[v]));
            twins.SetVolume(v, 60 + 40 * v);
            twins.SetPan(v, 30 + 60 * v);
            twins.Play(v, true);
        }
        // Seeded with the block size, so each size has its own sequence of changes, repeated in
        // every run.
        std::mt19937 random{uint32_t(block)};
        int32_t blocks = 0;
        int64_t sounding = 0;
        std::vector<int32_t> out;
        for (int32_t done = 0; done < 44100; done += block, ++blocks) {
            const int32_t v = int32_t(random() % 4);
            // Five of the eight outcomes can send a command and three leave the voices alone, so
            // blocks with and without changes are mixed in between each other.
            switch (random() % 8) {
            case 0: twins.SetVolume(v, int32_t(random() % 257)); break;
            case 1: twins.SetPan(v, int32_t(random() % 257)); break;
            case 2: twins.SetPitch(v, 32 + int32_t(random() % 97)); break;                // 0.5 .. 2
            case 3: twins.Play(v, random() % 2 == 0); break;
            // The second draw makes a stop happen about once in 32 blocks; more stops would leave
            // little sound to compare.
            case 4: if (random() % 4 == 0) twins.Stop(v); break;
            default: break;
            }
            // Compared after each block, so the message names the first block that differs, before
            // later ones inherit the difference.
            ASSERT_TRUE(twins.MixBoth(std::min(block, 44100 - done), &out)) << "block size " << block << ", block " << blocks;
            sounding += std::count_if(out.begin(), out.end(), [](int32_t v) { return v != 0; });
        }
        // Two silent outputs would also be equal. Of the 88200 values, more than half must be
        // non-zero.
        EXPECT_GT(sounding, 44100) << block;
    }
}

TEST_F(SoftwareMixerModel, OutputDoesNotDependOnTheBlockSize)
{
    const Ref<AudioSample> loop16 = MixTest::Sample16(Waveform16(3000, 101, 5), 44100, 1, 100, 3000);
    const Ref<AudioSample> oneShot16 = MixTest::Sample16(Waveform16(1500, 71, 6), 32000);
    std::mt19937 random(11);
    // 24 taps per ear, each between -0.25 and 0.25.
    std::vector<float> left(24), right(24);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = float(int32_t(random() % 2001) - 1000) / 4000.0f, right[i] = float(int32_t(random() % 2001) - 1000) / 4000.0f;
    for (const bool hrtf : {false, true}) {
        // Each call starts with a new mixer and new sources, so the block sizes are the only
        // difference between two renderings.
        const auto render = [&](std::initializer_list<int32_t> blocks) {
            SoftwareMixer mixer;
            MixSource* a = mixer.CreateSource();
            MixSource* b = mixer.CreateSource();
            a->SetSample(loop16.Get());
            a->SetVolume(0.75f);
            a->SetPan(0.25f);
            // This pitch does not step by whole frames, so the fractional position must survive
            // the edge between two blocks.
            a->SetPitch(1.3f);
            a->Play(true);
            b->SetSample(oneShot16.Get());
            b->SetVolume(0.5f);
            b->Play(true);
            if (hrtf)
                b->SetHrir(left.data(), right.data(), int32_t(left.size()));
            std::vector<int32_t> out;
            for (int32_t frames : blocks) {
                std::vector<int32_t> piece(size_t(2 * frames), 0);
                mixer.Mix(piece.data(), frames);
                out.insert(out.end(), piece.begin(), piece.end());
            }
            MixSource::Free(a);
            MixSource::Free(b);
            return out;
        };
        const std::vector<int32_t> whole = render({2048});
        const std::vector<int32_t> halves = render({1024, 1024});
        ASSERT_EQ(whole.size(), halves.size());
        EXPECT_EQ(whole, halves) << (hrtf ? "with" : "without") << " an HRTF voice";
        // Guards against two silent renderings passing as equal: 2048 frames give 4096 values.
        EXPECT_GT(std::count_if(whole.begin(), whole.end(), [](int32_t v) { return v != 0; }), 3000);
    }
}

// Pan 0 to 1 between blocks: the first L frames fade from the look-ahead
// (left only) to the new rendering (mostly right) with weights falling from
// 256 by (65536 / L) >> 8 per frame.
TEST_F(SoftwareMixerModel, PanJumpIsCrossfaded)
{
    constexpr int16_t kValue = 16000;
    // Equal values looped over the whole sample interpolate to 16000 at every position, so any
    // change in the output comes from the gains alone.
    const Ref<AudioSample> constant = MixTest::Sample16(std::vector<int16_t>(1000, kValue), 44100, 1, 0, 1000);
    SoftwareMixer mixer;
    mixer.SetSampleRate(44100);
    const int32_t length = mixer.GetCrossfadeLength();
    ASSERT_EQ(length, 216);
    MixSource* source = mixer.CreateSource();
    source->SetSample(constant.Get());
    source->SetVolume(1.0f);
    source->SetPan(0.0f);
    source->Play(true);
    std::vector<int32_t> first(2 * 1024, 0), second(2 * 1024, 0);
    mixer.Mix(first.data(), 1024);
    // Frame 1000 lies well past the 216 frames of crossfade, so it shows the settled gains of pan
    // 0.
    EXPECT_EQ(first[2 * 1000], kValue);
    EXPECT_EQ(first[2 * 1000 + 1], 0);
    source->SetPan(1.0f);
    mixer.Mix(second.data(), 1024);

    // Pan 1 is 0xFF0000: the left keeps gain-curve entry 15.
    const auto valueAt = [](uint32_t gain) { return (int32_t(kValue) * int32_t(((gain >> 8) & 0xFFFF) + 1)) >> 16; };
    // 0xFF0000 >> 12 is 4080, the entry used for the right, and 4095 - 4080 = 15 is its mirror for
    // the left.
    const int32_t newLeft = valueAt(MixGainCurveEntry(15));
    const int32_t newRight = valueAt(MixGainCurveEntry(4080));
    const int32_t oldLeft = kValue, oldRight = 0;
    EXPECT_GT(newLeft, 0);
    const int32_t step = 65536 / length;
    for (int32_t i = 0; i < 1024; ++i) {
        // With L = 216 the step is 303. Frame 0 has weight 256 and is wholly the old value, frame
        // 100 has 256 - (30300 >> 8) = 138, and frame 215 still has 2. From frame 216 on the
        // weight is 0 and the new value stands alone.
        const int32_t weight = i < length ? 256 - ((i * step) >> 8) : 0;
        const int32_t left = newLeft + ((weight * (oldLeft - newLeft)) >> 8);
        const int32_t right = newRight + ((weight * (oldRight - newRight)) >> 8);
        ASSERT_EQ(second[2 * size_t(i)], left) << i;
        ASSERT_EQ(second[2 * size_t(i) + 1], right) << i;
    }
    EXPECT_EQ(source->GetPan(), 0xFF0000u);
    MixSource::Free(source);
}

// Thirty-three voices: the quietest is advanced silently and loses its
// impulse responses; raised above the others it returns at its position.
TEST_F(SoftwareMixerModel, VoiceLimitKeepsTheLoudest)
{
    const Ref<AudioSample> loop = MixTest::Sample16(Waveform16(5000, 89, 7), 44100, 1, 0, 5000);
    TwinMixers twins(33);
    // One voice more than the 32 slots of a new mixer. Volumes fall from 200 to 40, so the ranking
    // has no ties and the voice left out is certain.
    for (int32_t v = 0; v < 33; ++v) {
        twins.SetSample(v, loop.Get());
        twins.SetVolume(v, 200 - 5 * v);                              // voice 32 is the quietest
        twins.SetPan(v, 10 + 7 * v);
        twins.SetPitch(v, 40 + v);
        twins.Play(v, true);
    }
    const std::vector<float> taps = {0.0f, 0.5f, 0.25f, 0.125f};
    twins.Source(32).SetHrir(taps.data(), taps.data(), 4);
    twins.Source(0).SetHrir(taps.data(), taps.data(), 4);
    std::vector<int32_t> out;
    ASSERT_FALSE(twins.MixBoth(300));                                // voice 0 is filtered: the model does not
    // Takes effect at the next block, which is why the length read below is still 4.
    twins.Source(0).SetHrir(nullptr, nullptr, 0);
    EXPECT_EQ(twins.Source(32).GetHrirLength(), 0);
    EXPECT_EQ(twins.Source(0).GetHrirLength(), 4);
    // The filtered block used pan 0 and full gain; the voice keeps its own pan.
    EXPECT_EQ(twins.Source(0).GetVoiceState().pan, PanOf(10));
    // The filtered block left the mixer and the model with different look-ahead. Crossfading it
    // into the next block would make them differ although their voices agree, so both start again
    // from silence at the same length.
    twins.model.tail.assign(twins.model.tail.size(), 0);
    twins.mixer.SetCrossfadeLength(twins.model.crossfade);          // both tails zeroed
    for (int32_t block = 0; block < 5; ++block)
        ASSERT_TRUE(twins.MixBoth(300)) << block;
    const int32_t skippedTo = twins.Source(32).GetVoiceState().position;
    // Six blocks of 300 frames at pitch 72 / 64 come to 1800 * 72 / 64 = 2025, the same as for a
    // voice that was heard.
    EXPECT_EQ(skippedTo, int32_t(((int64_t(6) * 300 * (40 + 32) / 64) % 5000)));
    // 250 is above voice 0's 200, so voice 32 gets a slot and voice 31, now the quietest at 45,
    // loses its own.
    twins.SetVolume(32, 250);
    for (int32_t block = 0; block < 5; ++block)
        ASSERT_TRUE(twins.MixBoth(300)) << block;
    // The count includes the voice that has no slot.
    EXPECT_EQ(twins.mixer.GetStats().activeSources, 33);
}
