/*
 * Builds small WAV files in memory and checks what SoundFile makes of them: which headers Open
 * accepts, how Read walks the chunks, converts samples and decodes IMA ADPCM blocks, and where it
 * must fail. The helpers in the anonymous namespace assemble format and data chunks, RiffFile
 * joins them, and the bytes reach SoundFile through a MemoryStream set up in the test or through
 * ReadBytes. The tests share only constants and builders, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/files/SoundFile.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/ImaAdpcmTestSupport.h"

using namespace AudioTest;

namespace {

const std::vector<int16_t> kStereoSamples = {1, -1, 1000, -1000, 32767, -32768, 5, 6};

Bytes StereoData() { return Chunk("data", Samples16(kStereoSamples)); }

Bytes Fmt16(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits)
{
    return FormatChunk(tag, channels, rate, bits);
}

// A "fmt " chunk of the given size: the 16 fields, then extra (extra size first when size >= 18).
Bytes FmtOfSize(uint32_t size, uint32_t extraSize, const Bytes& extra = {})
{
    Bytes body = FormatFields(1, 2, 22050, 4, 16);
    if (size >= 18)
        Put16(body, extraSize);
    Append(body, extra);
    // Cuts or zero-fills to the exact size asked for: 15 loses the last byte of the bits field, 17
    // gains one zero, and 20 with an extra size of 3 but no extra bytes ends with only 2 bytes
    // behind the extra size.
    body.resize(size, 0);
    return Chunk("fmt ", body);
}

Bytes ImaFormat(uint32_t channels, uint32_t blockAlign, uint32_t bits = 4)
{
    Bytes body = FormatFields(0x11, channels, 22050, blockAlign, bits);
    Put16(body, 2);
    // The samples-per-block field holds 505 whatever the block align, which is exact for 256 bytes
    // of mono: (256 - 4) * 2 + 1. Stereo blocks of 8 bytes hold a single frame and must open all
    // the same, so a mismatch here is no ground for refusal.
    Put16(body, 505);
    return Chunk("fmt ", body);
}

// Rows that must not open carry 0 as the format, which the loop then ignores.
struct OpenCase {
    const char* name;
    Bytes file;
    bool opens;
    SampleFormat sampleFormat;      // when it opens
};

}  // namespace

TEST(WavReader, OpenTable)
{
    Bytes extensibleWrongGuid = ExtensibleFormatChunk(1, 2, 22050, 16);
    // Flips one bit at the very end of the sub-format GUID. The tag at its start stays 1, so only
    // a comparison of the rest can reject the file.
    extensibleWrongGuid.back() ^= 1;
    Bytes extensibleShortExtra = ExtensibleFormatChunk(1, 2, 22050, 16);
    extensibleShortExtra[8 + 16] = 20;       // extra size 20 < 22
    Bytes eleven = RiffFile({Fmt16(1, 2, 22050, 16), StereoData()});
    eleven.resize(11);
    Bytes notWave = RiffFile({Fmt16(1, 2, 22050, 16), StereoData()});
    memcpy(notWave.data() + 8, "WAVF", 4);
    // Many rows have no data chunk and must open, so a usable format chunk is enough for Open. The
    // RIFF size of 16 covers WAVE (4) and the LIST chunk (8 + 4) and stops right before the format
    // chunk, although its bytes are there; 20 covers WAVE and only 16 of the format chunk's 24
    // bytes. A stereo IMA block needs two 4-byte headers, hence 8 opens and 4 does not.
    const OpenCase cases[] = {
        {"plain 16-bit", RiffFile({Fmt16(1, 2, 22050, 16), StereoData()}), true, kSampleS16},
        {"11 bytes", eleven, false, 0},
        {"11 bytes of kwl", Bytes{'k', 'w', 'l', 0x1A, 0, 0, 0, 0, 0, 0, 0}, false, 0},
        {"empty stream", Bytes{}, false, 0},
        {"7 bytes of mood text", Bytes{'s', 't', 'a', 'r', 't', ' ', '2'}, false, 0},
        {"11 bytes of mood text", Bytes{'c', 'h', 'u', 'n', 'k', ' ', '{', ' ', '}', '\n', ' '}, false, 0},
        {"12 bytes, RIFF size 4", RiffFile({}), false, 0},
        {"not WAVE", notWave, false, 0},
        {"neither RIFF nor kwl", Bytes(64, 'x'), false, 0},
        {"fmt of 16 bytes", RiffFile({FmtOfSize(16, 0), StereoData()}), true, kSampleS16},
        {"fmt of 17 bytes", RiffFile({FmtOfSize(17, 0), StereoData()}), true, kSampleS16},
        {"fmt of 20 bytes, extra 2", RiffFile({FmtOfSize(20, 2, {0xAB, 0xCD}), StereoData()}), true, kSampleS16},
        {"fmt of 15 bytes", RiffFile({FmtOfSize(15, 0), StereoData()}), false, 0},
        {"extra size past the chunk", RiffFile({FmtOfSize(20, 3), StereoData()}), false, 0},
        {"8-bit", RiffFile({Fmt16(1, 1, 8000, 8)}), true, kSampleU8},
        {"24-bit", RiffFile({Fmt16(1, 1, 8000, 24)}), true, kSampleS24},
        {"float 32", RiffFile({Fmt16(3, 1, 8000, 32)}), true, kSampleFloat},
        {"PCM 32-bit integer", RiffFile({Fmt16(1, 1, 8000, 32)}), false, 0},
        {"PCM 12-bit", RiffFile({Fmt16(1, 1, 8000, 12)}), false, 0},
        {"float 64", RiffFile({Fmt16(3, 1, 8000, 64)}), false, 0},
        {"MS ADPCM", RiffFile({Fmt16(2, 1, 8000, 4)}), false, 0},
        {"extensible float", RiffFile({ExtensibleFormatChunk(3, 2, 22050, 32)}), true, kSampleFloat},
        {"extensible PCM 24", RiffFile({ExtensibleFormatChunk(1, 2, 22050, 24)}), true, kSampleS24},
        {"extensible sub-format 2", RiffFile({ExtensibleFormatChunk(2, 2, 22050, 16)}), false, 0},
        {"extensible wrong GUID", RiffFile({extensibleWrongGuid}), false, 0},
        {"extensible extra below 22", RiffFile({extensibleShortExtra}), false, 0},
        {"channels 0", RiffFile({Fmt16(1, 0, 8000, 16)}), false, 0},
        {"bits 0", RiffFile({Fmt16(1, 1, 8000, 0)}), false, 0},
        {"rate 0", RiffFile({Fmt16(1, 1, 0, 16)}), false, 0},
        {"rate 768000", RiffFile({Fmt16(1, 1, 768000, 16)}), true, kSampleS16},
        {"rate 768001", RiffFile({Fmt16(1, 1, 768001, 16)}), false, 0},
        {"rate 2^32 - 1", RiffFile({Fmt16(1, 1, 0xFFFFFFFF, 16)}), false, 0},
        {"data before fmt", RiffFile({StereoData(), Fmt16(1, 2, 22050, 16)}), true, kSampleS16},
        {"odd LIST before fmt, no pad", RiffFile({Chunk("LIST", {1, 2, 3, 4, 5}), Fmt16(1, 2, 22050, 16)}), true,
         kSampleS16},
        {"no fmt at all", RiffFile({StereoData()}), false, 0},
        {"RIFF size ends before fmt", RiffFile({Chunk("LIST", {1, 2, 3, 4}), Fmt16(1, 2, 22050, 16)}, 16), false, 0},
        {"RIFF size ends inside fmt", RiffFile({Fmt16(1, 2, 22050, 16)}, 20), false, 0},
        {"chunk larger than RIFF", RiffFile({Chunk("LIST", {}, 1000), Fmt16(1, 2, 22050, 16)}), false, 0},
        {"IMA mono", RiffFile({ImaFormat(1, 256)}), true, kSampleS16},
        {"IMA stereo block align 8", RiffFile({ImaFormat(2, 8)}), true, kSampleS16},
        {"IMA stereo block align 4", RiffFile({ImaFormat(2, 4)}), false, 0},
        {"IMA block align 0", RiffFile({ImaFormat(1, 0)}), false, 0},
        {"IMA 3 bits", RiffFile({ImaFormat(1, 256, 3)}), false, 0},
    };
    for (const OpenCase& c : cases) {
        MemoryStream stream = MemoryStream::FromBuffer(c.file.data(), int32_t(c.file.size()));
        SoundFile file;
        EXPECT_EQ(file.Open(&stream), c.opens) << c.name;
        if (c.opens)
            EXPECT_EQ(file.GetSampleFormat(), c.sampleFormat) << c.name;
        else {
            // Starts at -1 so that the 0 expected below proves Read sets the count even when it
            // refuses.
            int32_t got = -1;
            int16_t out[16];
            EXPECT_FALSE(file.Read(out, 4, 2, got, kSampleS16)) << c.name;
            EXPECT_EQ(got, 0) << c.name;
            EXPECT_EQ(file.GetChannels(), 0) << c.name;
            EXPECT_EQ(file.GetSampleRate(), 0) << c.name;
            EXPECT_TRUE(file.IsOpen()) << c.name;     // attached until closed
        }
    }
}

TEST(WavReader, FormatBlockFields)
{
    const Bytes plain = RiffFile({FmtOfSize(16, 0), StereoData()});
    const Bytes padded = RiffFile({FmtOfSize(20, 2, {0xAB, 0xCD}), StereoData()});
    const Bytes extensible = RiffFile({ExtensibleFormatChunk(3, 2, 48000, 32)});
    // The extensible row expects the tag of its sub-format, 3, and an extra size of 0 although the
    // chunk carries extra bytes: the reader hands out the resolved plain format, not the raw
    // fields.
    struct FieldCase {
        const Bytes* file;
        uint16_t tag;
        uint16_t extraSize;
        uint32_t rate;
    } cases[] = {{&plain, 1, 0, 22050}, {&padded, 1, 2, 22050}, {&extensible, 3, 0, 48000}};
    for (const FieldCase& c : cases) {
        MemoryStream stream = MemoryStream::FromBuffer(c.file->data(), int32_t(c.file->size()));
        SoundFile file;
        ASSERT_TRUE(file.Open(&stream));
        EXPECT_EQ(file.GetWaveFormat().formatTag, c.tag);
        EXPECT_EQ(file.GetWaveFormat().extraSize, c.extraSize);
        EXPECT_EQ(file.GetSampleRate(), int32_t(c.rate));
        EXPECT_EQ(file.GetChannels(), 2);
    }
    // The two padded bytes are skipped: the samples come out whole.
    const ReadResult read = ReadBytes(padded, 2, kSampleS16);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(As<int16_t>(read.data), kStereoSamples);
}

TEST(WavReader, RefusedRateIsLogged)
{
    LogCapture log;
    const Bytes file = RiffFile({Fmt16(1, 1, 1000000, 16)});
    MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    SoundFile sound;
    EXPECT_FALSE(sound.Open(&stream));
    // An assertion rather than an expectation, because the checks below index lines[0].
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("1000000"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[0].find("(stream)"), std::string::npos) << log.lines[0];
}

TEST(WavReader, ChunkWalkTable)
{
    const Bytes first = Chunk("data", Samples16({11, 12, 13, 14}));
    const Bytes second = Chunk("data", Samples16({21, 22}));
    Bytes silence;
    // A slnt chunk holds a count of frames, not of samples: 1000 here becomes 2000 zeros in
    // stereo, as withSilence expects.
    Put32(silence, 1000);
    Bytes shortSilence = {1, 0, 0};
    Bytes longSilence;
    Put32(longSilence, 2);
    // The three bytes behind the count must be skipped, not taken for more silence or for the next
    // chunk's header.
    Append(longSilence, {9, 9, 9});
    std::vector<int16_t> withSilence = {11, 12, 13, 14};
    withSilence.resize(withSilence.size() + 2000, 0);
    withSilence.insert(withSilence.end(), {21, 22});
    Bytes truncated = RiffFile({Fmt16(1, 2, 22050, 16), first, second});
    // Removes exactly the payload of the second data chunk, two 16-bit samples, and leaves a
    // header that claims 4 bytes the stream no longer has.
    truncated.resize(truncated.size() - 4);
    // Samples that come before a failure still have to arrive, so failing rows list them too. In
    // the partial frame row three samples make one stereo frame and a remainder; the lone 3 is
    // dropped instead of being paired with the 21 of the next chunk. Data in front of the format
    // chunk is not gone back to, so that row ends well with nothing read.
    struct WalkCase {
        const char* name;
        Bytes file;
        bool readsToEnd;
        std::vector<int16_t> samples;   // stereo 16-bit, what comes before the end or the failure
    } cases[] = {
        {"two data chunks", RiffFile({Fmt16(1, 2, 22050, 16), first, second}), true, {11, 12, 13, 14, 21, 22}},
        {"slnt of 1000 between", RiffFile({Fmt16(1, 2, 22050, 16), first, Chunk("slnt", silence), second}), true,
         withSilence},
        {"slnt of 3 bytes fails", RiffFile({Fmt16(1, 2, 22050, 16), first, Chunk("slnt", shortSilence), second}),
         false, {11, 12, 13, 14}},
        {"slnt longer than 4 bytes", RiffFile({Fmt16(1, 2, 22050, 16), Chunk("slnt", longSilence), second}), true,
         {0, 0, 0, 0, 21, 22}},
        {"unknown chunk between", RiffFile({Fmt16(1, 2, 22050, 16), first, Chunk("junk", {7, 7, 7}), second}), true,
         {11, 12, 13, 14, 21, 22}},
        {"data before fmt reads no frame", RiffFile({first, Fmt16(1, 2, 22050, 16)}), true, {}},
        {"partial frame dropped", RiffFile({Fmt16(1, 2, 22050, 16), Chunk("data", Samples16({1, 2, 3})), second}),
         true, {1, 2, 21, 22}},
        {"RIFF size past the stream", RiffFile({Fmt16(1, 2, 22050, 16), first}, 4 + 24 + 16 + 100), false,
         {11, 12, 13, 14}},
        {"data past the stream", truncated, false, {11, 12, 13, 14}},
        {"data larger than RIFF", RiffFile({Fmt16(1, 2, 22050, 16), Chunk("data", Samples16({1}), 400)}), false,
         {}},
    };
    for (const WalkCase& c : cases) {
        // The result must not depend on how the reading is split. A request for 3 frames runs
        // across the border behind the 2-frame chunk, and 5000 takes even the longest row, 2 +
        // 1000 + 1 frames, in one call.
        for (int32_t piece : {1, 3, 5000}) {
            const ReadResult read = ReadBytes(c.file, 2, kSampleS16, piece);
            EXPECT_EQ(read.ok, c.readsToEnd) << c.name << " piece " << piece;
            EXPECT_EQ(As<int16_t>(read.data), c.samples) << c.name << " piece " << piece;
        }
    }
}

// Conversion on the way, and the direct 16-bit path against the converted one.
TEST(WavReader, ReadsInAnyFormatAndChannelCount)
{
    const Bytes file = RiffFile({Fmt16(1, 2, 22050, 16), StereoData()});
    const ReadResult direct = ReadBytes(file, 2, kSampleS16);
    const ReadResult asFloat = ReadBytes(file, 2, kSampleFloat, 3);
    const ReadResult asMono = ReadBytes(file, 1, kSampleS16, 3);
    const ReadResult asFour = ReadBytes(file, 4, kSampleS24, 2);
    ASSERT_TRUE(direct.ok && asFloat.ok && asMono.ok && asFour.ok);
    EXPECT_EQ(As<int16_t>(direct.data), kStereoSamples);
    std::vector<int16_t> roundTrip(kStereoSamples.size());
    // Scaled by 32768, a 16-bit value is exact in a float, so the way back can be compared without
    // a tolerance.
    ConvertSamples(kSampleFloat, 2, kSampleS16, 2, asFloat.data.data(), roundTrip.data(), 4);
    EXPECT_EQ(roundTrip, kStereoSamples);
    // Going down to one channel keeps the first and drops the second; an average would give 0 for
    // the pair 1 and -1.
    EXPECT_EQ(As<int16_t>(asMono.data), (std::vector<int16_t>{1, 1000, 32767, 5}));
    ASSERT_EQ(asFour.frames, 4);
    std::vector<int16_t> four(16);
    ConvertSamples(kSampleS24, 4, kSampleS16, 4, asFour.data.data(), four.data(), 4);
    // Channels the file does not have are filled with zeros, here the third and fourth of a frame.
    EXPECT_EQ(four, (std::vector<int16_t>{1, -1, 0, 0, 1000, -1000, 0, 0, 32767, -32768, 0, 0, 5, 6, 0, 0}));
}

TEST(WavReader, EightBitIsUnsignedOnDisk)
{
    const Bytes file = RiffFile({Fmt16(1, 1, 8000, 8), Chunk("data", {0x80, 0xFF, 0x00, 0x81})});
    const ReadResult read = ReadBytes(file, 1, kSampleS16);
    ASSERT_TRUE(read.ok);
    // The stored byte is offset by 128 and scaled by 256: 0xFF gives (255 - 128) * 256 = 32512,
    // and 0x00 gives -128 * 256 = -32768.
    EXPECT_EQ(As<int16_t>(read.data), (std::vector<int16_t>{0, 32512, -32768, 256}));
    const ReadResult signed8 = ReadBytes(file, 1, kSampleS8);
    EXPECT_EQ(signed8.data, (Bytes{0x00, 0x7F, 0x80, 0x01}));
}

TEST(WavReader, BadRequestsFail)
{
    const Bytes file = RiffFile({Fmt16(1, 2, 22050, 16), StereoData()});
    MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    SoundFile sound;
    ASSERT_TRUE(sound.Open(&stream));
    int16_t out[16];
    int32_t got = -1;
    // The refusals cover a negative count, zero channels, a null buffer with frames to fill,
    // unsigned 8-bit and format 0. Unsigned 8-bit occurs as the format of a file, but a caller
    // cannot ask for it.
    EXPECT_FALSE(sound.Read(out, -1, 2, got, kSampleS16));
    EXPECT_FALSE(sound.Read(out, 1, 0, got, kSampleS16));
    EXPECT_FALSE(sound.Read(nullptr, 1, 2, got, kSampleS16));
    EXPECT_FALSE(sound.Read(out, 1, 2, got, kSampleU8));
    EXPECT_FALSE(sound.Read(out, 1, 2, got, 0));
    // Without frames to fill, a null buffer is fine.
    EXPECT_TRUE(sound.Read(nullptr, 0, 2, got, kSampleS16));
    EXPECT_EQ(got, 0);
    int32_t written = -1;
    EXPECT_FALSE(sound.Write(out, 1, 2, written, kSampleS16));
    EXPECT_EQ(written, 0);
    SoundFile closed;
    EXPECT_FALSE(closed.Read(out, 1, 2, got, kSampleS16));
    EXPECT_FALSE(closed.Rewind());
    EXPECT_TRUE(closed.Close());
}

TEST(WavReader, RewindReadsTheSameAgain)
{
    Bytes silence;
    Put32(silence, 3);
    const Bytes file = RiffFile({Fmt16(1, 2, 22050, 16), Chunk("slnt", silence), StereoData()});
    MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    SoundFile sound;
    ASSERT_TRUE(sound.Open(&stream));
    // Three silent frames and four stored ones, read in pieces of 2 and then of 5, put the border
    // between them inside a request at a different place on either pass. Rewind has to bring back
    // the silence as well as the stream position.
    const ReadResult first = ReadWhole(sound, 2, kSampleS16, 2);
    ASSERT_TRUE(sound.Rewind());
    const ReadResult second = ReadWhole(sound, 2, kSampleS16, 5);
    ASSERT_TRUE(first.ok && second.ok);
    EXPECT_EQ(first.frames, 7);
    EXPECT_EQ(first.data, second.data);
}

// A 60-byte file may claim 65535 channels and 4 GB of data: the read fails at
// the stream's end without allocating for the claim.
TEST(WavReader, HugeClaimsFailCheaply)
{
    // A frame of 65535 16-bit channels takes 131070 bytes, more than the 16-bit block align field
    // can hold, so the field gets 65535 and Open accepts that.
    Bytes format = FormatFields(1, 65535, 44100, 65535 * 2 / 2, 16);
    const Bytes file = RiffFile({Chunk("fmt ", format), Chunk("data", Bytes(8, 1), 0xFFFFFFF0u)}, 0xFFFFFFFFu);
    MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    SoundFile sound;
    ASSERT_TRUE(sound.Open(&stream));
    std::vector<int16_t> out(2048);
    int32_t got = -1;
    // Only 8 data bytes exist, far less than one frame, hence the count of 0.
    EXPECT_FALSE(sound.Read(out.data(), 1024, 2, got, kSampleS16));
    EXPECT_EQ(got, 0);
}

TEST(WavReader, ImaAdpcmDecodesInStepWithTheEncoder)
{
    // A block yields one frame from its 4-byte channel headers plus two samples per remaining
    // byte, shared by the channels: 2 channels in 20 bytes give (20 - 8) * 2 / 2 + 1 = 13. A mono
    // block of 4 bytes is all header and yields 1.
    struct ImaCase {
        int32_t channels;
        int32_t blockAlign;
        int32_t framesPerBlock;
    } cases[] = {{1, 256, 505}, {2, 512, 505}, {2, 2048, 2041}, {1, 4, 1}, {2, 20, 13}, {3, 36, 17}, {5, 200, 73}};
    for (const ImaCase& c : cases) {
        const ImaFile ima = MakeImaFile(c.channels, c.blockAlign, 3);
        EXPECT_EQ(ima.framesPerBlock, c.framesPerBlock);
        // Small pieces can stop in the middle of a block, so the decoder has to keep its place
        // between calls; 100000 takes the whole file, at most 3 * 2041 frames, at once.
        for (int32_t piece : {1, 100, 100000}) {
            const ReadResult read = ReadBytes(ima.file, c.channels, kSampleS16, piece);
            ASSERT_TRUE(read.ok) << c.channels << " " << c.blockAlign;
            EXPECT_EQ(read.frames, 3 * c.framesPerBlock);
            EXPECT_EQ(As<int16_t>(read.data), ima.decoded) << c.channels << " " << c.blockAlign << " " << piece;
        }
    }
}

TEST(WavReader, ImaAdpcmReadsOnlyAs16BitInItsChannels)
{
    const ImaFile ima = MakeImaFile(2, 2048, 1);
    // A row changes either the sample format or the channel count, never both, so neither check
    // can hide behind the other.
    for (auto [channels, format] : {std::pair{2, kSampleFloat}, {1, kSampleS16}, {2, kSampleS24}, {3, kSampleS16}}) {
        const ReadResult read = ReadBytes(ima.file, channels, format);
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.frames, 0);
    }
    // The matching request on the same bytes shows that the refusals came from the request and not
    // from the file.
    const ReadResult read = ReadBytes(ima.file, 2, kSampleS16);
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.frames, 2041);
}

TEST(WavReader, ImaAdpcmDataEndingInsideABlockFails)
{
    ImaFile ima = MakeImaFile(1, 256, 2);
    // Cut the data chunk to 1.5 blocks and the RIFF size to match.
    const size_t dataSizeOffset = ima.file.size() - 512 - 4;
    ima.file.resize(ima.file.size() - 128);
    // The data size becomes 512 - 128 = 384 = 0x180, stored low byte first. Its upper two bytes
    // were zero for 512 and stay so.
    ima.file[dataSizeOffset] = 0x80;
    ima.file[dataSizeOffset + 1] = 0x01;
    const uint32_t riffSize = uint32_t(ima.file.size() - 8);
    memcpy(ima.file.data() + 4, &riffSize, 4);
    const ReadResult read = ReadBytes(ima.file, 1, kSampleS16);
    EXPECT_FALSE(read.ok);
    // The whole first block is delivered; the half block adds no frame.
    EXPECT_EQ(read.frames, 505);
}

// A block whose groups do not split evenly between the channels: the
// channel with fewer groups hands out zeros past its samples, the same on
// every pass.
TEST(WavReader, ImaAdpcmUnevenGroupsAreRepeatable)
{
    // Two 4-byte headers and three 4-byte groups of 8 samples: the first channel gets two groups,
    // the second only one. The frame count is 3 * 8 / 2 + 1 = 13, so the second channel has 1 + 8
    // samples and must give zeros from frame 9 on.
    const ImaFile ima = MakeImaFile(2, 4 * 2 + 3 * 4, 2);
    ASSERT_EQ(ima.framesPerBlock, 13);
    MemoryStream stream = MemoryStream::FromBuffer(ima.file.data(), int32_t(ima.file.size()));
    SoundFile sound;
    ASSERT_TRUE(sound.Open(&stream));
    const ReadResult first = ReadWhole(sound, 2, kSampleS16);
    ASSERT_TRUE(sound.Rewind());
    const ReadResult second = ReadWhole(sound, 2, kSampleS16);
    EXPECT_EQ(As<int16_t>(first.data), ima.decoded);
    EXPECT_EQ(first.data, second.data);
    EXPECT_EQ(As<int16_t>(first.data)[12 * 2 + 1], 0);
}

// A header's step index above 88 is clamped: the largest step at once.
TEST(WavReader, ImaAdpcmStepIndexIsClamped)
{
    Bytes format = FormatFields(0x11, 1, 8000, 8, 4);
    Put16(format, 2);
    Put16(format, 9);
    // Predictor 0, step index 255, a zero byte, then 4 data bytes for 8 samples. Unclamped, 255
    // would lie outside the 89-entry step table. Both halves of 0x77 are 7, the largest upward
    // move, so their order has no effect on samples[1].
    const Bytes block = {0x00, 0x00, 255, 0, 0x77, 0x00, 0x00, 0x00};
    const ReadResult read = ReadBytes(RiffFile({Chunk("fmt ", format), Chunk("data", block)}), 1, kSampleS16);
    ASSERT_TRUE(read.ok);
    const std::vector<int16_t> samples = As<int16_t>(read.data);
    ASSERT_EQ(samples.size(), 9u);
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[1], 32767);      // 32767 / 8 + 32767 + 16383 + 8191, clamped
}
