// Playback devices: the host's start-up sequence with the WAV device, the
// base's callbacks, repeat count and rate factor (called in fixed blocks
// without a thread), restarts, and the null device's thread.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/playback/AlsaPlayback.h"
#include "audio/playback/PacedPlayback.h"
#include "audio/playback/WavFilePlayback.h"
#include "audio/tests/FacadeTestSupport.h"
#include "audio/tests/SoxFixtures.h"
#include "core/system/CVarTable.h"
#include "core/system/Core.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"
#include "core/threads/Thread.h"

using namespace FacadeTest;

namespace {

// The defaults describe a file that could not be opened: frames stays at -1, which even an empty
// WAV file would not report, so a failed read cannot match an expected count.
struct WavFacts {
    int samplerate = 0;
    int channels = 0;
    int format = 0;
    long long frames = -1;
    std::vector<int16_t> samples;
};

WavFacts ReadWithSndfile(const std::string& path)
{
    WavFacts facts;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return facts;
    // The assignment leaves samples empty. The buffer is then sized in samples (frames x
    // channels), while sf_readf_short counts in frames, so a stereo file of 88200 frames needs
    // 176400 elements.
    facts = {info.samplerate, info.channels, info.format, info.frames, {}};
    facts.samples.resize(size_t(info.frames * info.channels));
    sf_readf_short(file, facts.samples.data(), info.frames);
    sf_close(file);
    return facts;
}

// Fills each request with a 1 kHz tone at 44100 Hz whose phase runs on
// across requests, and counts the frames asked for.
struct ToneSource {
    // Kept across requests so that the tone has no jump where two blocks meet; a phase starting
    // again at 0 would add or shift zero crossings and spoil the measured frequency.
    int64_t phase = 0;
    std::vector<int32_t> requests;

    void Fill(int16_t* buffer, int32_t frames, const PlaybackInfo* info)
    {
        requests.push_back(frames);
        for (int32_t i = 0; i < frames; ++i, ++phase)
            for (int32_t c = 0; c < info->channels; ++c)
                buffer[i * info->channels + c] =
                    int16_t(std::lround(10000.0 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(phase) / 44100.0)));
    }
};

// Frequency of a tone by its rising zero crossings over frames at rate.
double MeasuredHertz(const std::vector<int16_t>& samples, int32_t channels, int32_t rate)
{
    // Looks at the first channel only and counts whole periods: n crossings enclose n - 1 periods
    // between the first and the last. Being a frame off at either end hardly matters over a second
    // of audio, about 0.01 Hz for a 500 Hz tone. Fewer than two crossings give 0, which also
    // avoids dividing by zero.
    int32_t crossings = 0;
    int32_t first = -1;
    int32_t last = -1;
    for (size_t i = size_t(channels); i < samples.size(); i += size_t(channels)) {
        if (samples[i - size_t(channels)] < 0 && samples[i] >= 0) {
            const int32_t frame = int32_t(i / size_t(channels));
            first = first < 0 ? frame : first;
            last = frame;
            ++crossings;
        }
    }
    return crossings > 1 ? double(crossings - 1) * rate / double(last - first) : 0.0;
}

}  // namespace

// Walks through a host's whole life in order: core, log callback, audio, device, mixing, shutdown.
// The recorder is hooked in between Core::Init and Audio::Init so that it sees the start-up line,
// and the doubled Init and Shutdown calls must each log once.
TEST(AudioHostSequence, StartsWritesAWavFileAndReleasesTheDevice)
{
    Core::Init(nullptr);
    LogLineRecorder recorder;
    LogCallback callback = LogCallback::FromMethod(&recorder, &LogLineRecorder::Record);
    ASSERT_TRUE(Log::Get()->AddCallback(callback));
    Audio::Init();
    Audio::Init();
    EXPECT_EQ(recorder.Count("Audio initialized"), 1);

    TestFolder folder;
    const std::string path = folder / "out.wav";
    {
        Ref<HighLevelAudio> audio(new HighLevelAudio(8));
        EXPECT_EQ(audio->GetRingSize(), 8);
        EXPECT_EQ(CVars::s_no_wasapi.value, 0);
        // The variable is global and selects the WAV writer while the factory runs. It is put back
        // right after, so that a device created later in the process is not sent to this file.
        CVars::s_output_wav.value = String(path.c_str());
        CreatePlaybackDevice(Audio::CurrentPlaybackDevice());
        CVars::s_output_wav.value = String();
        auto* device = dynamic_cast<WavFilePlayback*>(Audio::CurrentPlaybackDevice().Get());
        ASSERT_NE(device, nullptr);
        device->SetMixCallback(PlaybackCallback::FromMethod(audio.Get(), &HighLevelAudio::MixCallback));
        std::vector<int32_t> requests;
        device->SetPostCallback(PlaybackCallback::FromLambda(
            [&](int16_t*, int32_t frames, const PlaybackInfo*) { requests.push_back(frames); }));
        // Fast mode is given a length in frames. With 0.05 s at 44100 Hz a request holds 2205
        // frames, so 88200 frames take exactly 40 requests, the count expected below.
        device->SetFastMode(88200);
        ASSERT_TRUE(device->Start(44100, 2, 0.05f));
        EXPECT_TRUE(device->Stop());
        EXPECT_EQ(requests, std::vector<int32_t>(40, 2205));
        // The device lives on in the global slot, but the mix callback points at audio and the
        // post callback captures requests, both gone at the end of this block. Unbinding here
        // keeps the device from calling into dead objects.
        device->ResetCallbacks();
    }
    const WavFacts facts = ReadWithSndfile(path);
    EXPECT_EQ(facts.samplerate, 44100);
    EXPECT_EQ(facts.channels, 2);
    EXPECT_EQ(facts.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(facts.frames, 88200);
    // A second, independent reader of the header, used only where sox is installed. The shell's
    // test compares rate, channels, bits and frames as one string and exits with 0 when they
    // agree.
    if (AudioTest::HasSox()) {
        const std::string command = "test \"$(sox --i -r '" + path + "') $(sox --i -c '" + path + "') $(sox --i -b '" +
                                    path + "') $(sox --i -s '" + path + "')\" = '44100 2 16 88200'";
        EXPECT_EQ(std::system(command.c_str()), 0) << "sox --i";
    }

    // A second reference beside the slot's own, hence the count of 2. It keeps the object alive
    // through Audio::Shutdown, so that the count can still be read when the slot has let go.
    Ref<PlaybackDevice> kept = Audio::CurrentPlaybackDevice();
    EXPECT_EQ(RefCounted::StrongCount(kept.Get()), 2);
    Audio::Shutdown();
    Audio::Shutdown();
    EXPECT_EQ(recorder.Count("shutting down Audio"), 1);
    EXPECT_EQ(RefCounted::StrongCount(kept.Get()), 1) << "the slot released its reference";
    // The last reference goes while the core is still up, and the callback is removed before the
    // recorder, a local of this test, is destroyed.
    kept.Reset();
    Log::Get()->RemoveCallback(callback);
    Core::Shutdown();
}

// Audio is initialised once for the whole suite. Most tests pass info_ straight to MixCallback on
// a device that was never started, so blocks run on the test's own thread and their sizes are
// exact.
class PlaybackDeviceTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Audio::Init(); }
    static void TearDownTestSuite() { Audio::Shutdown(); }

    PlaybackInfo info_ = PlaybackInfo::For("test", 44100, 2, 0.05f);
    TestFolder folder_;
};

TEST_F(PlaybackDeviceTest, FactoryFallsThroughToAnOutputThatWorks)
{
    Ref<PlaybackDevice> device;
    CreatePlaybackDevice(device);
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->IsAvailable());
    // Whether the machine has a usable ALSA output is asked first, and the factory must agree:
    // ALSA if available, otherwise the null device. The test thus holds with and without a sound
    // card.
    const bool alsa = AlsaPlayback().IsAvailable();
    EXPECT_EQ(dynamic_cast<AlsaPlayback*>(device.Get()) != nullptr, alsa);
    EXPECT_EQ(dynamic_cast<NullPlayback*>(device.Get()) != nullptr, !alsa);
    SilentPlayback silent;
    EXPECT_FALSE(silent.IsAvailable());
    EXPECT_FALSE(silent.Start(44100, 2, 0.05f));
    const int32_t rate = GetDefaultDeviceRate(22050, 48000);
    EXPECT_GE(rate, 22050);
    EXPECT_LE(rate, 48000);
    EXPECT_EQ(GetDefaultDeviceRate(44100, 0), 44100) << "high below low: the range is low .. low";
}

TEST_F(PlaybackDeviceTest, InfoCarriesTheDerivedRates)
{
    EXPECT_EQ(info_.rateOver344, 128);
    EXPECT_EQ(info_.rateOver2756, 16);
    EXPECT_EQ(info_.flags, 0);
}

TEST_F(PlaybackDeviceTest, CallbacksSilenceRebindPostAndRepeat)
{
    NullPlayback device;
    // The buffer starts with a nonzero pattern, so zeros afterwards prove that silence was written
    // and not merely left there.
    std::vector<int16_t> buffer(2 * 64, 0x5A5A);
    device.MixCallback(buffer.data(), 64, &info_);
    EXPECT_EQ(buffer, std::vector<int16_t>(2 * 64, 0)) << "FillSilence until a callback is bound";

    // Each rendering fills the buffer with its own value, 7, 8, 9 and so on, so the buffer shows
    // which one came last and seen shows that the post callback ran after each of them.
    int32_t mixes = 0;
    device.SetMixCallback(PlaybackCallback::FromLambda([&](int16_t* out, int32_t frames, const PlaybackInfo* info) {
        std::fill(out, out + frames * info->channels, int16_t(7 + mixes++));
    }));
    std::vector<int16_t> seen;
    device.SetPostCallback(PlaybackCallback::FromLambda(
        [&](int16_t* out, int32_t, const PlaybackInfo*) { seen.push_back(out[0]); }));
    device.MixCallback(buffer.data(), 64, &info_);
    EXPECT_EQ(seen, std::vector<int16_t>{7});
    device.SetRepeatCount(2);
    device.MixCallback(buffer.data(), 64, &info_);
    EXPECT_EQ(mixes, 3) << "two renderings for one request";
    EXPECT_EQ(seen, (std::vector<int16_t>{7, 8, 9}));
    EXPECT_EQ(buffer[0], 9) << "the last rendering plays";
    EXPECT_EQ(device.GetResamplerOutputRate(), 0) << "factor 1 bypasses the resampler";

    device.SetRepeatCount(1);
    device.SetMixCallback(PlaybackCallback());
    device.MixCallback(buffer.data(), 64, &info_);
    EXPECT_EQ(buffer, std::vector<int16_t>(2 * 64, 0)) << "an empty delegate binds FillSilence again";
}

// A factor of 0.5 sets the resampler's output rate to 44100 / 0.5 = 88200, so each output frame
// advances half an input frame. A block of 2205 needs about 1102.5 source frames, and the range
// allows for rounding and look-ahead. The 20 blocks make one second, in which the 1000 Hz tone
// comes out at 500 Hz.
TEST_F(PlaybackDeviceTest, HalfRateFactorHalvesTheRequestsAndThePitch)
{
    NullPlayback device;
    ToneSource tone;
    device.SetMixCallback(PlaybackCallback::FromMethod(&tone, &ToneSource::Fill));
    device.SetRateFactor(0.5f);
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(2 * 2205);
    for (int32_t block = 0; block < 20; ++block) {
        device.MixCallback(buffer.data(), 2205, &info_);
        out.insert(out.end(), buffer.begin(), buffer.end());
    }
    EXPECT_EQ(device.GetResamplerOutputRate(), 88200);
    ASSERT_EQ(tone.requests.size(), 20u);
    for (int32_t frames : tone.requests) {
        EXPECT_GE(frames, 1100);
        EXPECT_LE(frames, 1105);
    }
    EXPECT_NEAR(MeasuredHertz(out, 2, 44100), 500.0, 2.0);

    // Back at factor 1 the request equals the block exactly, with no extra frames for
    // interpolation.
    device.SetRateFactor(1.0f);
    tone.requests.clear();
    device.MixCallback(buffer.data(), 2205, &info_);
    EXPECT_EQ(tone.requests, std::vector<int32_t>{2205});
}

// Factors outside 0 to 1 are clamped: -3 becomes 0 and 7 becomes 1. At 0 the source is not called
// at all, so its phase does not move.
TEST_F(PlaybackDeviceTest, ZeroRateFactorWritesSilenceWithoutCallbacks)
{
    NullPlayback device;
    ToneSource tone;
    device.SetMixCallback(PlaybackCallback::FromMethod(&tone, &ToneSource::Fill));
    device.SetRateFactor(-3.0f);
    EXPECT_EQ(device.GetRateFactor(), 0.0f);
    std::vector<int16_t> buffer(2 * 512, 0x5A5A);
    device.MixCallback(buffer.data(), 512, &info_);
    EXPECT_EQ(buffer, std::vector<int16_t>(2 * 512, 0));
    EXPECT_TRUE(tone.requests.empty()) << "time stands still";
    device.SetRateFactor(7.0f);
    EXPECT_EQ(device.GetRateFactor(), 1.0f);
}

TEST_F(PlaybackDeviceTest, RestartStopsFirstAndWritesTheNewFormat)
{
    const std::string path = folder_ / "restart.wav";
    WavFilePlayback device(String(path.c_str()));
    ToneSource tone;
    device.SetMixCallback(PlaybackCallback::FromMethod(&tone, &ToneSource::Fill));
    device.SetFastMode(4410);
    ASSERT_TRUE(device.Start(44100, 2, 0.05f));
    // Started again without a Stop between. Both formats give blocks of 2205 frames (0.05 s at
    // 44100 Hz, 0.1 s at 22050 Hz), and the 4410 frames of fast mode count anew for each start, so
    // the source sees four requests while the file holds only the second run.
    ASSERT_TRUE(device.Start(22050, 1, 0.1f));
    EXPECT_EQ(device.GetInfo().sampleRate, 22050);
    EXPECT_EQ(device.GetInfo().channels, 1);
    EXPECT_STREQ(device.GetInfo().name.CStr(), "WavFilePlayback");
    EXPECT_FLOAT_EQ(device.GetInfo().latency, 2205.0f / 22050.0f);
    ASSERT_TRUE(device.Stop());
    EXPECT_TRUE(device.GetInfo().name.IsEmpty());
    EXPECT_EQ(device.GetInfo().sampleRate, 0);
    EXPECT_EQ(device.GetInfo().channels, 0);
    const WavFacts facts = ReadWithSndfile(path);
    EXPECT_EQ(facts.samplerate, 22050);
    EXPECT_EQ(facts.channels, 1);
    EXPECT_EQ(facts.frames, 4410);
    EXPECT_EQ(tone.requests, (std::vector<int32_t>{2205, 2205, 2205, 2205})) << "2 x 2205 for each start";
}

TEST_F(PlaybackDeviceTest, OneChannelFileGetsTheLeftOfTheFacadeMix)
{
    const std::string path = folder_ / "mono.wav";
    const String music = WriteWav(folder_, "music.wav", Sine(44100, 440, 6000), 1);
    Ref<HighLevelAudio> audio(new HighLevelAudio(2));
    ASSERT_TRUE(audio->PlayMusic(music, 0, true));
    ASSERT_TRUE(audio->PlaySound(music, 1, 0.0f, 1));
    // Declared after audio and therefore destroyed before it, so the object behind the mix
    // callback outlives the device that calls it.
    Ref<WavFilePlayback> device(new WavFilePlayback(String(path.c_str())));
    device->SetMixCallback(PlaybackCallback::FromMethod(audio.Get(), &HighLevelAudio::MixCallback));
    device->SetFastMode(8820);
    ASSERT_TRUE(device->Start(44100, 1, 0.02f));
    ASSERT_TRUE(device->Stop());
    const WavFacts facts = ReadWithSndfile(path);
    EXPECT_EQ(facts.channels, 1);
    EXPECT_EQ(facts.frames, 8820);
    // The length alone would also fit a silent file; the level shows that the mix reached the
    // single channel.
    EXPECT_GT(Rms(facts.samples, 1, 0, 2000), 3000.0);
}

TEST_F(PlaybackDeviceTest, NullDeviceRunsItsThreadWithoutOutput)
{
    NullPlayback device;
    // Atomic because the callback runs on the device's thread while the test reads them. The
    // callback stores the thread index before it raises calls, so once a call is counted the index
    // is set.
    std::atomic<int32_t> calls{0};
    std::atomic<int32_t> thread{-1};
    device.SetMixCallback(PlaybackCallback::FromLambda([&](int16_t* out, int32_t frames, const PlaybackInfo* info) {
        std::fill(out, out + frames * info->channels, int16_t(0));
        thread = Thread::CurrentIndex();
        ++calls;
    }));
    ASSERT_TRUE(device.Start(44100, 2, 0.01f));
    EXPECT_EQ(device.GetFramesPerRequest(), 440) << "0.01f x 44100 is just below 441, truncated";
    // Waits up to 5 s (500 x 10 ms) for three requests that take about 30 ms at 440 frames each,
    // which leaves room for a slow machine.
    for (int32_t wait = 0; wait < 500 && calls < 3; ++wait)
        Thread::Sleep(10);
    EXPECT_TRUE(device.Stop());
    EXPECT_GE(calls.load(), 3);
    EXPECT_NE(thread.load(), Thread::CurrentIndex()) << "requests come from the device's thread";
    const int32_t after = calls;
    // Three request periods long, so a thread still running would most likely raise the count.
    Thread::Sleep(30);
    EXPECT_EQ(calls.load(), after) << "nothing after Stop";
    EXPECT_TRUE(device.GetInfo().name.IsEmpty());
}
