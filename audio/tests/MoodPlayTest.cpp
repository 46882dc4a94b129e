// Mood playback with a given seed, over chunk files made by the kwl encoder
// and mounted in the file system from memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio/files/SoundFile.h"
#include "audio/mood/MoodFile.h"
#include "audio/tests/KwlTestSupport.h"
#include "core/io/MemoryStream.h"
#include "core/io/Vfs.h"
#include "script/compiler/tests/ScriptArchive.h"

// Mono chunks of 512 frames at 8192 Hz (a duration exact in floats), so each
// hands over after 256 frames, and two of 44100 frames at 44100 Hz at the
// constant levels 30000 and 10000 (the second also as "endless.kwl", whose
// header claims 2^64 - 1 frames).
class MoodPlayTest : public ::testing::Test {
protected:
    // The tests read 256 frames at a time, half of this length, so that a read ends exactly at a
    // transition. A change here has to go along with those buffer sizes.
    static constexpr int32_t kShortFrames = 512;
    static constexpr int32_t kShortRate = 8192;

    void SetUp() override
    {
        // Asked before Create, so that TearDown destroys a file system made here and leaves one
        // that was already there in place.
        ownsVfs_ = Vfs::Get() == nullptr;
        if (ownsVfs_)
            Vfs::Create();
        std::vector<ScriptTest::ArchiveFile> files;
        AddChunk(files, "a.kwl", Ramp(kShortFrames, 100), kShortRate);
        AddChunk(files, "b.kwl", Ramp(kShortFrames, -100), kShortRate);
        AddChunk(files, "loud.kwl", std::vector<int16_t>(44100, 30000), 44100);
        AddChunk(files, "soft.kwl", std::vector<int16_t>(44100, 10000), 44100);
        // The soft chunk with a header that claims 2^64 - 1 frames.
        files.push_back({"endless.kwl", files.back().second});
        // files.back() is now the copy, so soft.kwl keeps its own header. Bytes 24 to 31 become
        // 0xFF, and 64 set bits are 2^64 - 1. The samples stay equal, which lets the test compare
        // with the decoded soft chunk.
        files.back().second.replace(24, 8, 8, '\xFF');
        archive_ = ScriptTest::BuildStoredZip(files);
        // The mount gets a bare pointer, so the zip is built into a member: its bytes outlive this
        // function and stay in place until TearDown has unmounted them.
        ASSERT_TRUE(Vfs::Get()->MountMemory(archive_.data(), int32_t(archive_.size()), String("mood.zip"), nullptr));
    }

    void TearDown() override
    {
        Vfs::Get()->Unmount(String("mood.zip"));
        if (ownsVfs_)
            Vfs::Destroy();
    }

    // With step 100 the samples rise to 19900 at frame 199 and start again from 0 at frame 200.
    // With step -100 the remainder keeps its negative sign, so b.kwl mirrors a.kwl and the two
    // can't be confused. The remainder stays within 19999 either way and fits 16 bits.
    static std::vector<int16_t> Ramp(int32_t frames, int32_t step)
    {
        std::vector<int16_t> samples(size_t(frames), 0);
        for (int32_t i = 0; i < frames; ++i)
            samples[size_t(i)] = int16_t(((i * step) % 20000));
        return samples;
    }

    // Encodes the samples, decodes the result again and keeps that as the expected playback, so a
    // difference made by the codec itself does not count as a playback error. It returns void
    // because the ASSERT macros need that.
    void AddChunk(std::vector<ScriptTest::ArchiveFile>& files, const char* name, const std::vector<int16_t>& samples,
                  int32_t rate)
    {
        const AudioTest::Bytes bytes = KwlTest::KwlEncode(samples, 1, rate, 8, 256);
        ASSERT_FALSE(bytes.empty());
        const KwlTest::KwlRead decoded = KwlTest::KwlReadBytes(bytes, 1, kSampleS16);
        ASSERT_TRUE(decoded.ok);
        std::vector<int16_t>& out = decoded_[name];
        out.resize(size_t(decoded.frames));
        std::memcpy(out.data(), decoded.data.data(), out.size() * sizeof(int16_t));
        files.push_back({name, std::string(bytes.begin(), bytes.end())});
    }

    // The text stream is gone when this returns, so the mood has to play without it. The chunk
    // files it names come from the mounted zip.
    bool ParseMood(MoodFile& mood, const char* text, int64_t seed)
    {
        MemoryStream stream = MemoryStream::FromCString(text);
        return mood.Parse(stream, String("test.mood"), seed);
    }

    // The chunk playing after each read of 256 frames, each read a transition.
    std::vector<int32_t> ChunkSequence(const char* text, int64_t seed, int32_t reads)
    {
        MoodFile mood;
        EXPECT_TRUE(ParseMood(mood, text, seed));
        // Parsing already picks a chunk, so the sequence starts with it and ends up with reads + 1
        // entries.
        std::vector<int32_t> sequence{mood.GetCurrentChunk()};
        int16_t out[256];
        for (int32_t i = 0; i < reads; ++i) {
            int32_t got = 0;
            EXPECT_TRUE(mood.Read(out, 256, 1, got, kSampleS16));
            // Holds just for chunks of kShortFrames and for rules that leave a follower at each
            // transition; a mood that ends would come up short here.
            EXPECT_EQ(got, 256);
            sequence.push_back(mood.GetCurrentChunk());
        }
        return sequence;
    }

    std::map<std::string, std::vector<int16_t>> decoded_;
    std::string archive_;
    bool ownsVfs_ = false;
};

TEST_F(MoodPlayTest, StartListChoosesTheFirstChunk)
{
    // One seed might draw chunk 1 by luck; twenty seeds in a row show that the start list decides.
    // Chunks count from 0 in the order of the text.
    for (int64_t seed = 0; seed < 20; ++seed) {
        MoodFile mood;
        ASSERT_TRUE(ParseMood(mood, "chunk { file \"a.kwl\" } chunk { file \"b.kwl\" } start 1", seed));
        EXPECT_EQ(mood.GetCurrentChunk(), 1) << seed;
        EXPECT_EQ(mood.GetSampleRate(), kShortRate);
        EXPECT_EQ(mood.GetChannels(), 1);
    }
}

TEST_F(MoodPlayTest, FollowerRulesHold)
{
    struct RuleCase {
        const char* text;
        int32_t forbiddenTwice;                  // never played twice in a row
    };
    // mask names the chunks that may follow and exclude those that may not. In the first case
    // chunk 1 must be followed by chunk 0; in the second chunk 0 can't follow itself. The other
    // chunk has no rule and may repeat.
    const RuleCase cases[] = {
        {"chunk { file \"a.kwl\" } chunk { file \"b.kwl\" mask 0 }", 1},
        {"chunk { file \"a.kwl\" exclude 0 } chunk { file \"b.kwl\" }", 0},
    };
    for (const RuleCase& c : cases) {
        const std::vector<int32_t> sequence = ChunkSequence(c.text, 1234, 200);
        int32_t counts[2] = {};
        for (size_t i = 0; i < sequence.size(); ++i) {
            ASSERT_TRUE(sequence[i] == 0 || sequence[i] == 1);
            ++counts[sequence[i]];
            if (i > 0) {
                EXPECT_FALSE(sequence[i] == c.forbiddenTwice && sequence[i - 1] == c.forbiddenTwice) << c.text << i;
            }
        }
        // Without these bounds a mood stuck on the unrestricted chunk would pass the loop above.
        // There are 201 entries, and the restricted chunk can fill at most 101 of them.
        EXPECT_GT(counts[0], 20);
        EXPECT_GT(counts[1], 20);
    }
}

TEST_F(MoodPlayTest, SameSeedSameSequence)
{
    const char* text = "chunk { file \"a.kwl\" } chunk { file \"b.kwl\" }";
    // The two halves belong together: equal seeds alone would also match if the seed were ignored,
    // so a neighbouring seed has to give another sequence.
    EXPECT_EQ(ChunkSequence(text, 99, 50), ChunkSequence(text, 99, 50));
    EXPECT_NE(ChunkSequence(text, 99, 50), ChunkSequence(text, 100, 50));
}

// The first half of a chunk alone, its second half under the next chunk's
// first half, clamped; served in blocks, reported whole.
TEST_F(MoodPlayTest, HalfPlayedChunkMixesUnderTheNext)
{
    MoodFile mood;
    // The masks leave one follower each, so the order is loud, soft, loud whatever the seed draws.
    ASSERT_TRUE(ParseMood(mood, "chunk { file \"loud.kwl\" mask 1 } chunk { file \"soft.kwl\" mask 0 } start 0", 5));
    const std::vector<int16_t>& loud = decoded_["loud.kwl"];
    const std::vector<int16_t>& soft = decoded_["soft.kwl"];
    ASSERT_EQ(loud.size(), 44100u);
    ASSERT_EQ(soft.size(), 44100u);
    std::vector<int16_t> out(44100);
    int32_t got = 0;
    ASSERT_TRUE(mood.Read(out.data(), 1000, 1, got, kSampleS16));
    EXPECT_EQ(got, 1000);
    // The two reads split at frame 1000, away from the transition at 22050, and together cover one
    // chunk length: 22050 frames of loud alone, then 22050 of both.
    ASSERT_TRUE(mood.Read(out.data() + 1000, 43100, 1, got, kSampleS16));
    EXPECT_EQ(got, 43100);
    for (size_t i = 0; i < 22050; ++i)
        ASSERT_EQ(out[i], loud[i]) << i;
    for (size_t i = 0; i < 22050; ++i) {
        // Summed in 32 bits before clamping, since 30000 + 10000 = 40000 does not fit a 16-bit
        // sample.
        const int32_t sum = std::clamp(int32_t(soft[i]) + loud[22050 + i], -32768, 32767);
        ASSERT_EQ(out[22050 + i], sum) << i;
    }
    // A fixed value beside the computed ones: it shows that the mixed half really reaches the
    // clamp.
    EXPECT_EQ(out[30000], 32767);

    // Soft has now played its own first 22050 frames, so the mood has moved on to loud again,
    // though no frame of that pass has been read.
    EXPECT_EQ(mood.GetCurrentChunk(), 0);
}

// Half of a claimed length beyond what 64 bits count is still past the data:
// the chunk plays on alone until its data ends.
TEST_F(MoodPlayTest, HugeClaimedLengthPlaysTheData)
{
    MoodFile mood;
    ASSERT_TRUE(ParseMood(mood, "chunk { file \"endless.kwl\" }", 2));
    std::vector<int16_t> out(4096);
    int32_t got = 0;
    // 4096 frames lie well within the 44100 that exist, so the read must be full and unmixed.
    ASSERT_TRUE(mood.Read(out.data(), 4096, 1, got, kSampleS16));
    EXPECT_EQ(got, 4096);
    const std::vector<int16_t>& soft = decoded_["soft.kwl"];
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], soft[i]) << i;
}

TEST_F(MoodPlayTest, MissingChunkIsSkippedAtOnce)
{
    MoodFile mood;
    ASSERT_TRUE(ParseMood(mood, "chunk { file \"missing.kwl\" } chunk { file \"a.kwl\" } start 0", 3));
    // Parsing succeeds although the start chunk can't be opened; -1 says that no chunk is playing.
    // The first read then finds chunk 1 and fills the buffer from its first frame, with no silence
    // for the missing one.
    EXPECT_EQ(mood.GetCurrentChunk(), -1);
    std::vector<int16_t> out(256);
    int32_t got = 0;
    ASSERT_TRUE(mood.Read(out.data(), 256, 1, got, kSampleS16));
    EXPECT_EQ(got, 256);
    EXPECT_EQ(mood.GetCurrentChunk(), 1);
    const std::vector<int16_t>& a = decoded_["a.kwl"];
    EXPECT_TRUE(std::equal(out.begin(), out.end(), a.begin()));
}

// Rules that allow nothing, and chunks that all fail, end the mood within
// one read instead of drawing for ever.
TEST_F(MoodPlayTest, MoodsThatCannotGoOnEnd)
{
    struct EndCase {
        const char* text;
        int32_t frames;                          // delivered before the end
    };
    // In the first case no chunk 5 exists, so whichever chunk starts has no follower and the mood
    // ends after its first half, 256 frames. In the second two files are missing and the third
    // chunk names none. In the third the start list points past the single chunk.
    const EndCase cases[] = {
        {"chunk { file \"a.kwl\" mask 5 } chunk { file \"a.kwl\" mask 5 } chunk { file \"a.kwl\" mask 5 }", 256},
        {"chunk { file \"x.kwl\" } chunk { file \"y.kwl\" } chunk { }", 0},
        {"chunk { file \"a.kwl\" } start 7", 0},
    };
    for (const EndCase& c : cases) {
        MoodFile mood;
        ASSERT_TRUE(ParseMood(mood, c.text, 11));
        std::vector<int16_t> out(4096);
        // Starts at -1 so that a read which leaves the count unset can't pass for one that
        // delivered 0 frames.
        int32_t got = -1;
        ASSERT_TRUE(mood.Read(out.data(), 4096, 1, got, kSampleS16));
        EXPECT_EQ(got, c.frames) << c.text;
        // The end is reported as success with 0 frames, and it has to last: a further read must
        // not start the mood again.
        ASSERT_TRUE(mood.Read(out.data(), 4096, 1, got, kSampleS16));
        EXPECT_EQ(got, 0) << c.text;
    }
}

TEST_F(MoodPlayTest, SoundFileReadsAMood)
{
    const char* text = "chunk { file \"a.kwl\" mask 1 } chunk { file \"b.kwl\" mask 0 } start 0";
    // Declared before the SoundFile, so it is destroyed after it.
    MemoryStream stream = MemoryStream::FromCString(text);
    SoundFile file;
    file.SetMoodSeed(8);
    ASSERT_TRUE(file.Open(&stream));
    EXPECT_EQ(file.GetSampleRate(), kShortRate);
    EXPECT_EQ(file.GetChannels(), 1);
    std::vector<int16_t> out(256);
    int32_t got = 0;
    ASSERT_TRUE(file.Read(out.data(), 256, 1, got, kSampleS16));
    EXPECT_EQ(got, 256);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), decoded_["a.kwl"].begin()));
    // A mood opened through SoundFile refuses to rewind and refuses float samples; both must come
    // back as false.
    EXPECT_FALSE(file.Rewind());
    EXPECT_FALSE(file.Read(out.data(), 16, 1, got, kSampleFloat));
}
