#pragma once
// What the facade and device tests share: the audio module started once per
// suite, WAV files in a test folder, and mix callbacks run in fixed blocks
// without a device thread.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "audio/Audio.h"
#include "audio/HighLevelAudio.h"
#include "audio/playback/PlaybackDevice.h"
#include "audio/tests/AudioTestSupport.h"
#include "core/tests/TestFolder.h"

namespace FacadeTest {

using AudioTest::Bytes;

inline Bytes WavBytes(const std::vector<int16_t>& samples, int32_t channels, int32_t rate)
{
    using namespace AudioTest;
    return RiffFile(
        {FormatChunk(1, uint32_t(channels), uint32_t(rate), 16), Chunk("data", Samples16(samples))});
}

inline String WriteFile(const TestFolder& folder, const std::string& name, const Bytes& bytes)
{
    std::ofstream out(folder / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return folder.Path(name);
}

inline String WriteWav(const TestFolder& folder, const std::string& name, const std::vector<int16_t>& samples,
                       int32_t channels = 1, int32_t rate = 44100)
{
    return WriteFile(folder, name, WavBytes(samples, channels, rate));
}

inline std::vector<int16_t> Constant(int32_t frames, int16_t level) { return std::vector<int16_t>(size_t(frames), level); }

inline std::vector<int16_t> Sine(int32_t frames, double hertz, double amplitude, int32_t rate = 44100)
{
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        out[size_t(i)] = int16_t(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * hertz * i / rate)));
    return out;
}

// One callback of frames frames in channels channels at 44100 Hz.
inline std::vector<int16_t> Mix(HighLevelAudio& audio, int32_t frames, int32_t channels = 2, float latency = 0.05f)
{
    std::vector<int16_t> out(size_t(frames * channels), 0x5A5A);
    const PlaybackInfo info = PlaybackInfo::For("test", 44100, channels, latency);
    audio.MixCallback(out.data(), frames, &info);
    return out;
}

// Root mean square of one channel of interleaved frames from frame first on.
inline double Rms(const std::vector<int16_t>& frames, int32_t channels, int32_t channel, size_t first = 0)
{
    double sum = 0;
    size_t n = 0;
    for (size_t i = first * size_t(channels) + size_t(channel); i < frames.size(); i += size_t(channels), ++n)
        sum += double(frames[i]) * frames[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

inline double Decibels(double a, double b) { return 20.0 * std::log10(a / b); }

// Starts the audio module for a whole suite (Core, its log, the tables).
struct AudioModuleScope {
    AudioModuleScope() { Audio::Init(); }
    ~AudioModuleScope() { Audio::Shutdown(); }
};

}  // namespace FacadeTest
