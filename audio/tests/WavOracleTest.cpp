// The WAV reader against sox's decoding and libsndfile's reading (the
// system's 32-bit library) of files that sox writes at test time.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/files/SoundFile.h"
#include "audio/tests/AudioTestSupport.h"
#include "audio/tests/SoxFixtures.h"

using namespace AudioTest;

namespace {

// The body of the first chunk with this id, and the "fmt " size, by a plain walk.
struct ChunkScan {
    Bytes data;
    uint32_t formatSize = 0;
    bool hasFact = false;
};

ChunkScan ScanChunks(const Bytes& file)
{
    ChunkScan scan;
    size_t at = 12;
    while (at + 8 <= file.size()) {
        uint32_t size;
        memcpy(&size, file.data() + at + 4, 4);
        const std::string id(reinterpret_cast<const char*>(file.data() + at), 4);
        if (id == "fmt ")
            scan.formatSize = size;
        if (id == "fact")
            scan.hasFact = true;
        if (id == "data" && scan.data.empty())
            scan.data.assign(file.begin() + int64_t(at + 8), file.begin() + int64_t(std::min(file.size(), at + 8 + size)));
        at += 8 + size;
    }
    return scan;
}

}  // namespace

class WavOracle : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasSox())
            GTEST_SKIP() << "sox is not installed (scripts/setup.sh)";
        for (const SoxFixture& fixture : kSoxFixtures)
            ASSERT_TRUE(MakeSoxFixture(folder_, fixture)) << fixture.name;
    }
    Bytes File(const std::string& name) const { return ReadFileBytes(folder_ / name); }

    TestFolder folder_;
};

// The shapes the other tests rely on: what sox writes for each kind.
TEST_F(WavOracle, FixturesHaveTheExpectedShapes)
{
    struct ShapeCase {
        const char* name;
        uint32_t formatSize;
        bool hasFact;
        uint16_t tag;               // after the open (extensible becomes its sub-format)
        uint16_t extraSize;
        uint16_t blockAlign;
    } cases[] = {
        {"t16.wav", 16, false, 1, 0, 4},      {"t24.wav", 40, true, 1, 0, 6},   {"t24p.wav", 16, false, 1, 0, 6},
        {"t8.wav", 16, false, 1, 0, 2},       {"tf.wav", 18, true, 3, 0, 8},    {"ima1.wav", 20, true, 0x11, 2, 256},
        {"ima2.wav", 20, true, 0x11, 2, 512},
    };
    for (const ShapeCase& c : cases) {
        const Bytes bytes = File(c.name);
        const ChunkScan scan = ScanChunks(bytes);
        EXPECT_EQ(scan.formatSize, c.formatSize) << c.name;
        EXPECT_EQ(scan.hasFact, c.hasFact) << c.name;
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        SoundFile file;
        ASSERT_TRUE(file.Open(&stream)) << c.name;
        EXPECT_EQ(file.GetWaveFormat().formatTag, c.tag) << c.name;
        EXPECT_EQ(file.GetWaveFormat().extraSize, c.extraSize) << c.name;
        EXPECT_EQ(file.GetWaveFormat().blockAlign, c.blockAlign) << c.name;
        EXPECT_EQ(file.GetSampleRate(), 22050) << c.name;
    }
}

// Read as 16-bit samples in the file's channels against sox -D: 8-bit, 16-bit
// and IMA ADPCM exactly (the IMA files decode whole blocks, padding
// included, since neither side reads "fact"), 24-bit and float within 1 (sox
// rounds otherwise than halves away from zero).
TEST_F(WavOracle, DecodesAsSoxDoes)
{
    struct DecodeCase {
        const char* name;
        int32_t channels;
        int32_t tolerance;
        int64_t frames;
    } cases[] = {{"t16.wav", 2, 0, 11025}, {"t8.wav", 2, 0, 11025},    {"ima1.wav", 1, 0, 11110},
                 {"ima2.wav", 2, 0, 11110}, {"t24.wav", 2, 1, 11025},  {"t24p.wav", 2, 1, 11025},
                 {"tf.wav", 2, 1, 11025}};
    for (const DecodeCase& c : cases) {
        const std::vector<int16_t> expected = As<int16_t>(SoxDecode16(folder_, c.name));
        ASSERT_EQ(int64_t(expected.size()), c.frames * c.channels) << c.name;
        for (int32_t piece : {7, 4096}) {
            const ReadResult read = ReadBytes(File(c.name), c.channels, kSampleS16, piece);
            ASSERT_TRUE(read.ok) << c.name;
            ASSERT_EQ(read.frames, c.frames) << c.name;
            const std::vector<int16_t> got = As<int16_t>(read.data);
            int32_t worst = 0;
            for (size_t i = 0; i < got.size(); ++i)
                worst = std::max(worst, std::abs(int32_t(got[i]) - expected[i]));
            EXPECT_LE(worst, c.tolerance) << c.name << " piece " << piece;
        }
    }
}

// In their own formats the 24-bit and float files give the data chunk's
// bytes, equal to libsndfile's sf_readf_int (shifted right by 8) and
// sf_readf_float; 16-bit equals sf_readf_short.
TEST_F(WavOracle, OwnFormatsEqualLibsndfile)
{
    for (const char* name : {"t24.wav", "t24p.wav", "tf.wav", "t16.wav"}) {
        const Bytes bytes = File(name);
        MemoryStream stream = MemoryStream::FromBuffer(bytes.data(), int32_t(bytes.size()));
        SoundFile file;
        ASSERT_TRUE(file.Open(&stream)) << name;
        const SampleFormat format = file.GetSampleFormat();
        const ReadResult read = ReadWhole(file, 2, format, 333);
        ASSERT_TRUE(read.ok) << name;
        EXPECT_EQ(read.data, ScanChunks(bytes).data) << name;

        SF_INFO info{};
        SNDFILE* reference = sf_open((folder_ / name).c_str(), SFM_READ, &info);
        ASSERT_NE(reference, nullptr) << name;
        ASSERT_EQ(info.frames, read.frames) << name;
        ASSERT_EQ(info.channels, 2);
        const size_t samples = size_t(info.frames) * 2;
        if (format == kSampleS24) {
            std::vector<int32_t> ints(samples);
            ASSERT_EQ(sf_readf_int(reference, ints.data(), info.frames), info.frames);
            for (size_t i = 0; i < samples; ++i) {
                const uint8_t* p = read.data.data() + i * 3;
                const int32_t ours = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
                ASSERT_EQ(ours, ints[i] >> 8) << name << " sample " << i;
            }
        } else if (format == kSampleFloat) {
            std::vector<float> floats(samples);
            ASSERT_EQ(sf_readf_float(reference, floats.data(), info.frames), info.frames);
            EXPECT_EQ(As<float>(read.data), floats) << name;
        } else {
            std::vector<int16_t> shorts(samples);
            ASSERT_EQ(sf_readf_short(reference, shorts.data(), info.frames), info.frames);
            EXPECT_EQ(As<int16_t>(read.data), shorts) << name;
        }
        sf_close(reference);
    }
}
