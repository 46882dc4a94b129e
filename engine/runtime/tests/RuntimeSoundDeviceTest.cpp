// The post-mix effects heard through a device: a looping noise sound written by the
// WAV-writing device while the listener walks into a water zone, out, into a
// reverb zone and out again, in steps of 0.1 s of the device's fast mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/HighLevelAudio.h"
#include "audio/playback/WavFilePlayback.h"
#include "audio/tests/FacadeTestSupport.h"
#include "core/io/MemoryStream.h"
#include "core/tests/TestFolder.h"
#include "engine/runtime/tests/RuntimeTestSupport.h"

namespace {

constexpr int32_t kStepFrames = 4410;               // 0.1 s
constexpr float kStepSeconds = 0.1f;

// The interleaved 16-bit samples of the data chunk of a WAV file.
std::vector<int16_t> ReadWavSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) {
            std::vector<int16_t> samples(std::min<size_t>(size, bytes.size() - at - 8) / 2);
            std::memcpy(samples.data(), &bytes[at + 8], samples.size() * 2);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

struct Envelope {
    double level;                                    // RMS of the left channel
    double edge;                                     // RMS of its first difference: the high frequencies
};

Envelope Measure(const std::vector<int16_t>& stereo)
{
    double sum = 0.0, edgeSum = 0.0;
    const size_t frames = stereo.size() / 2;
    for (size_t f = 1; f < frames; ++f) {
        const double x = stereo[2 * f], d = x - stereo[2 * (f - 1)];
        sum += x * x;
        edgeSum += d * d;
    }
    return {std::sqrt(sum / double(frames)), std::sqrt(edgeSum / double(frames))};
}

using SoundDeviceTest = RuntimeTest;

TEST_F(SoundDeviceTest, TheWaterFilterAndTheReverbTailShowInTheWrittenFile)
{
    TestFolder folder;
    std::vector<int16_t> noise(2 * 44100);
    uint32_t seed = 5;
    for (int16_t& sample : noise) {
        seed = seed * 1664525u + 1013904223u;
        sample = int16_t(int32_t(seed >> 20) - 2048);  // white, about -24 dB
    }
    const String loop = FacadeTest::WriteWav(folder, "noise.wav", noise, 2);

    Ref<HighLevelAudio> audio(new HighLevelAudio(4));
    InitRuntime(audio.Get());
    MakeMapInPlace();
    auto* water = AddToMap<ExitProbeZone>();
    water->isWater = true;
    auto* hall = AddToMap<ExitProbeZone>();
    hall->reverbEffectName = String("hall");
    MemoryStream definitions = MemoryStream::FromCString(R"(
        reverb hall {
            feedback 0.9
            comb 0 both { delay 0.0297 gain 0.3 feedback 0.85 }
            comb 1 both { delay 0.0371 gain 0.3 feedback 0.84 }
            comb 2 both { delay 0.0411 gain 0.3 feedback 0.83 }
            allpass 0 both { delay 0.005 gain 0.7 }
        })");
    ASSERT_TRUE(runtime->soundDefs.LoadFile(String("Sounds/hall.sdef"), &definitions));
    // A sound, not music: the effects run on the sounds' mix, music joins after them.
    ASSERT_NE(audio->LoadLoopingSound(loop), nullptr);
    ASSERT_TRUE(audio->PlaySound(loop, 1.0f, 0.5f, 1.0f));

    Ref<WavFilePlayback> device(new WavFilePlayback(String((folder / "out.wav").c_str())));
    device->SetMixCallback(PlaybackCallback::FromMethod(audio.Get(), &HighLevelAudio::MixCallback));
    device->SetFastMode(kStepFrames);
    // 50 steps: none, water, none, hall, none; 10 steps each.
    const Engine::ZoneInfo* schedule[] = {nullptr, water, nullptr, hall, nullptr};
    std::vector<Envelope> envelope;
    for (int32_t step = 0; step < 50; ++step) {
        runtime->SetListenerZone(schedule[step / 10]);
        ASSERT_TRUE(device->Start(44100, 2, 0.02f));
        ASSERT_TRUE(device->Stop());
        runtime->SmoothWaterMix(kStepSeconds);
        envelope.push_back(Measure(ReadWavSamples(folder / "out.wav")));
    }
    Runtime::Destroy();                              // the delegate goes first: the device may still run
    device.Reset();
    audio.Reset();

    const Envelope dry = envelope[8];
    ASSERT_GT(dry.level, 100.0);
    // The filter fades in while in water (the high frequencies fall step by
    // step) and out again after it.
    EXPECT_LT(envelope[11].edge, 0.9 * dry.edge);
    EXPECT_LT(envelope[13].edge, envelope[11].edge);
    EXPECT_LT(envelope[19].edge, 0.3 * dry.edge);
    EXPECT_GT(envelope[22].edge, envelope[20].edge);
    EXPECT_GT(envelope[29].edge, envelope[23].edge);
    EXPECT_GT(envelope[29].edge, 0.8 * dry.edge);
    // The reverb adds to the level in the hall and leaves a tail after it.
    EXPECT_GT(envelope[38].level, 1.1 * dry.level);
    EXPECT_GT(envelope[41].level, envelope[47].level);
    EXPECT_GT(envelope[41].level, 1.05 * dry.level);
    EXPECT_NEAR(envelope[49].level, dry.level, 0.1 * dry.level);
}

}  // namespace
