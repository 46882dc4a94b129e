/*
 * Tests how raw bytes and WAV files become the 16-bit data that the mixer plays. SetData converts
 * bytes but leaves the sample not ready; Prepare then unrolls the loop or fades the end and
 * appends a guard frame; LoadFromStream gives a ready sample in one call, from files built in
 * memory. The last two tests play a loaded sample through SoftwareMixer and MixVoice. Many
 * expected results are picked frame by frame from a numbered input, so a frame copied from the
 * wrong place shows as a wrong value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "audio/mixer/AudioSample.h"
#include "audio/mixer/MixTables.h"
#include "audio/mixer/MixVoice.h"
#include "audio/mixer/SoftwareMixer.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/MixTestSupport.h"
#include "core/io/MemoryStream.h"

struct AudioSampleTest : testing::Test {
    // GoogleTest calls this once before the first test of the suite, so the tests share the tables
    // it builds.
    static void SetUpTestSuite() { Audio::BuildTables(); }
};

namespace {

// Frame i holds 1000 + 10 i: every frame is recognisable after Prepare.
std::vector<int16_t> NumberedFrames(int32_t frames)
{
    // The values fit int16_t up to frame 3176 (32760); the tests ask for at most 100 frames.
    std::vector<int16_t> out;
    for (int32_t i = 0; i < frames; ++i)
        out.push_back(int16_t(1000 + 10 * i));
    return out;
}

// Picks frames in the order given. An index may repeat, as in {10, 10}, but must lie inside from,
// since operator[] does not check it.
std::vector<int16_t> FramesOf(const std::vector<int16_t>& from, std::initializer_list<int32_t> indices)
{
    std::vector<int16_t> out;
    for (int32_t i : indices)
        out.push_back(from[size_t(i)]);
    return out;
}

// Both ends are included, and direction is 1 or -1: Range(v, 19, 10, -1) gives ten frames, from 19
// down to 10. The loop condition turns with the direction, so a descending range stops at last
// too.
std::vector<int16_t> Range(const std::vector<int16_t>& from, int32_t first, int32_t last, int32_t direction = 1)
{
    std::vector<int16_t> out;
    for (int32_t i = first; direction > 0 ? i <= last : i >= last; i += direction)
        out.push_back(from[size_t(i)]);
    return out;
}

std::vector<int16_t> Join(std::initializer_list<std::vector<int16_t>> parts)
{
    std::vector<int16_t> out;
    for (const std::vector<int16_t>& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The values are interleaved: six of them in two channels make three frames. Format tag 1 is PCM.
// Sixteen-bit data has an even size, so the chunk needs no pad byte.
AudioTest::Bytes WavFile(uint32_t channels, uint32_t rate, const std::vector<int16_t>& values)
{
    return AudioTest::RiffFile({AudioTest::FormatChunk(1, channels, rate, 16),
                                AudioTest::Chunk("data", AudioTest::Samples16(values))});
}

// The stream lives only for this call, while the tests look at the sample afterwards, so the
// sample must not depend on the stream once loaded.
bool LoadBytes(AudioSample& sample, const AudioTest::Bytes& file, bool loop)
{
    MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    return sample.LoadFromStream(&stream, loop);
}

}  // namespace

TEST_F(AudioSampleTest, PrepareShapesLoopsAndFades)
{
    const std::vector<int16_t> v30 = NumberedFrames(30);
    const std::vector<int16_t> v100 = NumberedFrames(100);
    // A 16-frame sample is fade from start to end: frame 0 is already down to 15360, frame 14 is
    // 1024 and frame 15 is 0.
    std::vector<int16_t> fade16;
    for (int32_t j = 0; j < 15; ++j)
        fade16.push_back(int16_t(16384 - (j + 1) * 1024));            // 16384 x (65536 - (j + 1) 4096) / 65536
    fade16.push_back(0);
    fade16.push_back(0);                                              // the guard
    struct Case {
        const char* name;
        std::vector<int16_t> values;
        int32_t loopMode, loopStart, loopEnd;
        std::vector<int16_t> data;                                    // after Prepare, the guard included
        int32_t length, mode, start, end;
    };
    // Loop ends are exclusive: the loop 10..20 plays frames 10 to 19, the data is cut to 20
    // frames, and the guard repeats frame 10, which is heard after 19. Ping-pong loops are
    // unrolled into forward ones, so their mode is 1 afterwards. Mode 2 appends frames 19 down to
    // 10, giving 20 + 10 = 30 frames; mode 3 leaves out both ends and appends 18 down to 11,
    // giving 20 + 8 = 28.
    const Case cases[] = {
        {"16-frame one-shot fades on every frame", std::vector<int16_t>(16, 16384), 0, 0, 0, fade16, 16, 0, 0, 0},
        // d = 65536 / 3 = 21845: 30000 x 43691 / 65536 and 30000 x 21846 / 65536, toward zero.
        {"3-frame one-shot", {30000, 30000, 30000}, 0, 0, 0, {20000, 10000, 0, 0}, 3, 0, 0, 0},
        {"3-frame one-shot, negative values toward zero", {-30000, -30000, -30000}, 0, 0, 0, {-20000, -10000, 0, 0},
         3, 0, 0, 0},
        {"forward loop 10..20 on 100 frames", v100, 1, 10, 20, Join({Range(v100, 0, 19), FramesOf(v100, {10})}), 20, 1,
         10, 20},
        {"loop end past the length is clamped", v30, 1, 10, 500, Join({v30, FramesOf(v30, {10})}), 30, 1, 10, 30},
        {"ping-pong repeating the ends", v30, 2, 10, 20,
         Join({Range(v30, 0, 19), Range(v30, 19, 10, -1), FramesOf(v30, {11})}), 30, 1, 10, 30},
        {"ping-pong without repeating the ends", v30, 3, 10, 20,
         Join({Range(v30, 0, 19), Range(v30, 18, 11, -1), FramesOf(v30, {10})}), 28, 1, 10, 28},
        {"ping-pong over one frame", v30, 2, 10, 11, Join({Range(v30, 0, 10), FramesOf(v30, {10, 10})}), 12, 1, 10,
         12},
        {"negative loop start counts from 0", v30, 1, -5, 4, Join({Range(v30, 0, 3), FramesOf(v30, {0})}), 4, 1, 0, 4},
    };
    for (const Case& c : cases) {
        const Ref<AudioSample> sample = MixTest::Sample16(c.values, 44100, c.loopMode, c.loopStart, c.loopEnd);
        EXPECT_TRUE(sample->ready) << c.name;
        EXPECT_EQ(MixTest::Values16(*sample), c.data) << c.name;
        EXPECT_EQ(sample->length, c.length) << c.name;
        EXPECT_EQ(sample->loopMode, c.mode) << c.name;
        // The loop bounds count only for a loop; the zeros in the one-shot rows are not compared.
        if (c.mode != 0) {
            EXPECT_EQ(sample->loopStart, c.start) << c.name;
            EXPECT_EQ(sample->loopEnd, c.end) << c.name;
        }
    }
}

TEST_F(AudioSampleTest, LoopsThatCannotLoopBecomeOneShot)
{
    const std::vector<int16_t> values(30, 8000);
    const struct {
        const char* name;
        // With the end limited to the 30 frames there are, each of these ranges is empty, so there
        // is nothing to repeat.
        int32_t mode, start, end;
    } cases[] = {{"start after end", 1, 20, 10}, {"start equals end", 2, 10, 10}, {"start past the length", 3, 40, 50}};
    for (const auto& c : cases) {
        const Ref<AudioSample> sample = MixTest::Sample16(values, 44100, c.mode, c.start, c.end);
        EXPECT_EQ(sample->loopMode, 0) << c.name;
        EXPECT_EQ(sample->length, 30) << c.name;
        const std::vector<int16_t> data = MixTest::Values16(*sample);
        // Thirty frames and the guard. This has to be an ASSERT because indices 29 and 30 are read
        // below.
        ASSERT_EQ(data.size(), 31u) << c.name;
        // The fade covers only the last 16 frames, so the first of 30 keeps its value.
        EXPECT_EQ(data[0], 8000) << c.name;
        EXPECT_EQ(data[29], 0) << c.name;                            // faded out
        EXPECT_EQ(data[30], 0) << c.name;
    }
}

TEST_F(AudioSampleTest, SetDataConvertsEveryFormat)
{
    struct Case {
        const char* name;
        uint8_t bits, channels;
        std::vector<uint8_t> bytes;
        int32_t byteOrder;
        bool isSigned;
        std::vector<int16_t> values;                                  // before Prepare
    };
    // Eight-bit values are centred and multiplied by 256: unsigned 0xFF gives (255 - 128) x 256 =
    // 32512, signed 0xFF is -1 and gives -256. Unsigned 16-bit values lose 32768, so 0xFFFF
    // becomes 32767 and big-endian 80 01 becomes 1. Byte order 0 is little-endian and 2 big-endian
    // in these rows.
    const Case cases[] = {
        {"unsigned 8-bit", 8, 1, {0x80, 0x00, 0xFF, 0x81}, 0, false, {0, -32768, 32512, 256}},
        {"signed 8-bit", 8, 1, {0x80, 0x7F, 0x00, 0xFF}, 0, true, {-32768, 32512, 0, -256}},
        {"signed 16-bit little-endian", 16, 1, {0x34, 0x12, 0x00, 0x80}, 0, true, {0x1234, -32768}},
        {"signed 16-bit big-endian", 16, 1, {0x12, 0x34, 0x80, 0x00}, 2, true, {0x1234, -32768}},
        {"unsigned 16-bit little-endian", 16, 1, {0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF}, 0, false, {0, -32768, 32767}},
        {"unsigned 16-bit big-endian", 16, 1, {0x80, 0x01, 0x00, 0x00}, 2, false, {1, -32768}},
        {"two channels, partial frame dropped", 16, 2, {1, 0, 2, 0, 3, 0, 4, 0, 5, 0}, 0, true, {1, 2, 3, 4}},
        {"odd byte of 16-bit data dropped", 16, 1, {7, 0, 9}, 0, true, {7}},
    };
    for (const Case& c : cases) {
        AudioSample sample;
        // The stated length counts whole frames, while the size passed to SetData still includes
        // the remainder: 10 bytes at 4 per frame are 2 frames, and the last 2 bytes must be
        // ignored.
        const int32_t frameBytes = c.channels * c.bits / 8;
        const AudioSampleInfo info{22050, 0, 0, int32_t(c.bytes.size()) / frameBytes, c.bits, c.channels, 0};
        ASSERT_TRUE(sample.SetData(info, c.bytes.data(), int32_t(c.bytes.size()), c.byteOrder, c.isSigned)) << c.name;
        // Only SetData has run, so the values compared below have neither a fade nor a guard
        // frame.
        EXPECT_FALSE(sample.ready) << c.name;
        EXPECT_EQ(sample.bits, 16) << c.name;
        EXPECT_EQ(sample.sampleRate, 22050) << c.name;
        EXPECT_EQ(MixTest::Values16(sample), c.values) << c.name;
    }
}

TEST_F(AudioSampleTest, SetDataRefusesWhatItCannotHold)
{
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        AudioSampleInfo info;
        const void* data;
        int32_t size;
        bool expected;
    };
    // Zero bytes are accepted, even with a null pointer and a stated length of 4: the result is an
    // empty sample. A negative byte count is an error instead.
    const Case cases[] = {
        {"12 bits", {44100, 0, 0, 4, 12, 1, 0}, bytes, 8, false},
        {"3 channels", {44100, 0, 0, 1, 16, 3, 0}, bytes, 8, false},
        {"no channels", {44100, 0, 0, 1, 16, 0, 0}, bytes, 8, false},
        {"negative length", {44100, 0, 0, -1, 16, 1, 0}, bytes, 8, false},
        {"no data, no bytes", {44100, 0, 0, 4, 16, 1, 0}, nullptr, 0, true},
        {"no bytes", {44100, 0, 0, 4, 16, 1, 0}, bytes, 0, true},
        {"negative byte count", {44100, 0, 0, 4, 16, 1, 0}, bytes, -8, false},
    };
    for (const Case& c : cases) {
        AudioSample sample;
        EXPECT_EQ(sample.SetData(c.info, c.data, c.size, 0, true), c.expected) << c.name;
        // Accepted or refused, each case must leave the sample empty and not ready.
        EXPECT_FALSE(sample.ready) << c.name;
        EXPECT_EQ(sample.length, 0) << c.name;
        EXPECT_EQ(sample.data.count, 0) << c.name;
    }
}

// The length never passes the frames supplied: Prepare would copy past the data.
TEST_F(AudioSampleTest, LengthIsLimitedToTheDataGiven)
{
    const std::vector<int16_t> values = NumberedFrames(100);
    AudioSample sample;
    // The info claims 1000 frames and a loop of 10 to 900, but 200 bytes of 16-bit mono hold only
    // 100 frames. The length is cut before Prepare runs; the loop end is checked after it.
    ASSERT_TRUE(sample.SetData(AudioSampleInfo{44100, 10, 900, 1000, 16, 1, 1}, values.data(), 200, 0, true));
    EXPECT_EQ(sample.length, 100);
    ASSERT_TRUE(sample.Prepare());
    EXPECT_EQ(sample.length, 100);
    EXPECT_EQ(sample.loopEnd, 100);
    EXPECT_EQ(MixTest::Values16(sample), Join({values, FramesOf(values, {10})}));
}

TEST_F(AudioSampleTest, LoadFromStreamKeepsTheFileAsItIs)
{
    const std::vector<int16_t> mono = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000};
    const std::vector<int16_t> stereo = {1, -1, 2, -2, 3, -3};
    const std::vector<int16_t> six(6 * 4, 5);
    struct Case {
        const char* name;
        AudioTest::Bytes file;
        bool loop;
        int32_t rate, channels, length, loopMode;
        std::vector<int16_t> data;
    };
    // A looping file loops as a whole, so the guard repeats its first frame, here 100. The three
    // stereo frames are so quiet that the fade takes them all to 0: 2 x 21846 / 65536 truncates to
    // 0. Their eight values are three frames and the guard, two values each. The 24 six-channel
    // values are 4 frames, stored as 8 values plus a guard of 2.
    const Case cases[] = {
        {"looping mono", WavFile(1, 22050, mono), true, 22050, 1, 10, 1, Join({mono, {100}})},
        {"stereo", WavFile(2, 48000, stereo), false, 48000, 2, 3, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"six channels as two", WavFile(6, 8000, six), true, 8000, 2, 4, 1, std::vector<int16_t>(10, 5)},
    };
    for (const Case& c : cases) {
        AudioSample sample;
        ASSERT_TRUE(LoadBytes(sample, c.file, c.loop)) << c.name;
        EXPECT_TRUE(sample.ready) << c.name;
        EXPECT_EQ(sample.sampleRate, c.rate) << c.name;
        EXPECT_EQ(sample.channels, c.channels) << c.name;
        EXPECT_EQ(sample.bits, 16) << c.name;
        EXPECT_EQ(sample.length, c.length) << c.name;
        EXPECT_EQ(sample.loopMode, c.loopMode) << c.name;
        if (c.loop) {
            EXPECT_EQ(sample.loopEnd, c.length) << c.name;
        }
        EXPECT_EQ(MixTest::Values16(sample), c.data) << c.name;
    }
}

TEST_F(AudioSampleTest, LoadFromStreamRefusesWhatIsNoSound)
{
    AudioTest::LogCapture log;
    // The header is well formed, with size 4 covering just the form type, but that type is not
    // WAVE.
    const AudioTest::Bytes notSound = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
    AudioSample sample;
    EXPECT_FALSE(LoadBytes(sample, notSound, false));
    EXPECT_FALSE(LoadBytes(sample, {}, false)) << "an empty file";
    EXPECT_FALSE(sample.LoadFromStream(nullptr, false));
    // One object has taken all three failures and must still be empty.
    EXPECT_FALSE(sample.ready);
    EXPECT_EQ(sample.data.count, 0);
}

// A "slnt" chunk may promise four billion silent frames (8 GB here): decoding
// gives up at the size limit instead of ending the process.
TEST_F(AudioSampleTest, LoadFromStreamStopsAtTheSizeLimit)
{
    AudioTest::LogCapture log;
    AudioTest::Bytes silence;
    // The chunk's body is only this 32-bit count, so a tiny file can ask for gigabytes of output.
    AudioTest::Put32(silence, 0xFFFFFFFF);
    const AudioTest::Bytes file =
        AudioTest::RiffFile({AudioTest::FormatChunk(1, 2, 44100, 16), AudioTest::Chunk("slnt", silence),
                             AudioTest::Chunk("data", AudioTest::Samples16({1, 2}))});
    Ref<AudioSample> sample(new AudioSample);
    EXPECT_FALSE(LoadBytes(*sample, file, false));
    EXPECT_FALSE(sample->ready);
    EXPECT_EQ(sample->length, 0);
    EXPECT_EQ(sample->data.count, 0);
    // The failure must also be reported in the log.
    ASSERT_FALSE(log.lines.empty());
    // The same object loads a sound afterwards.
    EXPECT_TRUE(LoadBytes(*sample, WavFile(1, 44100, {1, 2, 3}), false));
    EXPECT_EQ(sample->length, 3);
}

TEST_F(AudioSampleTest, HalfRateFilePlaysAtHalfStep)
{
    const AudioTest::Bytes file = WavFile(1, 22050, std::vector<int16_t>(2000, 1000));
    Ref<AudioSample> sample(new AudioSample);
    ASSERT_TRUE(LoadBytes(*sample, file, true));
    EXPECT_EQ(sample->sampleRate, 22050);
    SoftwareMixer mixer;
    MixSource* source = mixer.CreateSource();
    ASSERT_NE(source, nullptr);
    source->SetSample(sample.Get());
    source->SetVolume(1.0f);
    source->Play(true);
    // Two values for each of the 100 frames mixed.
    std::vector<int32_t> out(2 * 100, 0);
    mixer.Mix(out.data(), 100);
    // 22050 / 44100 is half a source frame per output frame: whole step 0 and fraction 32768 of
    // 65536. After 100 output frames the position is 50, far from the loop end at 2000.
    EXPECT_EQ(source->GetVoiceState().step, 0);
    EXPECT_EQ(source->GetVoiceState().stepFraction, 32768);
    EXPECT_EQ(source->GetVoiceState().position, 50);
    // The source is freed while the mixer and the sample it plays still exist; both are destroyed
    // at the end of the scope.
    MixSource::Free(source);
}

// A two-channel file plays one value per frame (both channels mixed), at its
// own pitch and for its own length.
TEST_F(AudioSampleTest, StereoFilePlaysAtItsOwnPitchAndLength)
{
    constexpr int32_t kFrames = 22050;
    // Both channels carry the same tone, so their mix should equal either one, which lets the
    // output be compared with the left values below.
    const std::vector<int16_t> tone = AudioTest::SineInt16(440.0, 44100.0, kFrames, 0.5, 2);
    Ref<AudioSample> sample(new AudioSample);
    ASSERT_TRUE(LoadBytes(*sample, WavFile(2, 44100, tone), false));
    ASSERT_EQ(sample->channels, 2);
    ASSERT_EQ(sample->length, kFrames);
    MixVoiceState state;
    state.volume = kMixUnityVolume;
    state.step = 1;
    // The extra 1000 frames show what follows the end of the sample.
    std::vector<int32_t> out(kFrames + 1000, 0);
    ASSERT_TRUE(MixVoice(int32_t(out.size()), out.data(), 1, sample.Get(), &state));
    EXPECT_EQ(state.position, kFrames);
    std::vector<double> played(out.begin(), out.begin() + kFrames);
    // Within 1 %. Taking the interleaved values for mono frames would play each one twice and give
    // 220 Hz.
    EXPECT_NEAR(MixTest::PeakFrequency(played, 44100.0), 440.0, 4.4);
    // The last 16 frames are left out because the end fade changes them. An ASSERT stops at the
    // first wrong frame instead of reporting thousands.
    for (int32_t i = 0; i < kFrames - 16; ++i)
        ASSERT_NEAR(out[size_t(i)], tone[2 * size_t(i)], 1) << i;
    // Silence starts with the last frame of the sample, which the fade takes to 0, and lasts
    // through the extra frames.
    for (size_t i = kFrames - 1; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
}
