/*
 * Writes WAV files through SoundFile and checks what comes out: the 44-byte header, the sample
 * conversion, the size limit and the effect of a failing close. WriteFile runs Create, a test's
 * own writes and Close on a memory stream and hands back the bytes, which are then compared
 * directly, read by SoundFile or read by libsndfile as an independent judge. WavCountingStream
 * takes the memory stream's place where a flush has to fail or where gigabytes are written. The
 * bytes are taken after Close, because the header gets its final sizes there.
 */
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <limits>
#include <vector>

#include "audio/files/SoundFile.h"
#include "audio/tests/AudioTestSupport.h"
#include "core/tests/TestFolder.h"

using namespace AudioTest;

namespace {

uint32_t Word(const Bytes& bytes, size_t offset)
{
    // Copied with memcpy because a header field need not be aligned for a 32-bit load. The value
    // comes out in host order, which matches the file on little-endian machines. The caller must
    // keep offset + 4 within the bytes.
    uint32_t v;
    memcpy(&v, bytes.data() + offset, 4);
    return v;
}

// Writes everything into a memory stream; the bytes after Close.
struct WrittenFile {
    // Stays false when Create refuses, too, so one assertion on it covers both ends.
    bool closed = false;
    Bytes bytes;
};

template <typename Body>
WrittenFile WriteFile(SampleFormat format, int32_t rate, int32_t channels, Body body)
{
    // Declared before the SoundFile and so destroyed after it, since the file works on the stream
    // through a pointer.
    MemoryStream stream;
    SoundFile file;
    WrittenFile out;
    if (!file.Create(&stream, format, rate, channels, format == kSampleFloat ? 3 : 1))
        return out;
    body(file);
    out.closed = file.Close();
    out.bytes.assign(stream.GetData(), stream.GetData() + stream.GetSize());
    return out;
}

// Discards what it is given and counts it; keeps the first 44 bytes (the
// header) and fails its flush on request.
class WavCountingStream : public Stream {
public:
    bool Write(const void* buffer, int32_t size, int32_t& transferred) override
    {
        // Goes by the stream position and not by the total, so a header rewritten at offset 0
        // replaces the one kept earlier.
        for (int32_t i = 0; i < size && position_ + i < 44; ++i)
            header[size_t(position_ + i)] = static_cast<const uint8_t*>(buffer)[i];
        position_ += size;
        total += size;
        transferred = size;
        return true;
    }
    uint32_t GetCaps() const override { return CapOpen | CapWrite | CapSeek; }
    bool Seek(int64_t offset, int32_t origin) override
    {
        // An origin other than FromStart counts from the current position; the stream has no
        // notion of its end.
        position_ = origin == FromStart ? offset : position_ + offset;
        return true;
    }
    int64_t Tell() override { return position_; }
    bool Flush() override { return !failFlush; }

    uint8_t header[44] = {};
    // Includes bytes written a second time after a seek, unlike position_.
    int64_t total = 0;
    bool failFlush = false;

private:
    int64_t position_ = 0;
};

}  // namespace

TEST(WavWriter, ThreeStereoFramesMakeA56ByteFile)
{
    const std::vector<int16_t> frames = {1, -2, 300, -400, 32767, -32768};
    const WrittenFile written = WriteFile(kSampleS16, 22050, 2, [&](SoundFile& file) {
        int32_t count = -1;
        EXPECT_TRUE(file.Write(frames.data(), 3, 2, count, kSampleS16));
        EXPECT_EQ(count, 3);
    });
    ASSERT_TRUE(written.closed);
    // 44 header bytes and 3 frames of 2 * 2 bytes make 56. The RIFF size at offset 4 leaves out
    // the first 8 bytes, giving 48, and the data size at offset 40 is 3 * 4 = 12.
    ASSERT_EQ(written.bytes.size(), 56u);
    EXPECT_EQ(Word(written.bytes, 4), 48u);
    EXPECT_EQ(Word(written.bytes, 40), 12u);
    EXPECT_EQ(0, memcmp(written.bytes.data(), "RIFF", 4));
    EXPECT_EQ(0, memcmp(written.bytes.data() + 8, "WAVEfmt ", 8));
    EXPECT_EQ(0, memcmp(written.bytes.data() + 36, "data", 4));

    TestFolder folder;
    folder.Write("three.wav", std::string(written.bytes.begin(), written.bytes.end()));
    SF_INFO info{};
    SNDFILE* reference = sf_open((folder / "three.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(info.samplerate, 22050);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.frames, 3);
    std::vector<int16_t> back(6);
    EXPECT_EQ(sf_readf_short(reference, back.data(), 3), 3);
    EXPECT_EQ(back, frames);
    sf_close(reference);
}

// Every format read back by our reader and by libsndfile.
TEST(WavWriter, FormatsReadBack)
{
    // Multiples of 256 survive the trip through 8 bits without loss: 32512 is 127 * 256 and -7936
    // is -31 * 256. That allows one exact comparison for the four formats.
    const std::vector<int16_t> samples = {0, 256, -256, 32512, -32768, 1024, 5120, -7936};
    for (SampleFormat format : {kSampleS8, kSampleS16, kSampleS24, kSampleFloat}) {
        const WrittenFile written = WriteFile(format, 8000, 2, [&](SoundFile& file) {
            int32_t count = 0;
            EXPECT_TRUE(file.Write(samples.data(), 4, 2, count, kSampleS16));
        });
        ASSERT_TRUE(written.closed);
        // Offset 20 holds the 16-bit format tag with the channel count above it, which the mask
        // removes.
        EXPECT_EQ(Word(written.bytes, 20) & 0xFFFF, format == kSampleFloat ? 3u : 1u) << format;
        const ReadResult read = ReadBytes(written.bytes, 2, kSampleS16);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(As<int16_t>(read.data), samples) << format;

        TestFolder folder;
        folder.Write("f.wav", std::string(written.bytes.begin(), written.bytes.end()));
        SF_INFO info{};
        SNDFILE* reference = sf_open((folder / "f.wav").c_str(), SFM_READ, &info);
        ASSERT_NE(reference, nullptr) << format;
        std::vector<int16_t> back(samples.size());
        if (format == kSampleFloat) {
            // libsndfile hands float files to short readers unscaled: read floats.
            std::vector<float> floats(samples.size());
            EXPECT_EQ(sf_readf_float(reference, floats.data(), 4), 4);
            for (size_t i = 0; i < floats.size(); ++i)
                back[i] = int16_t(floats[i] * 32768.0f);
        } else {
            EXPECT_EQ(sf_readf_short(reference, back.data(), 4), 4);
        }
        EXPECT_EQ(back, samples) << format;
        sf_close(reference);
    }
}

TEST(WavWriter, EightBitFilesHoldUnsignedBytes)
{
    const std::vector<int8_t> samples = {0, 127, -128, 1, -1};
    const std::vector<int8_t> original = samples;
    const WrittenFile written = WriteFile(kSampleS8, 8000, 1, [&](SoundFile& file) {
        int32_t count = 0;
        EXPECT_TRUE(file.Write(samples.data(), 5, 1, count, kSampleS8));
    });
    ASSERT_TRUE(written.closed);
    // Signed values are stored offset by 128: -128 becomes 0x00 and -1 becomes 0x7F. The
    // comparison runs to the end of the file, so it also shows that no pad byte follows the odd
    // count of 5.
    EXPECT_EQ(Bytes(written.bytes.begin() + 44, written.bytes.end()), (Bytes{0x80, 0xFF, 0x00, 0x81, 0x7F}));
    EXPECT_EQ(samples, original);   // the caller's data stays as it was
    const ReadResult read = ReadBytes(written.bytes, 1, kSampleS8);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(As<int8_t>(read.data), samples);
}

// Converted in pieces: the same as one conversion of the whole.
TEST(WavWriter, ConvertsInPieces)
{
    std::vector<float> mono(10000);
    // The ramp runs from -200 / 150 to 199 / 150 and leaves the range of -1 to 1 at both ends,
    // which brings the clamp into the comparison.
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = float(int32_t(i % 400) - 200) / 150.0f;
    mono[3] = std::numeric_limits<float>::quiet_NaN();
    mono[4] = 1.0f;
    mono[5] = 0.5f;
    const WrittenFile written = WriteFile(kSampleS16, 44100, 2, [&](SoundFile& file) {
        int32_t count = 0;
        EXPECT_TRUE(file.Write(mono.data(), 10000, 1, count, kSampleFloat));
        EXPECT_EQ(count, 10000);
    });
    ASSERT_TRUE(written.closed);
    std::vector<int16_t> expected(20000);
    ConvertSamples(kSampleFloat, 1, kSampleS16, 2, mono.data(), expected.data(), 10000);
    EXPECT_EQ(As<int16_t>(Bytes(written.bytes.begin() + 44, written.bytes.end())), expected);
    // Frames 3, 4 and 5 start at indexes 6, 8 and 10 in stereo. NaN must turn into 0, 1.0 would be
    // 32768 and is clamped, and 0.5 is exactly 16384.
    EXPECT_EQ(expected[6], 0);
    EXPECT_EQ(expected[8], 32767);
    EXPECT_EQ(expected[10], 16384);
}

TEST(WavWriter, CreateRefusals)
{
    // Block align is a 16-bit field: 21845 channels of 3 bytes give 65535 and fit, 21846 give
    // 65538 and do not. Tags 1 and 3 are accepted with either kind of sample, but the tag written
    // follows the sample format, as the loop checks.
    struct CreateCase {
        const char* name;
        SampleFormat format;
        int32_t rate;
        int32_t channels;
        int32_t tag;
        bool accepted;
    } cases[] = {
        {"16-bit", kSampleS16, 44100, 2, 1, true},
        {"float with tag 1", kSampleFloat, 44100, 2, 1, true},
        {"16-bit with tag 3", kSampleS16, 44100, 2, 3, true},
        {"unsigned 8-bit", kSampleU8, 44100, 2, 1, false},
        {"tag 2", kSampleS16, 44100, 2, 2, false},
        {"tag 0xFFFE", kSampleS16, 44100, 2, 0xFFFE, false},
        {"format 0", 0, 44100, 2, 1, false},
        {"format 5", 5, 44100, 2, 1, false},
        {"channels 0", kSampleS16, 44100, 0, 1, false},
        {"block align 65538", kSampleS24, 8000, 21846, 1, false},
        {"block align 65535", kSampleS24, 8000, 21845, 1, true},
        {"rate 0", kSampleS16, 0, 2, 1, false},
        {"rate 768001", kSampleS16, 768001, 2, 1, false},
    };
    for (const CreateCase& c : cases) {
        MemoryStream stream;
        SoundFile file;
        EXPECT_EQ(file.Create(&stream, c.format, c.rate, c.channels, c.tag), c.accepted) << c.name;
        if (c.accepted) {
            ASSERT_TRUE(file.Close());
            const uint16_t written = uint16_t(stream.GetData()[20] | stream.GetData()[21] << 8);
            EXPECT_EQ(written, c.format == kSampleFloat ? 3 : 1) << c.name;
        }
    }
}

TEST(WavWriter, FailingFlushFailsCloseAndCloses)
{
    WavCountingStream stream;
    SoundFile file;
    ASSERT_TRUE(file.Create(&stream, kSampleS16, 8000, 1, 1));
    // Set after Create so that only Close meets the failing flush.
    stream.failFlush = true;
    // A failed Close still lets go of the stream, so the second one has nothing left to do and
    // succeeds.
    EXPECT_FALSE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.Close());
    int32_t count = -1;
    const int16_t sample = 0;
    EXPECT_FALSE(file.Write(&sample, 1, 1, count, kSampleS16));
    // Opening closes what is open first, and fails with that close.
    WavCountingStream other;
    ASSERT_TRUE(file.Create(&other, kSampleS16, 8000, 1, 1));
    other.failFlush = true;
    const Bytes wav = RiffFile({FormatChunk(1, 1, 8000, 16), Chunk("data", Samples16({5}))});
    MemoryStream memory = MemoryStream::FromBuffer(wav.data(), int32_t(wav.size()));
    // The first Open reports the failed close of the other stream but leaves the file closed, so
    // the same call succeeds right after.
    EXPECT_FALSE(file.Open(&memory));
    EXPECT_TRUE(file.Open(&memory));
    EXPECT_EQ(file.GetChannels(), 1);
}

// Past 0xFFFFFFFF - 36 data bytes the header could not describe the file: the
// frames that fit are written and counted, the rest refused. Frames of 65535
// bytes reach the limit in 65536 frames.
TEST(WavWriter, DataLimitIsKept)
{
    constexpr int32_t kChannels = 21845;
    constexpr int64_t kFrameBytes = 65535;
    WavCountingStream stream;
    SoundFile file;
    ASSERT_TRUE(file.Create(&stream, kSampleS24, 8000, kChannels, 1));
    const std::vector<uint8_t> frames(size_t(2 * kFrameBytes), 0x11);
    int32_t count = 0;
    // A single frame first makes the count odd: 1 + 2 * 32767 = 65535 frames. The limit of 65536
    // then falls in the middle of the next two-frame write, which must report 1.
    ASSERT_TRUE(file.Write(frames.data(), 1, kChannels, count, kSampleS24));
    for (int32_t i = 0; i < 32767; ++i) {
        ASSERT_TRUE(file.Write(frames.data(), 2, kChannels, count, kSampleS24)) << i;
        ASSERT_EQ(count, 2);
    }
    EXPECT_FALSE(file.Write(frames.data(), 2, kChannels, count, kSampleS24));
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(file.Write(frames.data(), 1, kChannels, count, kSampleS24));
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(file.Close());
    const Bytes header(stream.header, stream.header + 44);
    // 65536 * 65535 = 4294901760 data bytes stay 65499 below the limit of 4294967259, too little
    // for another frame.
    EXPECT_EQ(Word(header, 40), uint32_t(65536 * kFrameBytes));
    EXPECT_EQ(Word(header, 4), uint32_t(65536 * kFrameBytes + 36));
    // The header goes out twice, first at Create and again at Close with the final sizes.
    EXPECT_EQ(stream.total, 44 + 65536 * kFrameBytes + 44);
}
