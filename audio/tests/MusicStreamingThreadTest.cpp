// The streaming thread against the game and the reader: a rate change with a
// stream playing, and fade-outs asked while the reader fades a stream in.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/playback/MusicStreaming.h"
#include "audio/tests/MusicStreamingTestSupport.h"

using namespace StreamingTest;

// A stream opened at 44100 Hz keeps its own target when the service moves to
// 192000 Hz (375 blocks ahead, more than its ring of 256 holds): no block is
// lost or repeated. The reader pauses now and then so the thread fills up to
// the target.
TEST(MusicStreamingThread, RateChangeKeepsOpenStreamsWhole)
{
    constexpr int32_t kLength = 32749;                    // prime: any lap of blocks shows
    MusicStreaming streaming;
    ASSERT_EQ(streaming.Open(RampSource(kLength), 1, true, 0, 1, kStreamMusic), 1 << 24);
    std::vector<int16_t> frames = ReadFrames(streaming, 0, 3000, 1);
    ASSERT_TRUE(streaming.SetSampleRate(192000));
    ASSERT_GE(streaming.Open(RampSource(kLength, 192000), 1, true, 0, 1, kStreamMusic), 0);

    for (int32_t pause = 0; pause < 12; ++pause) {
        const std::vector<int16_t> more = ReadFrames(streaming, 0, 20000, 1);
        frames.insert(frames.end(), more.begin(), more.end());
        Thread::Sleep(60);
    }
    ASSERT_EQ(frames.size(), size_t(3000 + 12 * 20000));
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], int16_t(i % kLength + 1)) << i;

    const std::vector<int16_t> second = ReadFrames(streaming, 1, 1000, 1);
    ASSERT_EQ(second.size(), 1000u);
    for (size_t i = 0; i < second.size(); ++i)
        ASSERT_EQ(second[i], int16_t(i + 1)) << i;
}

// A fade-out asked while the reader walks a fade-in is never lost: each
// stream ends faded out and removed.
TEST(MusicStreamingThread, FadeOutDuringFadeInAlwaysEnds)
{
    MusicStreaming streaming;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::vector<int16_t> buffer(256 * 2);
        StreamInfo info;
        while (!done.load()) {
            for (int32_t slot = 0; streaming.ReadStream(slot, buffer.data(), 256, info) >= 0; ++slot) {
            }
            std::this_thread::yield();
        }
    });
    int32_t stuck = -1;
    for (int32_t i = 0; i < 1000 && stuck < 0; ++i) {
        const int32_t handle = streaming.Open(ConstantSource(300, 12000), 1, true, 5.0f, 1, kStreamMusic);
        ASSERT_GE(handle, 0);
        for (int32_t spin = 0; spin < i % 7 * 50; ++spin)
            std::this_thread::yield();
        EXPECT_TRUE(streaming.Close(handle, 0.001f));
        int32_t waited = 0;
        while (streaming.IsValid(handle) && waited < 5000) {
            Thread::Sleep(1);
            ++waited;
        }
        if (streaming.IsValid(handle))
            stuck = i;
    }
    done = true;
    reader.join();
    EXPECT_EQ(stuck, -1) << "a stream still playing after its fade-out";
}
