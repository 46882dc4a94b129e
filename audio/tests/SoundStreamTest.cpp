/*
 * Reads small WAV files built in memory through a SoundStream and compares the samples with a
 * rising ramp, so a sample's value tells which file frame it came from. RampFile makes the file,
 * Ramp gives the samples expected from any frame on, and OpenStream joins file, memory stream and
 * sound stream at the file's own rate. Tests that need resampling change the output rate
 * afterwards and, in one case, run a separate resampler over the same frames as reference. The
 * rest cover padding, looping, seeking, refused settings, closing and damaged input.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/playback/SoundStream.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/ResamplerTestSupport.h"

using namespace AudioTest;

namespace {

// At 1000 frames a second, seconds turn into frame positions by eye: 2.4 s is frame 2400.
constexpr int32_t kRate = 1000;

// A mono 16-bit file whose frame i holds i + 1 (so no frame of it is silent).
Bytes RampFile(int32_t frames, int32_t rate = kRate)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    // The value has to fit 16 bits, which limits a ramp to 32767 frames; the longest here has
    // 5000.
    for (int32_t i = 0; i < frames; ++i)
        samples[size_t(i)] = int16_t(i + 1);
    return RiffFile({FormatChunk(1, 1, uint32_t(rate), 16), Chunk("data", Samples16(samples))});
}

// The samples a read should give from file frame first on: Ramp(2000, 3) is 2001, 2002, 2003.
std::vector<int16_t> Ramp(int32_t first, int32_t count)
{
    std::vector<int16_t> out;
    for (int32_t i = 0; i < count; ++i)
        out.push_back(int16_t(first + i + 1));
    return out;
}

// A stream over a file, reading mono 16-bit at the file's rate unless set otherwise.
struct OpenStream {
    explicit OpenStream(const Bytes& file, bool threadSafe = false)
        : bytes(file), memory(MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()))), stream(threadSafe)
    {
        // The result is stored instead of asserted, because a constructor cannot hold a fatal
        // assertion and some tests open bad files on purpose.
        opened = stream.Open(&memory);
        stream.SetOutputRate(kRate);
        stream.SetOutputFormat(kSampleS16, 1);
    }
    std::vector<int16_t> Read(int32_t frames, int32_t& got)
    {
        // Prefilled with -1, which is neither silence nor a ramp value, so frames that the read
        // left unwritten show up.
        std::vector<int16_t> out(static_cast<size_t>(frames), -1);
        ok = stream.Read(out.data(), frames, got);
        return out;
    }

    // The order of these members matters: memory is built from bytes, and stream points at memory,
    // so stream must be destroyed first.
    Bytes bytes;
    MemoryStream memory;
    SoundStream stream;
    bool opened = false;
    bool ok = false;
};

// The range must lie within v; nothing checks first + count against its size.
std::vector<int16_t> Slice(const std::vector<int16_t>& v, size_t first, size_t count)
{
    return std::vector<int16_t>(v.begin() + int64_t(first), v.begin() + int64_t(first + count));
}

}  // namespace

TEST(SoundStream, ReadsAtTheFilesRateAndPadsTheEnd)
{
    OpenStream s(RampFile(1000));
    ASSERT_TRUE(s.opened);
    int32_t got = -1;
    std::vector<int16_t> out = s.Read(1024, got);
    ASSERT_TRUE(s.ok);
    // got counts frames that came from the file, not the 24 frames of padding after them.
    EXPECT_EQ(got, 1000);
    EXPECT_EQ(Slice(out, 0, 1000), Ramp(0, 1000));
    EXPECT_EQ(Slice(out, 1000, 24), std::vector<int16_t>(24, 0));
    EXPECT_TRUE(s.stream.IsAtEnd());
    // Reading on at the end is no error: the call succeeds, reports 0 frames and still fills the
    // buffer with silence.
    out = s.Read(1024, got);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(out, std::vector<int16_t>(1024, 0));
    EXPECT_TRUE(s.stream.Rewind());
    EXPECT_FALSE(s.stream.IsAtEnd());
    out = s.Read(10, got);
    EXPECT_EQ(out, Ramp(0, 10));
}

TEST(SoundStream, LoopsOncePerRead)
{
    OpenStream s(RampFile(1000));
    s.stream.SetLooping(true);
    EXPECT_TRUE(s.stream.IsLooping());
    int32_t got = -1;
    std::vector<int16_t> out = s.Read(1024, got);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(got, 1024);
    EXPECT_EQ(Slice(out, 1000, 24), Ramp(0, 24));
    // The position restarts with the loop: 1000 frames, then 24 from the start again.
    EXPECT_EQ(s.stream.GetFramePosition(), 24);
    // A file shorter than half a read: one more pass, then silence.
    OpenStream shortFile(RampFile(300));
    shortFile.stream.SetLooping(true);
    out = shortFile.Read(1024, got);
    // Two passes of 300 frames make 600; the other 1024 - 600 = 424 stay silent although looping
    // is on.
    EXPECT_EQ(got, 600);
    EXPECT_EQ(Slice(out, 0, 300), Ramp(0, 300));
    EXPECT_EQ(Slice(out, 300, 300), Ramp(0, 300));
    EXPECT_EQ(Slice(out, 600, 424), std::vector<int16_t>(424, 0));
}

// Targets are rounded to the nearest whole second, halves upwards, and negative ones count as 0. A
// target past the end returns false and leaves the stream at its last position, even for 1e300,
// which no integer type could hold.
TEST(SoundStream, SeekTable)
{
    struct SeekCase {
        double from;               // seconds to seek first (-1: none)
        double seconds;
        bool result;
        int64_t position;
    } cases[] = {
        {-1, 2.4, true, 2 * kRate},         // whole seconds only
        {-1, 2.6, true, 3 * kRate},
        {-1, 2.5, true, 3 * kRate},
        {4, 1.0, true, kRate},              // back: from the start again
        {-1, 0.0, true, 0},
        {-1, -3.0, true, 0},
        {-1, 9.0, false, 5 * kRate},        // past the end: stops there
        {3, 1e300, false, 5 * kRate},
    };
    for (const SeekCase& c : cases) {
        // A fresh stream for each case, so none starts from the position the previous one left.
        OpenStream s(RampFile(5 * kRate));
        if (c.from >= 0) {
            ASSERT_TRUE(s.stream.Seek(c.from));
        }
        EXPECT_EQ(s.stream.Seek(c.seconds), c.result) << c.seconds;
        EXPECT_EQ(s.stream.GetFramePosition(), c.position) << c.seconds;
        EXPECT_DOUBLE_EQ(s.stream.GetPosition(), double(c.position) / kRate);
        // In this table a seek fails exactly when it runs into the end of the file.
        EXPECT_EQ(s.stream.IsAtEnd(), !c.result) << c.seconds;
        if (c.result) {
            int32_t got = 0;
            // Reading shows that the data moved along with the reported position: after seeking
            // 2.4 s the samples are 2001, 2002, 2003.
            EXPECT_EQ(s.Read(3, got), Ramp(int32_t(c.position), 3)) << c.seconds;
        }
    }
    SoundStream closed(false);
    EXPECT_FALSE(closed.Seek(1.0));
}

TEST(SoundStream, RefusedSettingsKeepTheOldOnes)
{
    OpenStream s(RampFile(100));
    EXPECT_FALSE(s.stream.SetOutputRate(0));
    EXPECT_FALSE(s.stream.SetOutputRate(-44100));
    EXPECT_FALSE(s.stream.SetOutputFormat(kSampleS16, 0));
    EXPECT_FALSE(s.stream.SetOutputFormat(kSampleU8, 1));
    EXPECT_FALSE(s.stream.SetOutputFormat(7, 1));
    // Setting the rate already in use is accepted.
    EXPECT_TRUE(s.stream.SetOutputRate(kRate));
    int32_t got = 0;
    EXPECT_EQ(s.Read(5, got), Ramp(0, 5));     // still mono 16-bit at the file's rate
    EXPECT_EQ(got, 5);
}

// A resampled read reports the frames asked for and equals the resampler run
// on the file's frames; back at the file's rate the file is read straight.
TEST(SoundStream, ResampledReadsAndBack)
{
    const Bytes file = RampFile(4000);
    for (bool highQuality : {false, true}) {
        OpenStream s(file);
        s.stream.SetHighQuality(highQuality);
        s.stream.SetFilter(true);
        // 1500 Hz out of 1000 Hz: three output frames for every two of the file.
        ASSERT_TRUE(s.stream.SetOutputRate(3 * kRate / 2));
        int32_t got = 0;
        const std::vector<int16_t> first = s.Read(700, got);
        // The second, uneven piece checks that the resampler's state carries over from one read to
        // the next.
        const std::vector<int16_t> second = s.Read(333, got);
        EXPECT_EQ(got, 333);

        auto reference = MakeResampler(highQuality ? ResamplerKind::Cubic : ResamplerKind::Linear, kSampleS16, 1,
                                       kRate, 3 * kRate / 2, true);
        const Bytes samples = Samples16(Ramp(0, 4000));
        // A frame here is 2 bytes, one 16-bit sample.
        FrameFeeder feeder(samples, 2);
        const std::vector<int16_t> expected = As<int16_t>(RunPieces(*reference, feeder, {700, 333}));
        std::vector<int16_t> both = first;
        both.insert(both.end(), second.begin(), second.end());
        EXPECT_EQ(both, expected) << highQuality;
        const int64_t position = s.stream.GetFramePosition();
        // The position counts frames handed to the resampler, not frames of output.
        EXPECT_EQ(position, int64_t(feeder.FramesFed()));

        ASSERT_TRUE(s.stream.SetOutputRate(kRate));
        // The straight read goes on at the frame after the last one the resampler was fed.
        EXPECT_EQ(s.Read(10, got), Ramp(int32_t(position), 10));
        EXPECT_EQ(got, 10);
    }
}

// Past the end of a resampled file: silence, and the loop rewinds into the
// resampler's input as well.
TEST(SoundStream, ResampledEndAndLoop)
{
    OpenStream plain(RampFile(100));
    plain.stream.SetOutputRate(2 * kRate);
    int32_t got = 0;
    std::vector<int16_t> out = plain.Read(400, got);
    // All 400 frames are reported although the file fills only about 200, unlike a read at the
    // file's own rate.
    EXPECT_EQ(got, 400);
    EXPECT_TRUE(plain.stream.IsAtEnd());
    // The check starts at 210 instead of 200, which leaves ten frames for the resampler to run
    // out.
    EXPECT_EQ(Slice(out, 210, 190), std::vector<int16_t>(190, 0));

    OpenStream looping(RampFile(100));
    looping.stream.SetLooping(true);
    looping.stream.SetOutputRate(2 * kRate);
    out = looping.Read(400, got);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[200], 1);       // frame 0 again after 100 frames at twice the rate
    // Output frame 398 is input frame 199, the last of the second pass, which holds 100.
    EXPECT_EQ(out[398], 100);
}

TEST(SoundStream, OpenCloseAndFailures)
{
    // Forty equal bytes form no RIFF header, so opening must fail.
    const Bytes junk(40, 'j');
    OpenStream failed(junk);
    EXPECT_FALSE(failed.opened);
    EXPECT_FALSE(failed.stream.IsOpen());
    EXPECT_TRUE(failed.stream.IsAtEnd());
    int32_t got = -1;
    failed.Read(10, got);
    EXPECT_FALSE(failed.ok);
    EXPECT_FALSE(failed.stream.Rewind());

    OpenStream s(RampFile(100), true);        // with its lock
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.stream.GetChannels(), 1);
    EXPECT_EQ(s.stream.GetSampleRate(), kRate);
    // 100 frames at 1000 Hz last 0.1 s, yet the duration reads 0.
    EXPECT_EQ(s.stream.GetDuration(), 0.0);
    // Moves the position off 0, so that the 0 expected after Close shows a reset.
    s.Read(50, got);
    EXPECT_TRUE(s.stream.Close());
    EXPECT_FALSE(s.stream.IsOpen());
    EXPECT_TRUE(s.stream.IsAtEnd());
    EXPECT_EQ(s.stream.GetFramePosition(), 0);
    s.Read(10, got);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(got, 0);

    // A counted stream stays alive while the sound stream holds it.
    Ref<Stream> counted(new MemoryStream);
    const Bytes file = RampFile(20);
    int32_t written = 0;
    counted->Write(file.data(), int32_t(file.size()), written);
    // Writing leaves the memory stream at its end; Open has to start at the header.
    counted->Rewind();
    SoundStream owner(false);
    ASSERT_TRUE(owner.Open(counted));
    // Drops the test's own reference, so the read below works only if owner holds one.
    counted.Reset();
    owner.SetOutputRate(kRate);
    owner.SetOutputFormat(kSampleS16, 1);
    std::vector<int16_t> out(20);
    ASSERT_TRUE(owner.Read(out.data(), 20, got));
    EXPECT_EQ(out, Ramp(0, 20));
}

// A failing decoder fails the read.
TEST(SoundStream, DecoderErrorsFailReads)
{
    Bytes file = RampFile(100);
    file.erase(file.end() - 10, file.end());  // the data chunk ends early
    OpenStream s(file);
    int32_t got = 0;
    // The header still announces 200 bytes of samples, but only 190 are left.
    s.Read(200, got);
    EXPECT_FALSE(s.ok);
    OpenStream seeking(file);
    EXPECT_FALSE(seeking.stream.Seek(1.0));
}
