// The streaming service seen from the game and the reader: handles and the
// table, prefilled blocks, reads with leftovers, and gains sample by sample.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/playback/MusicStreaming.h"
#include "audio/tests/MusicStreamingTestSupport.h"

using namespace StreamingTest;

namespace {

// What Open has queued by the time it returns, at the default target of 87 blocks. With 256 frames
// in a block this is 22272 frames, about half a second at 44100 Hz.
constexpr int32_t kStreamPrefillFrames = 87 * MusicStreaming::kBlockFrames;

// The expected scaling of one sample: std::round takes halves away from zero, and the clamp comes
// before the conversion to 16 bits, where a larger value would not fit.
int16_t StreamScaledModel(int16_t sample, double gain)
{
    const double scaled = std::round(double(sample) * gain);
    return int16_t(scaled > 32767.0 ? 32767 : scaled < -32768.0 ? -32768 : int32_t(scaled));
}

// The reader's gain walk: each frame scaled by the gain, which then moves by
// the step until it passes or reaches the target.
struct StreamGainModel {
    double gain;
    double target;
    // Added after each frame; 0 means that the gain has settled.
    double step;

    // The sample takes the gain as it was before the step, so a fade from 0 starts with a silent
    // frame. The gain is summed step by step rather than computed from the frame number, because
    // the tests compare exactly and the two ways round differently.
    int16_t Next(int16_t sample)
    {
        const int16_t out = StreamScaledModel(sample, gain);
        if (step != 0) {
            gain += step;
            // The comparison turns with the direction of the fade. Setting the gain to the target
            // itself removes both an overshoot and the error the sum has gathered.
            if (step < 0 ? gain <= target : gain >= target) {
                gain = target;
                step = 0;
            }
        }
        return out;
    }
};

// Removal happens on the streaming thread, so this polls, for about 10 seconds at the longest
// (5000 times 2 ms). The loop can end for two reasons, hence the last question to IsValid.
bool WaitUntilStreamInvalid(MusicStreaming& streaming, int32_t handle)
{
    for (int32_t i = 0; i < 5000 && streaming.IsValid(handle); ++i)
        Thread::Sleep(2);
    return !streaming.IsValid(handle);
}

// Keeps the lines that begin with the high-water message, so other log output does not disturb the
// comparisons.
std::vector<std::string> StreamMaximumLines(const AudioTest::LogCapture& log)
{
    std::vector<std::string> out;
    for (const std::string& line : log.lines)
        if (line.rfind("Maximum bg sound streaming handles:", 0) == 0)
            out.push_back(line);
    return out;
}

}  // namespace

TEST(MusicStreaming, HandlesCarryGenerationAndSlot)
{
    MusicStreaming streaming;
    const int32_t first = streaming.Open(RampSource(1000), 1, false, 0, 1, kStreamMusic);
    // The generation sits from bit 24 up and the slot below it, so this is generation 1 in slot 0.
    EXPECT_EQ(first, 1 << 24);
    EXPECT_TRUE(streaming.Close(first, 0));
    // A close without a fade frees the slot at once; the next open takes it again under generation
    // 2, which makes the old handle stale.
    const int32_t second = streaming.Open(RampSource(1000), 1, false, 0, 1, kStreamMusic);
    EXPECT_EQ(second, 2 << 24);

    EXPECT_FALSE(streaming.IsValid(first));
    EXPECT_TRUE(streaming.Close(first, 0));               // stale: true, nothing changes
    EXPECT_TRUE(streaming.IsValid(second));
    EXPECT_FALSE(streaming.IsValid(second + 1));          // slot 1 lies past the table
    // Unlike the stale handle above, which closes with true, a slot outside the table is an error.
    EXPECT_FALSE(streaming.Close(second + 1, 0));
    EXPECT_FALSE(streaming.IsValid(-1));

    // The k-th open that reuses slot 0 carries generation k & 0x7F.
    int32_t handle = second;
    // Two opens are done, so this goes on with the third. At k = 127 the handle is 0x7F000000,
    // still positive; at 128 the generation wraps to 0 and the handle is 0, a valid one. That is
    // why failure is tested as a negative value.
    for (int32_t k = 3; k <= 130; ++k) {
        EXPECT_TRUE(streaming.Close(handle, 0));
        handle = streaming.Open(RampSource(16), 1, false, 0, 1, kStreamMusic);
        ASSERT_EQ(handle, (k & 0x7F) << 24) << k;
    }
    EXPECT_EQ(streaming.GetSlotCount(), 1);
}

TEST(MusicStreaming, FailedOpensTakeNoSlot)
{
    MusicStreaming streaming;
    EXPECT_EQ(streaming.Open(RampSource(1000), 0, false, 0, 1, kStreamMusic), -1);
    // A RIFF header followed by two stray bytes, with neither a format nor a data chunk.
    AudioTest::Bytes broken = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E', 'x', 'y'};
    EXPECT_EQ(streaming.Open(SourceOf(broken), 2, false, 0, 1, kStreamMusic), -1);
    EXPECT_EQ(streaming.Open(Ref<Stream>(), 2, false, 0, 1, kStreamMusic), -1);
    // 20000 channels x 256 blocks x 256 frames x 2 bytes is 2621440000 bytes, more than a signed
    // 32-bit size can hold.
    EXPECT_EQ(streaming.Open(RampSource(1000), 20000, false, 0, 1, kStreamMusic), -1);   // 2.6 GB of blocks
    // Here the product is 2^37, whose low 32 bits are 0: a size computed in 32 bits would look
    // tiny instead of too large.
    EXPECT_EQ(streaming.Open(RampSource(1000), 1 << 20, false, 0, 1, kStreamMusic), -1);
    EXPECT_EQ(streaming.GetSlotCount(), 0);
    // Still generation 1 in slot 0, so the failures used up neither.
    EXPECT_EQ(streaming.Open(RampSource(1000), 1, false, 0, 1, kStreamMusic), 1 << 24);
}

TEST(MusicStreaming, VolumeKindAndClosingByKind)
{
    MusicStreaming streaming;
    const int32_t music = streaming.Open(RampSource(1000), 1, true, 0, 0.5f, kStreamMusic);
    const int32_t sound = streaming.Open(RampSource(1000), 1, true, 0, 1, kStreamSound);
    ASSERT_GE(music, 0);
    ASSERT_GE(sound, 0);

    int16_t out[300];
    StreamInfo info;
    ASSERT_EQ(streaming.ReadStream(0, out, 300, info), 300);
    EXPECT_EQ(info.volume, 0.5f);                         // handed over, not applied
    EXPECT_EQ(info.kind, kStreamMusic);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[299], 300);

    EXPECT_TRUE(streaming.SetVolume(music, 0.25f));
    EXPECT_TRUE(streaming.SetKind(music, kStreamSound));
    // Changes show in the info of the next read, so one frame is enough to see them.
    streaming.ReadStream(0, out, 1, info);
    EXPECT_EQ(info.volume, 0.25f);
    EXPECT_EQ(info.kind, kStreamSound);
    // Back to music, or closing by kind below would take this stream too.
    EXPECT_TRUE(streaming.SetKind(music, kStreamMusic));
    EXPECT_FALSE(streaming.SetVolume(music + 5, 1));

    streaming.CloseAllOfKind(kStreamSound);
    EXPECT_TRUE(streaming.IsValid(music));
    EXPECT_FALSE(streaming.IsValid(sound));
    // A closed slot inside the table gives 0 frames and a cleared info, whereas a slot past the
    // table gives -1. A reader can therefore walk the slots until the first -1.
    EXPECT_EQ(streaming.ReadStream(1, out, 10, info), 0);
    EXPECT_EQ(info.volume, 0.0f);
    EXPECT_EQ(info.kind, 0);
    EXPECT_EQ(streaming.ReadStream(2, out, 10, info), -1);

    streaming.CloseAll();
    EXPECT_FALSE(streaming.IsValid(music));
    // Closing everything also empties the table: slot 0 now lies past its end, and the next open
    // starts from slot 0 again.
    EXPECT_EQ(streaming.ReadStream(0, out, 10, info), -1);
    EXPECT_EQ(streaming.Open(RampSource(100), 1, false, 0, 1, kStreamMusic) & MusicStreaming::kHandleMask, 0);
}

TEST(MusicStreaming, LogsTheHighWaterMarkOfLiveStreams)
{
    AudioTest::LogCapture log;
    MusicStreaming streaming;
    // The mark belongs to the process, not to the service, and earlier tests may have raised it.
    // The loop opens one stream more than the mark, so just its last open logs a line.
    const int32_t before = MusicStreaming::MaxLiveStreams();
    std::vector<int32_t> handles;
    for (int32_t i = 0; i <= before; ++i)
        handles.push_back(streaming.Open(RampSource(100), 1, true, 0, 1, kStreamMusic));
    const std::string expected = "Maximum bg sound streaming handles: " + std::to_string(before + 1);
    EXPECT_EQ(StreamMaximumLines(log), std::vector<std::string>{expected});

    EXPECT_TRUE(streaming.Close(handles[0], 0));
    handles[0] = streaming.Open(RampSource(100), 1, true, 0, 1, kStreamMusic);
    EXPECT_EQ(StreamMaximumLines(log).size(), 1u);              // the same count again: nothing

    streaming.Open(RampSource(100), 1, true, 0, 1, kStreamMusic);
    const std::string raised = "Maximum bg sound streaming handles: " + std::to_string(before + 2);
    EXPECT_EQ(StreamMaximumLines(log), (std::vector<std::string>{expected, raised}));
    EXPECT_EQ(MusicStreaming::MaxLiveStreams(), before + 2);
}

TEST(MusicStreaming, RatesAndTargets)
{
    // The targets are half a second in blocks of 256 frames, rounded up: 22050 / 256 = 86.1 gives
    // 87, 96000 / 256 is exactly 375, and 24000 / 256 = 93.75 gives 94.
    EXPECT_EQ(MusicStreaming::TargetBlocksForRate(44100), 87);
    EXPECT_EQ(MusicStreaming::BlockCountForRate(44100), 256);
    EXPECT_EQ(MusicStreaming::TargetBlocksForRate(192000), 375);
    EXPECT_EQ(MusicStreaming::BlockCountForRate(192000), 1024);
    MusicStreaming streaming;
    EXPECT_EQ(streaming.GetTargetBlocks(), 87);
    EXPECT_TRUE(streaming.SetSampleRate(44100));
    EXPECT_FALSE(streaming.SetSampleRate(0));
    EXPECT_FALSE(streaming.SetSampleRate(-5));
    EXPECT_TRUE(streaming.SetSampleRate(48000));
    EXPECT_EQ(streaming.GetSampleRate(), 48000);
    EXPECT_EQ(streaming.GetTargetBlocks(), 94);
}

// A stream of 1000 frames: 87 blocks prefilled, the fourth holding the last
// 232 frames and silence, the rest silence; reads take whole blocks and keep
// the rest of the last one.
TEST(MusicStreaming, PrefilledBlocksAndLeftovers)
{
    MusicStreaming streaming;
    const int32_t handle = streaming.Open(RampSource(1000), 1, false, 0, 1, kStreamMusic);
    // With the thread stopped nothing is queued after the prefill and the ended stream stays, so
    // the counts below are exact.
    streaming.StopThread();
    ASSERT_EQ(handle, 1 << 24);

    // Neither the ramp nor silence contains -7, so a frame that was not written shows.
    std::vector<int16_t> out(kStreamPrefillFrames + 10, -7);
    StreamInfo info;
    // Takes two blocks, 512 frames, and leaves 212 over. The next two reads use up 1 and 211 of
    // them, which brings the fourth to a block boundary.
    ASSERT_EQ(streaming.ReadStream(0, out.data(), 300, info), 300);
    ASSERT_EQ(streaming.ReadStream(0, out.data() + 300, 1, info), 1);       // from the leftover
    ASSERT_EQ(streaming.ReadStream(0, out.data() + 301, 211, info), 211);   // the leftover's end
    ASSERT_EQ(streaming.ReadStream(0, out.data() + 512, kStreamPrefillFrames, info), kStreamPrefillFrames - 512);
    // Passes the start of out again, which does no harm to the comparison below because no frame
    // is delivered.
    EXPECT_EQ(streaming.ReadStream(0, out.data(), 10, info), 0);            // the queue ran dry
    for (int32_t i = 0; i < kStreamPrefillFrames; ++i)
        ASSERT_EQ(out[size_t(i)], i < 1000 ? i + 1 : 0) << i;
    EXPECT_TRUE(streaming.IsValid(handle));               // no thread: nobody removes it
}

// The source ends in the fourth block, but the silence queued behind it counts as well: the stream
// stays until the full prefill has been read.
TEST(MusicStreaming, EndedStreamIsRemovedOnceEveryBlockIsRead)
{
    MusicStreaming streaming;
    const int32_t handle = streaming.Open(RampSource(1000), 1, false, 0, 1, kStreamMusic);
    std::vector<int16_t> out(kStreamPrefillFrames);
    StreamInfo info;
    ASSERT_EQ(streaming.ReadStream(0, out.data(), kStreamPrefillFrames - 100, info), kStreamPrefillFrames - 100);
    Thread::Sleep(50);
    EXPECT_TRUE(streaming.IsValid(handle));               // blocks still queued
    ASSERT_EQ(streaming.ReadStream(0, out.data(), 100, info), 100);
    EXPECT_TRUE(WaitUntilStreamInvalid(streaming, handle));
}

// A leftover still holding frames keeps an ended stream alive.
TEST(MusicStreaming, EndedStreamWaitsForItsLeftover)
{
    MusicStreaming streaming;
    const int32_t handle = streaming.Open(RampSource(1000), 1, false, 0, 1, kStreamMusic);
    std::vector<int16_t> out(kStreamPrefillFrames);
    StreamInfo info;
    // 86 blocks hold 22016 frames, so this read takes 246 frames of the last block. The queue is
    // then empty and 10 frames wait in the leftover.
    ASSERT_EQ(streaming.ReadStream(0, out.data(), kStreamPrefillFrames - 10, info), kStreamPrefillFrames - 10);
    Thread::Sleep(50);
    EXPECT_TRUE(streaming.IsValid(handle));
    ASSERT_EQ(streaming.ReadStream(0, out.data(), 10, info), 10);
    EXPECT_TRUE(WaitUntilStreamInvalid(streaming, handle));
}

TEST(MusicStreaming, LoopingStreamRepeatsWithoutAGap)
{
    MusicStreaming streaming;
    ASSERT_GE(streaming.Open(RampSource(1000), 1, true, 0, 1, kStreamMusic), 0);
    // 50000 frames go well past the prefill, so the thread has to refill while this reads. The
    // loop point falls inside a block, since 1000 is 3 x 256 + 232.
    const std::vector<int16_t> frames = ReadFrames(streaming, 0, 50000, 1);
    ASSERT_EQ(frames.size(), 50000u);
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], int16_t(i % 1000 + 1)) << i;
}

TEST(MusicStreaming, FadeInRampsOverItsLength)
{
    MusicStreaming streaming;
    ASSERT_GE(streaming.Open(ConstantSource(1000, 20001), 1, true, 1.0f, 1, kStreamMusic), 0);
    // Pieces of 700 frames don't line up with blocks of 256, so the gain must carry on across
    // blocks and reads. The last 900 frames lie beyond the fade.
    const std::vector<int16_t> frames = ReadFrames(streaming, 0, 45000, 1, 700);
    ASSERT_EQ(frames.size(), 45000u);
    StreamGainModel model{0, 1, 1.0 / 44100.0};
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], model.Next(20001)) << i;
    // Fixed points that don't depend on the model: silence at the start, half the level halfway,
    // the full level after one second.
    EXPECT_EQ(frames[0], 0);
    EXPECT_NEAR(frames[22050], 10000, 2);
    EXPECT_EQ(frames[44100], 20001);
}

// Steps of 1/64 at 32768 Hz: exact gains that meet halves, which round away from zero.
TEST(MusicStreaming, FadeRoundsHalvesAwayFromZero)
{
    MusicStreaming streaming;
    ASSERT_TRUE(streaming.SetSampleRate(32768));
    std::vector<int16_t> samples;
    // Odd values with alternating signs, so that a gain of one half gives halves in both
    // directions.
    for (int32_t i = 0; i < 256; ++i)
        samples.push_back(int16_t(i % 2 ? -(2 * i + 1) : 2 * i + 1));
    // Frame 48 would be 97, and 97 x 0.75 = 72.75 is no half; -22 gives a negative one. The fade
    // of 1/512 second is 64 frames at this rate.
    samples[48] = -22;    ASSERT_GE(streaming.Open(SourceOf(WavOf(samples, 1, 32768)), 1, true, 1.0f / 512.0f, 1, kStreamMusic), 0);
    const std::vector<int16_t> frames = ReadFrames(streaming, 0, 256, 1);
    ASSERT_EQ(frames.size(), 256u);
    EXPECT_EQ(frames[32], 33);                            // 65 x 0.5 = 32.5 -> 33
    EXPECT_EQ(frames[48], -17);                           // -22 x 0.75 = -16.5 -> -17
    for (size_t i = 0; i < frames.size(); ++i) {
        const double gain = i < 64 ? double(i) / 64.0 : 1.0;
        const double exact = double(samples[i]) * gain;
        // Rounds by floor on the magnitude instead of std::round, so the expected value comes from
        // a separate calculation.
        EXPECT_EQ(frames[i], int16_t(exact < 0 ? -std::floor(-exact + 0.5) : std::floor(exact + 0.5))) << i;
    }
}

TEST(MusicStreaming, FadeOutLowersTheGainThenTheStreamGoes)
{
    MusicStreaming streaming;
    const int32_t handle = streaming.Open(ConstantSource(1000, -30001), 1, true, 0, 1, kStreamMusic);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(ReadFrames(streaming, 0, 100, 1), std::vector<int16_t>(100, -30001));
    // Blocks queued before this call are already waiting, yet the fade starts with the next frame
    // read: the gain is applied on reading, not when a block is filled. The handle stays valid
    // while the fade runs.
    EXPECT_TRUE(streaming.Close(handle, 2.0f));
    EXPECT_TRUE(streaming.IsValid(handle));
    // Read on past the fade's end; the thread may remove the stream first.
    const std::vector<int16_t> frames = ReadFrames(streaming, 0, 88300, 1, 1000);
    ASSERT_GE(frames.size(), 88150u);
    // Two seconds are 88200 frames, and the negative step takes the model's downward branch.
    StreamGainModel model{1, 0, -1.0 / 88200.0};
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(frames[i], model.Next(-30001)) << i;
    EXPECT_EQ(frames.back(), 0);                          // faded out and not yet removed: silence
    EXPECT_TRUE(WaitUntilStreamInvalid(streaming, handle));
    int16_t out[4];
    StreamInfo info;
    EXPECT_EQ(streaming.ReadStream(0, out, 4, info), 0);
}
