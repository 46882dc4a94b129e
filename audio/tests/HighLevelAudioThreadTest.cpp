// The facade under load: a game thread plays sounds, moves 3D sources,
// switches music between a module and streams, turns HRTF on and off and
// sets volumes while the null device's thread mixes. Nothing may deadlock,
// and (where the sanitizer counts the heap) the device and the facade give
// back every byte they took.
#include <gtest/gtest.h>

#include <filesystem>

#include "audio/playback/PacedPlayback.h"
#include "audio/tests/FacadeTestSupport.h"
#include "audio/tests/ModuleFixtures.h"
#include "core/system/Timer.h"
#include "core/tests/LiveBytes.h"

using namespace FacadeTest;

class HighLevelAudioThreadTest : public testing::Test {
protected:
    static void SetUpTestSuite() { Audio::Init(); }
    static void TearDownTestSuite() { Audio::Shutdown(); }

    // One run of milliseconds of game-thread work against a running device.
    void Run(uint32_t milliseconds)
    {
        Ref<HighLevelAudio> audio(new HighLevelAudio(8));
        Ref<NullPlayback> device(new NullPlayback);
        device->SetMixCallback(PlaybackCallback::FromMethod(audio.Get(), &HighLevelAudio::MixCallback));
        ASSERT_TRUE(device->Start(44100, 2, 0.01f));
        audio->SetHrtfEnabled(true);
        EXPECT_TRUE(audio->IsHrtfEnabled()) << "the set in HRIR/ below the current folder";
        MixSource* sources[4];
        for (MixSource*& source : sources) {
            source = audio->CreateSource();
            source->SetSample(audio->LoadLoopingSound(tone_));
            source->Play(true);
        }
        const uint32_t start = Timer::Milliseconds();
        for (int32_t step = 0; Timer::Milliseconds() - start < milliseconds; ++step) {
            audio->PlaySound(tone_, 0.5f, float(step % 5) / 4, 1.0f + float(step % 3) / 4);
            for (int32_t i = 0; i < 4; ++i) {
                const float angle = float(step + 10 * i) * 0.1f;
                audio->SetSource3D(sources[i], {5 * std::cos(angle), 5 * std::sin(angle), float(i)}, {1, 2, 0}, 1,
                                   20, 1, 1, 1, 1);
            }
            if (step % 7 == 0)
                audio->PlayMusic(step % 14 == 0 ? module_ : stream_, 0.05f, true);
            if (step % 11 == 0)
                audio->SetHrtfEnabled(step % 22 == 0);
            if (step % 5 == 0) {
                audio->SetMusicVolume(float(step % 10) / 10);
                audio->SetSoundVolume(1.0f - float(step % 10) / 20);
                audio->PlayStream(stream_, 0, false, 0.5f);
                audio->GetMusicTime(0.01f);
            }
            Thread::Sleep(2);
        }
        EXPECT_TRUE(device->Stop());
        device->ResetCallbacks();
        for (MixSource* source : sources) {
            audio->DetachSource(source);
            MixSource::Free(source);
        }
    }

    TestFolder folder_;
    String tone_ = WriteWav(folder_, "tone.wav", Sine(4410, 700, 6000));
    String stream_ = WriteWav(folder_, "stream.wav", Sine(44100, 300, 6000), 1);
    String module_ = [this] {
        const ModuleTest::Bytes xm = ModuleTest::XmSongFile().Build();
        return WriteFile(folder_, "song.xm", Bytes(xm.begin(), xm.end()));
    }();
};

TEST_F(HighLevelAudioThreadTest, GameThreadAndMixingThreadShareTheFacade)
{
    std::filesystem::create_directories(folder_.Root() / "HRIR");
    // N = 1: elevation 0, azimuth 0, left {0x4000} at 0, right {0x2000} at 1; M = 2.
    const Bytes file = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                        1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0x00, 0x40, 0x00, 0x20};
    WriteFile(folder_, "HRIR/hrir_44100.dat", file);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder_.Root());
    Run(500);                                    // pools and first-use tables settle
    const std::ptrdiff_t before = LiveHeapBytes();
    Run(3000);
    const std::ptrdiff_t after = LiveHeapBytes();
    std::filesystem::current_path(previous);
    if (before >= 0) {
        EXPECT_EQ(after, before) << "live heap bytes after the device and the facade are gone";
    }
}
