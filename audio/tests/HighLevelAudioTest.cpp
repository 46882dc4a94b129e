// The facade: samples and the ring, volumes and the pan law through the mix
// callback, 3D placement, the music paths and the post-mix delegate.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "audio/mixer/MixTables.h"
#include "audio/module/ModuleData.h"
#include "audio/tests/FacadeTestSupport.h"
#include "audio/tests/KwlTestSupport.h"
#include "audio/tests/ModuleFixtures.h"
#include "core/io/MemoryStream.h"
#include "core/system/Log.h"
#include "core/tests/LogLineRecorder.h"

using namespace FacadeTest;

// Audio is started once for the whole suite, while each test gets its own folder and tone file.
// The facades are locals of the tests, so they are gone before Shutdown runs. folder_ must stay
// declared before tone_, whose initialiser writes into it.
class HighLevelAudioTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Audio::Init(); }
    static void TearDownTestSuite() { Audio::Shutdown(); }

    // A mono 1 kHz tone played at pan: the second block of 8820 frames (the
    // first holds the voice's fade from the centre).
    std::vector<int16_t> TonePlayedAt(float pan, float soundVolume = 1.0f)
    {
        HighLevelAudio audio(4);
        audio.SetSoundVolume(soundVolume);
        EXPECT_TRUE(audio.PlaySound(tone_, 1.0f, pan, 1.0f));
        Mix(audio, 8820);
        return Mix(audio, 8820);
    }

    TestFolder folder_;
    String tone_ = WriteWav(folder_, "tone.wav", Sine(44100, 1000.0, 12000.0));
};

TEST_F(HighLevelAudioTest, PanLawThroughTheCallback)
{
    const std::vector<int16_t> left = TonePlayedAt(0.0f);
    const std::vector<int16_t> right = TonePlayedAt(1.0f);
    const std::vector<int16_t> centre = TonePlayedAt(0.5f);
    const std::vector<int16_t> quieter = TonePlayedAt(0.0f, 0.5f);
    const double full = Rms(left, 2, 0);
    // A sine with a peak of 12000 has an RMS of 12000 / sqrt(2), about 8485, so this bound asks
    // for nearly full gain at pan 0.
    ASSERT_GT(full, 8000.0);
    // Pan 0: the right channel is silent but for the kernel's gain of at
    // least 1 in 65536, which leaves -1 where the tone is negative.
    for (size_t i = 1; i < left.size(); i += 2)
        ASSERT_TRUE(left[i] == 0 || left[i] == -1) << i << " " << left[i];
    // Commands reach 0xFF0000 only (gain-curve entry 4080): the left stays audible.
    EXPECT_NEAR(Decibels(Rms(right, 2, 0), Rms(right, 2, 1)), -24.3, 0.1);
    EXPECT_GT(Rms(right, 2, 0), 0.0);
    // Both channels fall to about 0.71 of the full level, half the power each, so the total power
    // matches that of a sound at pan 0. The left stays 0.03 dB ahead of the right even here.
    EXPECT_NEAR(Decibels(Rms(centre, 2, 0), full), -3.0, 0.1);
    EXPECT_NEAR(Decibels(Rms(centre, 2, 1), full), -3.0, 0.1);
    EXPECT_NEAR(Decibels(Rms(centre, 2, 0), Rms(centre, 2, 1)), 0.03, 0.01);
    EXPECT_NEAR(Rms(quieter, 2, 0) / full, 0.5, 0.005);
}

TEST_F(HighLevelAudioTest, MissingSampleFailsEveryTimeUntilTheFileAppears)
{
    HighLevelAudio audio(2);
    const String name = folder_.Path("late.wav");
    EXPECT_FALSE(audio.PlaySound(name, 1, 0.5f, 1));
    EXPECT_FALSE(audio.PlaySound(name, 1, 0.5f, 1));
    EXPECT_EQ(audio.LoadSound(name), nullptr);
    WriteWav(folder_, "late.wav", Constant(100, 1000));
    EXPECT_TRUE(audio.PlaySound(name, 1, 0.5f, 1)) << "nothing was cached for the failed name";
    EXPECT_NE(audio.LoadSound(name), nullptr);
}

// A name is loaded once and later calls return the same sample, so whichever load comes first
// settles the loop flag for all users of that name. Each order of calls needs a file of its own.
TEST_F(HighLevelAudioTest, LoopFlagCountsOnlyAtTheFirstLoad)
{
    HighLevelAudio audio(1);
    const String once = WriteWav(folder_, "once.wav", Constant(100, 1000));
    AudioSample* plain = audio.LoadSound(once);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(audio.LoadLoopingSound(once), plain);
    EXPECT_FALSE(plain->Loops());
    const String looped = WriteWav(folder_, "looped.wav", Constant(100, 1000));
    AudioSample* looping = audio.LoadLoopingSound(looped);
    ASSERT_NE(looping, nullptr);
    EXPECT_EQ(audio.LoadSound(looped), looping);
    EXPECT_TRUE(looping->Loops());
}

// With two ring sources, a and b take 0 and 1 and c takes 0 again. The second facade plays c and
// then b to get the same sounds on the same sources. The three levels differ, so a sound left over
// from the first call would change the mix.
TEST_F(HighLevelAudioTest, RingCutsOffTheOldestSound)
{
    const String a = WriteWav(folder_, "a.wav", Constant(20000, 1000));
    const String b = WriteWav(folder_, "b.wav", Constant(20000, 2000));
    const String c = WriteWav(folder_, "c.wav", Constant(20000, 4000));
    HighLevelAudio three(2);
    for (const String* name : {&a, &b, &c})
        ASSERT_TRUE(three.PlaySound(*name, 1, 0.5f, 1));
    HighLevelAudio two(2);
    ASSERT_TRUE(two.PlaySound(c, 1, 0.5f, 1));
    ASSERT_TRUE(two.PlaySound(b, 1, 0.5f, 1));
    EXPECT_EQ(Mix(three, 2048), Mix(two, 2048)) << "the third sound replaced the first on ring source 0";
    EXPECT_TRUE(three.GetRingSource(0)->IsPlaying());
}

// The gain is 0.5 * 0.8 = 0.4, or 26214 in steps of 1/65536, so 10000 becomes 3999 and not 4000.
// Checking the first and the last of the 512 samples shows that the gain holds from the first
// frame on, without a ramp.
TEST_F(HighLevelAudioTest, StreamGainIsVolumeTimesStreamVolume)
{
    HighLevelAudio audio(1);
    audio.SetMusicVolume(0.5f);
    const String music = WriteWav(folder_, "level.wav", Constant(44100, 10000));
    ASSERT_TRUE(audio.PlayMusic(music, 0, false));
    ASSERT_GE(audio.GetMusicHandle(), 0);
    ASSERT_TRUE(audio.GetStreaming().SetVolume(audio.GetMusicHandle(), 0.8f));
    const std::vector<int16_t> out = Mix(audio, 256);
    EXPECT_EQ(out[0], (10000 * 26214) >> 16);
    EXPECT_EQ(out[511], (10000 * 26214) >> 16);
    EXPECT_EQ(audio.GetMusicFramesMixed(), 256u);
}

// Case matters in the extension: x.Wav goes to the module loader, which refuses it. The running
// music is stopped even so, and a refused file leaves silence rather than the old music.
TEST_F(HighLevelAudioTest, CapitalisedWavIsTakenForAModuleAndStopsTheOldMusic)
{
    HighLevelAudio audio(1);
    const String music = WriteWav(folder_, "music.wav", Constant(44100, 10000));
    const String odd = WriteWav(folder_, "x.Wav", Constant(100, 10000));   // too short for any module
    ASSERT_TRUE(audio.PlayMusic(music, 0, true));
    ASSERT_GE(audio.GetMusicHandle(), 0);
    EXPECT_FALSE(audio.PlayMusic(odd, 0, true)) << "not a module";
    EXPECT_EQ(audio.GetMusicHandle(), -1);
    EXPECT_EQ(Mix(audio, 64), std::vector<int16_t>(128, 0));
}

// A result of true does not mean that music plays: a stream that cannot be opened also returns
// true, and the handle of -1 is what tells. A module that cannot be loaded returns false.
TEST_F(HighLevelAudioTest, StreamThatDoesNotOpenIsNoError)
{
    HighLevelAudio audio(1);
    EXPECT_TRUE(audio.PlayMusic(folder_.Path("absent.kwl"), 0, false));
    EXPECT_EQ(audio.GetMusicHandle(), -1);
    EXPECT_TRUE(audio.PlayMusicFromMemory(folder_.Path("absent.wav"), 0, false));
    EXPECT_EQ(audio.GetMusicHandle(), -1);
    EXPECT_FALSE(audio.PlayMusic(folder_.Path("absent.xm"), 0, false));
}

// A file larger than memory can hold (sparse, 3 GiB) is a stream that does
// not open: the old music stops, nothing is allocated for it, no error.
TEST_F(HighLevelAudioTest, MusicFileTooLargeForMemoryDoesNotOpen)
{
    HighLevelAudio audio(1);
    const String playing = WriteWav(folder_, "playing.wav", Constant(44100, 8000));
    const String huge = WriteWav(folder_, "huge.wav", Constant(100, 8000));
    // The small WAV is only stretched, so its beginning stays as written. 3 << 30 is 3221225472
    // bytes, more than a signed 32-bit size can count.
    std::filesystem::resize_file(huge.CStr(), uint64_t(3) << 30);
    ASSERT_TRUE(audio.PlayMusicFromMemory(playing, 0, true));
    ASSERT_GE(audio.GetMusicHandle(), 0);
    EXPECT_TRUE(audio.PlayMusicFromMemory(huge, 0, true));
    EXPECT_EQ(audio.GetMusicHandle(), -1);
    EXPECT_EQ(Mix(audio, 64), std::vector<int16_t>(128, 0));
}

// The mix runs faster than real time here, so the test stays within what
// each stream holds decoded when Open returns (about half a second): it needs
// no refill from the streaming thread, however loaded the machine.
TEST_F(HighLevelAudioTest, FadeChangeCrossesTheStreamsOverTheFade)
{
    HighLevelAudio audio(1);
    const String first = WriteWav(folder_, "first.wav", Constant(4 * 44100, 8000));
    const String second = WriteWav(folder_, "second.wav", Constant(4 * 44100, 8000));
    ASSERT_TRUE(audio.PlayMusicFromMemory(first, 0, true));
    Mix(audio, 4410);
    // The fade of 0.3 s is 13230 frames, exactly the first three of the four blocks mixed below,
    // so the last block holds the new music alone at its full level. With the block before, 22050
    // frames are mixed in all, which is the half second that is decoded in advance.
    ASSERT_TRUE(audio.PlayMusic(second, 0.3f, true));
    EXPECT_EQ(audio.GetMusicFramesMixed(), 0u);
    EXPECT_EQ(audio.GetMusicTime(1.0f), 0.0f);
    // Old fading out and new fading in add up to about the old level
    // throughout, while both streams are in the table.
    int32_t streams = 0;
    StreamInfo info;
    std::vector<int16_t> scratch(2 * 16);
    while (audio.GetStreaming().ReadStream(streams, scratch.data(), 0, info) >= 0)
        ++streams;
    EXPECT_EQ(streams, 2);
    std::vector<double> envelope;
    for (int32_t block = 0; block < 4; ++block)
        envelope.push_back(Rms(Mix(audio, 4410), 2, 0));
    EXPECT_LT(envelope.front(), 8000.0 * 1.05);
    EXPECT_GT(envelope.front(), 8000.0 * 0.5);
    EXPECT_NEAR(envelope.back(), 8000.0, 8000.0 * 0.02);
}

TEST_F(HighLevelAudioTest, MusicClockFollowsTheFramesMixed)
{
    HighLevelAudio audio(1);
    const String music = WriteWav(folder_, "clock.wav", Constant(44100, 100));
    ASSERT_TRUE(audio.PlayMusic(music, 0, false));
    EXPECT_EQ(audio.GetMusicTime(0.0f), 0.0f) << "before any callback";
    Mix(audio, 4410, 2, 0.0f);
    EXPECT_FLOAT_EQ(audio.GetMusicTime(0.0f), 0.1f) << "latency 0: k = 1";
    // By now 8820 frames are mixed, 0.2 s; less the latency of 0.05 s that makes 0.15 s. Asked
    // after 0.025 s, half the latency, the clock stands halfway between the earlier 0.1 s and 0.15
    // s, at 0.125 s.
    Mix(audio, 4410, 2, 0.05f);
    EXPECT_NEAR(audio.GetMusicTime(0.025f), 0.1 + 0.5 * (0.15 - 0.1), 1e-6) << "k = dt / latency";
    audio.PauseMusic();
    const float frozen = audio.GetMusicTime(1.0f);
    EXPECT_EQ(Mix(audio, 4410), std::vector<int16_t>(2 * 4410, 0)) << "no music while paused";
    EXPECT_EQ(audio.GetMusicTime(1.0f), frozen);
    audio.ToggleMusic();
    EXPECT_TRUE(audio.IsMusicEnabled());
}

// The device figures come from the last callback: the latency is frames /
// rate when the device says so (flags bit 0), else the one it reports.
TEST_F(HighLevelAudioTest, DeviceRateAndLatencyFollowTheLastCallback)
{
    HighLevelAudio audio(1);
    EXPECT_EQ(audio.GetDeviceRate(), 44100) << "before any callback";
    EXPECT_EQ(audio.GetDeviceLatency(), 0.0f);
    struct Case {
        int32_t rate, flags, frames;
        float latency, expectedLatency;
    };
    const Case cases[] = {
        {22050, 1, 2205, 0.5f, 0.1f},
        {48000, 0, 480, 0.03f, 0.03f},
        {0, 1, 100, 0.25f, 0.25f},     // no rate: the reported latency
        {44100, 3, 4410, 0.0f, 0.1f},
    };
    // In the first row 2205 frames at 22050 give 0.1 s, and the reported 0.5 s is ignored. Without
    // the flag, 480 frames at 48000 would be 0.01 s, but the reported 0.03 s counts. Flags of 3
    // have bit 0 set as well.
    for (const Case& c : cases) {
        PlaybackInfo info = PlaybackInfo::For("test", c.rate, 2, c.latency);
        info.flags = c.flags;
        std::vector<int16_t> out(size_t(2 * c.frames));
        audio.MixCallback(out.data(), c.frames, &info);
        EXPECT_EQ(audio.GetDeviceRate(), c.rate);
        EXPECT_FLOAT_EQ(audio.GetDeviceLatency(), c.expectedLatency) << c.rate << " " << c.flags;
    }
    PlaybackInfo empty = PlaybackInfo::For("test", 8000, 2, 0.5f);
    audio.MixCallback(nullptr, 0, &empty);
    EXPECT_EQ(audio.GetDeviceRate(), 44100) << "a callback without frames changes nothing";
}

TEST_F(HighLevelAudioTest, PauseKeepsSoundsGoing)
{
    HighLevelAudio audio(2);
    audio.PauseMusic();
    ASSERT_TRUE(audio.PlaySound(tone_, 1, 0.0f, 1));
    EXPECT_GT(Rms(Mix(audio, 4410), 2, 0, 1000), 1000.0);
}

TEST_F(HighLevelAudioTest, PostMixDelegateSeesTheVoicesBeforeTheMusic)
{
    HighLevelAudio audio(2);
    const String music = WriteWav(folder_, "under.wav", Constant(44100, 3000));
    ASSERT_TRUE(audio.PlayMusic(music, 0, false));
    ASSERT_TRUE(audio.PlaySound(tone_, 1, 0.0f, 1));
    // The delegate works on the 32-bit stereo mix after the voices and before the music, so
    // zeroing it leaves the music's 3000. It captures these two counters by reference and may not
    // run once they are out of scope.
    int32_t calls = 0;
    int32_t seenRate = 0;
    audio.SetPostMixDelegate(PostMixDelegate::FromLambda([&](int32_t* mix, int32_t frames, int32_t rate) {
        std::fill(mix, mix + 2 * frames, 0);
        ++calls;
        seenRate = rate;
    }));
    const std::vector<int16_t> out = Mix(audio, 2048);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seenRate, 44100);
    EXPECT_EQ(out, std::vector<int16_t>(2 * 2048, 3000)) << "the tone is gone, the music is not";
    audio.ClearPostMixDelegate();
    EXPECT_NE(Mix(audio, 2048), std::vector<int16_t>(2 * 2048, 3000));
}

TEST_F(HighLevelAudioTest, SampleRateReachesPlayerMixerAndStreaming)
{
    HighLevelAudio audio(1);
    audio.SetSampleRate(22050);
    EXPECT_EQ(audio.GetSampleRate(), 22050);
    // The crossfade length follows the rate: 22050 / 204 is 108 in whole frames, about 4.9 ms.
    EXPECT_EQ(audio.GetMixer().GetCrossfadeLength(), 22050 / 204);
    EXPECT_EQ(audio.GetStreaming().GetSampleRate(), 22050);
    audio.Flush();
    EXPECT_EQ(audio.GetSampleRate(), 22050) << "a flush changes nothing";
}

// A second player renders the same bytes in the same blocks of 3000 frames, and its mix is clamped
// to 16 bits. Exact equality means that the facade adds no gain or ramp of its own at the default
// volume. module is declared before player and so outlives it.
TEST_F(HighLevelAudioTest, ModuleMusicIsTheModulePlayersOwnRendering)
{
    const ModuleTest::Bytes xm = ModuleTest::XmSongFile().Build();
    const String path = WriteFile(folder_, "song.xm", Bytes(xm.begin(), xm.end()));
    HighLevelAudio audio(1);
    ASSERT_TRUE(audio.PlayMusic(path, 0, true));
    Ref<ModuleData> module(new ModuleData);
    MemoryStream bytes = MemoryStream::FromBuffer(xm.data(), int32_t(xm.size()));
    ASSERT_TRUE(module->Load(bytes, kModuleFormatDetect, 0));
    ModulePlayer player;
    ASSERT_TRUE(player.SetModule(module.Get()));
    player.Play(0);
    for (int32_t block = 0; block < 4; ++block) {
        std::vector<int32_t> expected(2 * 3000, 0);
        ASSERT_TRUE(player.Render(3000, expected.data(), 2));
        std::vector<int16_t> clamped(expected.size());
        ClampToShort(3000, 2, clamped.data(), expected.data());
        ASSERT_EQ(Mix(audio, 3000), clamped) << block;
    }
    EXPECT_EQ(audio.GetMusicFramesMixed(), 12000u);
    audio.StopMusic(1.0f);
    EXPECT_EQ(Mix(audio, 3000), std::vector<int16_t>(2 * 3000, 0)) << "a module stops at once";
}

// Two facades get the same module, stream and sound and are then mixed in step, so their outputs
// can be compared frame by frame. A one-channel device must get the left channel itself, not an
// average of both.
TEST_F(HighLevelAudioTest, OneChannelDeviceGetsTheLeftOfTheMix)
{
    const ModuleTest::Bytes xm = ModuleTest::XmSongFile().Build();
    const String path = WriteFile(folder_, "mono.xm", Bytes(xm.begin(), xm.end()));
    const String stream = WriteWav(folder_, "stereo.wav", Sine(44100, 300, 5000), 1);
    // A failed ASSERT leaves only this lambda, not the test, and it needs a function that returns
    // nothing, so the lambda may not return a value.
    auto start = [&](HighLevelAudio& audio) {
        ASSERT_TRUE(audio.PlayMusic(path, 0, true));
        ASSERT_GE(audio.PlayStream(stream, 0, true, 1.0f), 0);
        ASSERT_TRUE(audio.PlaySound(tone_, 1, 0.2f, 1));
    };
    HighLevelAudio stereo(1);
    HighLevelAudio mono(1);
    start(stereo);
    start(mono);
    for (int32_t block = 0; block < 3; ++block) {
        const std::vector<int16_t> both = Mix(stereo, 1500, 2);
        const std::vector<int16_t> left = Mix(mono, 1500, 1);
        ASSERT_EQ(left.size(), 1500u);
        for (size_t i = 0; i < left.size(); ++i)
            ASSERT_EQ(left[i], both[2 * i]) << block << " " << i;
    }
    // Both facades have mixed 4500 frames by now and stay in step although the channel count
    // changes between calls. A four-channel device gets left and right in its first two channels
    // and silence in the others.
    const std::vector<int16_t> wide = Mix(stereo, 100, 4);
    const std::vector<int16_t> reference = Mix(mono, 100, 2);
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(wide[4 * i], reference[2 * i]);
        EXPECT_EQ(wide[4 * i + 1], reference[2 * i + 1]);
        EXPECT_EQ(wide[4 * i + 2], 0);
        EXPECT_EQ(wide[4 * i + 3], 0);
    }
}

// The levels are 4000 * 0.5 * 1.0 = 2000 and, after SetStreamVolume, 4000 * 0.5 * 0.5 = 1000. A
// stop with a fade of 0 takes effect without another Mix. StopStreamedSounds must pick out the two
// sounds and leave the music, though all three are streams.
TEST_F(HighLevelAudioTest, StreamedSoundsFollowTheirHandles)
{
    HighLevelAudio audio(1);
    const String sound = WriteWav(folder_, "stream.wav", Constant(44100, 4000));
    audio.SetSoundVolume(0.5f);
    const int32_t handle = audio.PlayStream(sound, 0, true, 1.0f);
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(audio.IsStreamPlaying(handle));
    EXPECT_EQ(Mix(audio, 256)[0], 2000) << "sound volume times the stream's";
    EXPECT_TRUE(audio.SetStreamVolume(handle, 0.5f));
    EXPECT_EQ(Mix(audio, 256)[0], 1000);
    EXPECT_EQ(audio.GetMusicFramesMixed(), 0u) << "sounds are no music";
    EXPECT_TRUE(audio.StopStream(handle, 0));
    EXPECT_FALSE(audio.IsStreamPlaying(handle));
    const int32_t a = audio.PlayStream(sound, 0, true, 1.0f);
    const int32_t b = audio.PlayStream(sound, 0, true, 1.0f);
    const String music = WriteWav(folder_, "keep.wav", Constant(44100, 100));
    ASSERT_TRUE(audio.PlayMusic(music, 0, true));
    audio.StopStreamedSounds();
    EXPECT_FALSE(audio.IsStreamPlaying(a));
    EXPECT_FALSE(audio.IsStreamPlaying(b));
    EXPECT_TRUE(audio.IsStreamPlaying(audio.GetMusicHandle())) << "music is not a streamed sound";
}

TEST_F(HighLevelAudioTest, HrtfWithoutDataLogsAndStaysOff)
{
    HighLevelAudio audio(1);
    LogLineRecorder recorder;
    // The callback points to the local recorder, so it has to be removed before the recorder goes
    // out of scope.
    LogCallback callback = LogCallback::FromMethod(&recorder, &LogLineRecorder::Record);
    ASSERT_TRUE(Log::Get()->AddCallback(callback));
    audio.SetHrtfEnabled(true);
    Log::Get()->RemoveCallback(callback);
    EXPECT_EQ(recorder.Count("HRTF data not available for samplerate 44100"), 1);
    EXPECT_FALSE(audio.IsHrtfEnabled());
}

TEST_F(HighLevelAudioTest, KwlAndMoodMusicStreams)
{
    const Bytes kwl = KwlTest::KwlEncode(Sine(44100, 440, 8000), 1, 44100, 8, 256);
    ASSERT_FALSE(kwl.empty());
    const String chunk = WriteFile(folder_, "chunk.kwl", kwl);
    // The mood file is a text that names the chunk by its path, so both rounds of the loop play
    // the same audio, once directly and once through the text.
    const std::string moodText = std::string("chunk { file \"") + chunk.CStr() + "\" }";
    const String mood = WriteFile(folder_, "song.mood", Bytes(moodText.begin(), moodText.end()));
    for (const String* music : {&chunk, &mood}) {
        HighLevelAudio audio(1);
        ASSERT_TRUE(audio.PlayMusic(*music, 0, true)) << music->CStr();
        // The handle is checked as well because PlayMusic also returns true for a stream that did
        // not open.
        ASSERT_GE(audio.GetMusicHandle(), 0) << music->CStr();
        Mix(audio, 4410);
        // A sine with a peak of 8000 has an RMS of about 5657, so 2000 is a loose bound that tells
        // music from silence. The first block is mixed but not measured.
        EXPECT_GT(Rms(Mix(audio, 4410), 2, 0), 2000.0) << music->CStr();
        EXPECT_EQ(audio.GetMusicFramesMixed(), 8820u) << music->CStr();
    }
}
