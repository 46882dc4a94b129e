#pragma once
// Sources for the streaming tests: WAV files in counted memory streams, with
// counting ramps so that a lost or repeated frame shows.
#include <cstdint>
#include <vector>

#include "audio/playback/MusicStreaming.h"
#include "audio/tests/AudioTestSupport.h"
#include "core/io/MemoryStream.h"
#include "core/threads/Thread.h"

namespace StreamingTest {

using AudioTest::Bytes;

// A counted stream owning a copy of bytes.
inline Ref<Stream> SourceOf(const Bytes& bytes)
{
    auto* memory = new MemoryStream;
    int32_t written = 0;
    memory->Write(bytes.data(), int32_t(bytes.size()), written);
    memory->Seek(0, 0);
    return Ref<Stream>(memory);
}

inline Bytes WavOf(const std::vector<int16_t>& samples, int32_t channels, int32_t rate)
{
    using namespace AudioTest;
    return RiffFile({FormatChunk(1, uint32_t(channels), uint32_t(rate), 16), Chunk("data", Samples16(samples))});
}

// Mono frames 1, 2, ... frames (never silent).
inline std::vector<int16_t> CountingRamp(int32_t frames)
{
    std::vector<int16_t> samples(size_t(frames), 0);
    for (int32_t i = 0; i < frames; ++i)
        samples[size_t(i)] = int16_t(i % 32767 + 1);
    return samples;
}

inline Ref<Stream> RampSource(int32_t frames, int32_t rate = 44100)
{
    return SourceOf(WavOf(CountingRamp(frames), 1, rate));
}

inline Ref<Stream> ConstantSource(int32_t frames, int16_t level, int32_t rate = 44100)
{
    return SourceOf(WavOf(std::vector<int16_t>(size_t(frames), level), 1, rate));
}

// Reads slot until frames frames have come (short reads wait for the
// streaming thread; 2000 short reads in a row give up) or the slot lies past
// the table; the frames that came.
inline std::vector<int16_t> ReadFrames(MusicStreaming& streaming, int32_t slot, int32_t frames, int32_t channels,
                                       int32_t piece = 512)
{
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(size_t(piece * channels));
    StreamInfo info;
    int32_t idle = 0;
    while (int32_t(out.size()) < frames * channels && idle < 2000) {
        const int32_t owed = frames - int32_t(out.size()) / channels;
        const int32_t want = owed < piece ? owed : piece;
        const int32_t got = streaming.ReadStream(slot, buffer.data(), want, info);
        if (got < 0)
            break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + got * channels);
        idle = got < want ? idle + 1 : 0;
        if (got < want)
            Thread::Sleep(2);
    }
    return out;
}

}  // namespace StreamingTest
