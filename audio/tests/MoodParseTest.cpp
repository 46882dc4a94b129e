// The mood text: the grammar, its five messages, and the mood branch of
// SoundFile::Open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/files/SoundFile.h"
#include "audio/mood/MoodFile.h"
#include "audio/tests/AudioTestSupport.h"
#include "core/io/MemoryStream.h"

namespace {

// One bit per chunk, for chunks 0 to 63. A mask that the text does not set has every bit on.
constexpr uint64_t kAllChunks = ~uint64_t(0);

struct MoodParseCase {
    const char* name;
    const char* text;
    bool parses;
    const char* message;                         // empty: nothing logged
    // Chunks held after Parse, on failure too. A chunk counts from its opening brace, so a bad
    // item inside it leaves 1 and a missing brace leaves 0.
    int32_t chunks;
};

const MoodParseCase kMoodParseCases[] = {
    {"empty", "", true, "", 0},
    {"one chunk", "chunk { file \"a.kwl\" }", true, "", 1},
    {"items in any order", "chunk { mask 1 file \"a.kwl\" exclude 0 file \"b.kwl\" }\nchunk { }", true, "", 2},
    {"start list", "start 0, 1, 2 chunk { }", true, "", 1},
    {"statement is a number", "chunk { }\n 12", false, "expected identitifier at line 2 in file test.mood", 1},
    {"statement is a string", "\"chunk\"", false, "expected identitifier at line 1 in file test.mood", 0},
    {"capital statement word", "Chunk { }", false, "unexpected token at line 1 in file test.mood", 0},
    {"keyword as statement", "\n\nif { }", false, "unexpected token at line 3 in file test.mood", 0},
    {"unknown item word", "chunk {\n loop 1 }", false, "unexpected token at line 2 in file test.mood", 1},
    {"keyword as item", "chunk { if }", false, "unexpected token at line 1 in file test.mood", 1},
    {"punctuation as item", "chunk { ; }", false, "unexpected token at line 1 in file test.mood", 1},
    {"block without end", "chunk { file \"a.kwl\"", false, "unexpected token at line 1 in file test.mood", 1},
    {"missing brace", "chunk\n file \"a.kwl\" }", false, "expected `{' at line 2 in file test.mood", 0},
    {"file without string", "chunk { file a.kwl }", false, "expected string at line 1 in file test.mood", 1},
    {"second element an identifier", "chunk { }\nstart 0,\n x", false, "expected number at line 3 in file test.mood", 1},
    {"list without number", "chunk { mask }", false, "expected number at line 1 in file test.mood", 1},
    {"negative index", "start -1", false, "expected number at line 1 in file test.mood", 0},
    {"fractional index", "start 1.5", false, "expected number at line 1 in file test.mood", 0},
    {"chunks before an error stay", "chunk { }\nchunk { }\nchunk { mask x }", false,
     "expected number at line 3 in file test.mood", 3},
};

class MoodParseTable : public ::testing::TestWithParam<MoodParseCase> {};

TEST_P(MoodParseTable, ResultMessageAndChunks)
{
    const MoodParseCase& c = GetParam();
    // The capture must exist before Parse runs, or the message would be missed.
    AudioTest::LogCapture log;
    MemoryStream text = MemoryStream::FromCString(c.text);
    MoodFile mood;
    EXPECT_EQ(mood.Parse(text, String("test.mood"), 1), c.parses);
    // The list is compared as a whole, so a second message would fail as well. In the other branch
    // log.lines[0] is evaluated only when the check fails, and then there is a line to show.
    if (*c.message)
        EXPECT_EQ(log.lines, std::vector<std::string>{c.message});
    else
        EXPECT_TRUE(log.lines.empty()) << log.lines[0];
    EXPECT_EQ(mood.GetChunkCount(), c.chunks);
}

INSTANTIATE_TEST_SUITE_P(Texts, MoodParseTable, ::testing::ValuesIn(kMoodParseCases),
                         [](const auto& info) {
                             // Test names must be unique and may hold no spaces, so the row "one
                             // chunk" becomes one_chunk. A new row's name should keep to letters,
                             // digits and spaces.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += (*p == ' ') ? '_' : *p;
                             return name;
                         });

TEST(MoodParse, ChunkFieldsAndMasks)
{
    // Items take effect in the order written, so the same mask and exclude can give different
    // results when swapped.
    MemoryStream text = MemoryStream::FromCString(
        "chunk { file \"music/a.kwl\" }\n"
        "chunk { mask 64, 3 file \"b.kwl\" }\n"
        "chunk { mask 0, 1, 2 exclude 1, 100 }\n"
        "chunk { exclude 0 mask 5 }\n"
        "start 1, 63, 1000\n");
    MoodFile mood;
    ASSERT_TRUE(mood.Parse(text, String("x"), 7));
    ASSERT_EQ(mood.GetChunkCount(), 4);
    EXPECT_STREQ(mood.GetChunk(0).file.CStr(), "music/a.kwl");
    // Neither mask nor exclude appears, so the chunk keeps its starting value.
    EXPECT_EQ(mood.GetChunk(0).followers, kAllChunks);
    EXPECT_STREQ(mood.GetChunk(1).file.CStr(), "b.kwl");
    EXPECT_EQ(mood.GetChunk(1).followers, uint64_t(1) << 3);          // 64 is accepted and ignored
    // Bits 0, 1 and 2 with bit 1 taken away; 100 is past the 64 bits and changes nothing.
    EXPECT_EQ(mood.GetChunk(2).followers, uint64_t(0b101));
    EXPECT_EQ(mood.GetChunk(3).followers, uint64_t(1) << 5);          // mask replaces what exclude left
    EXPECT_TRUE(mood.GetChunk(3).file.IsEmpty());
    // 1000 is ignored, and 63 is the highest index with a bit. The 1 is widened first because an
    // int is too narrow for a shift by 63.
    EXPECT_EQ(mood.GetStartMask(), (uint64_t(1) << 1) | (uint64_t(1) << 63));
}

TEST(MoodParse, SecondParseStartsAfresh)
{
    MemoryStream first = MemoryStream::FromCString("chunk { } chunk { } start 1");
    MemoryStream second = MemoryStream::FromCString("chunk { }");
    MoodFile mood;
    ASSERT_TRUE(mood.Parse(first, String("x"), 1));
    ASSERT_TRUE(mood.Parse(second, String("x"), 1));
    // Without a reset the count would be 3, and the start mask would still be bit 1 alone.
    EXPECT_EQ(mood.GetChunkCount(), 1);
    EXPECT_EQ(mood.GetStartMask(), kAllChunks);
}

TEST(MoodParse, LexerErrorFailsWithoutMessage)
{
    AudioTest::LogCapture log;
    // The line break inside the quotes breaks the string, so the lexer fails before the grammar
    // gets a token to complain about.
    MemoryStream text = MemoryStream::FromCString("chunk { file \"a.kwl\n\" }");
    MoodFile mood;
    EXPECT_FALSE(mood.Parse(text, String("x"), 1));
    EXPECT_TRUE(log.lines.empty());
}

TEST(MoodParse, MoodWithoutChunksReadsNothing)
{
    // The start list names chunk 0, which does not exist; that is not a parse error.
    MemoryStream text = MemoryStream::FromCString("start 0");
    MoodFile mood;
    ASSERT_TRUE(mood.Parse(text, String("x"), 1));
    int16_t out[512] = {};
    // Starts at -1 to show that Read itself writes the 0.
    int32_t framesRead = -1;
    // Having nothing to play is a success with 0 frames, while asking for float samples is a
    // failure. The buffer holds 256 frames of 2 channels.
    EXPECT_TRUE(mood.Read(out, 256, 2, framesRead, kSampleS16));
    EXPECT_EQ(framesRead, 0);
    EXPECT_FALSE(mood.Read(out, 256, 2, framesRead, kSampleFloat));
    // Rate and channel count are reported even with no chunk to take them from.
    EXPECT_EQ(mood.GetSampleRate(), 44100);
    EXPECT_EQ(mood.GetChannels(), 2);
}

// A long stream is refused without being copied whole: one that tells its
// size before any read, one that does not after the limit.
TEST(MoodParse, LongTextFails)
{
    // These are 2,097,152 spaces, so only the length can be the reason for the failure.
    std::string big(2 << 20, ' ');
    MemoryStream sized = MemoryStream::FromBuffer(big.data(), int32_t(big.size()));
    MoodFile mood;
    EXPECT_FALSE(mood.Parse(sized, String("x"), 1));
    // Position 0 shows that the size alone was enough to refuse the text.
    EXPECT_EQ(sized.Tell(), 0);

    std::string limit(MoodFile::kMaxTextBytes, ' ');
    // Nine characters replace nine, so the length stays exactly at the limit.
    limit.replace(0, 9, "chunk { }");
    MemoryStream atLimit = MemoryStream::FromBuffer(limit.data(), int32_t(limit.size()));
    EXPECT_TRUE(mood.Parse(atLimit, String("x"), 1));
    // One more space is the only difference from the text that parsed.
    limit.push_back(' ');
    MemoryStream pastLimit = MemoryStream::FromBuffer(limit.data(), int32_t(limit.size()));
    EXPECT_FALSE(mood.Parse(pastLimit, String("x"), 1));
}

TEST(MoodSoundFile, OpensAnyOtherTextAsMood)
{
    AudioTest::LogCapture log;
    MemoryStream text = MemoryStream::FromCString("chunk { }\nstart 0,\n x");
    SoundFile file;
    EXPECT_FALSE(file.Open(&text));
    // Open gets only a stream and so has no file name; the message shows *mood* in its place.
    EXPECT_EQ(log.lines, std::vector<std::string>{"expected number at line 3 in file *mood*"});

    MemoryStream empty = MemoryStream::FromCString("start 2, 3, 4");
    // The same object can open another stream after the failed attempt.
    ASSERT_TRUE(file.Open(&empty));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetSampleRate(), 44100);
    EXPECT_EQ(file.GetChannels(), 2);
    EXPECT_EQ(file.GetSampleFormat(), kSampleS16);
    int16_t out[64] = {};
    int32_t framesRead = -1;
    EXPECT_TRUE(file.Read(out, 32, 2, framesRead, kSampleS16));
    EXPECT_EQ(framesRead, 0);
    // This asks for one channel and float samples, where the file reports two channels and 16-bit
    // ones.
    EXPECT_FALSE(file.Read(out, 16, 1, framesRead, kSampleFloat));
    // Rewind reports failure on this open mood, and Close still succeeds after it.
    EXPECT_FALSE(file.Rewind());
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
}

TEST(MoodSoundFile, LongNonAudioStreamFailsTheOpen)
{
    std::string big(2 << 20, 'x');
    MemoryStream bytes = MemoryStream::FromBuffer(big.data(), int32_t(big.size()));
    SoundFile file;
    EXPECT_FALSE(file.Open(&bytes));
    // At most 12 bytes may be consumed, enough to look at the start of the stream; the long body
    // must not be read before the open fails.
    EXPECT_LE(bytes.Tell(), 12);
}

}  // namespace
