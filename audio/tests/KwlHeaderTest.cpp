// The compressed format's header through KwlFile::Open and SoundFile::Open:
// what opens, what fails, and what an open file reports.
#include <gtest/gtest.h>

#include <functional>

#include "audio/files/SoundFile.h"
#include "audio/tests/KwlTestSupport.h"

using namespace KwlTest;

namespace {

// The tests build files in memory from header fields and seeded random frames, open them, and
// compare what the reader reports with values worked out by hand or given by a second reader.
// Where both readers are tried, each gets its own stream over the same bytes, so neither depends
// on how far the other has read. Opening needs a first frame whenever the header counts any, so a
// test that expects success either stores frames or leaves the count at zero. A SoundFile whose
// Open fails must report zero for its properties.
struct KwlHeaderCase {
    const char* name;
    std::function<void(KwlFields&)> change;
    bool opens;
};

// Two frames of a stereo file with flags 0x3F, after the change.
Bytes KwlHeaderCaseFile(const KwlHeaderCase& c)
{
    KwlFields fields;
    fields.channels = 2;
    fields.frameCount = 2;
    fields.total = 10;
    c.change(fields);
    KwlFields valid = fields;    // the body of a sane file of the same frame length and flags
    // The frame builder takes its sizes from these fields. Zero channels would give an empty body,
    // and a zero frame length would leave no code 0 for KwlBodyBytes to skip under flag 0x04. With
    // a whole body behind each header, a refusal points to the changed field.
    valid.channels = 2;
    valid.codeBits = 8;
    if (!IsKwlFrameLength(valid.frameLength))
        valid.frameLength = 16;
    return KwlFileBytes(fields, KwlRandomFrames(valid, 2, 3));
}

}  // namespace

TEST(KwlHeader, OpensWhatTheFormatAllows)
{
    // The first entry changes nothing and is the control for the rest. Limits are tried from both
    // sides: b = 1 and 9 fail around the accepted 2, and 32768 is the largest power of two that
    // the 16-bit length field holds, while 384 fits but is no power of two. A rate of 2^31 is the
    // first that an int32_t cannot hold. The last entry counts 1000 frames over a body of two and
    // still opens, so Open must not check the count against the body.
    const KwlHeaderCase cases[] = {
        {"flags 0x3F, version 0x0101", [](KwlFields&) {}, true},
        {"version 0x0100", [](KwlFields& f) { f.version = 0x0100; }, true},
        {"version 0x0102", [](KwlFields& f) { f.version = 0x0102; }, false},
        {"version 0x0001", [](KwlFields& f) { f.version = 0x0001; }, false},
        {"N = 384", [](KwlFields& f) { f.frameLength = 384; }, false},
        {"N = 1", [](KwlFields& f) { f.frameLength = 1; }, false},
        {"N = 0", [](KwlFields& f) { f.frameLength = 0; }, false},
        {"N = 2", [](KwlFields& f) { f.frameLength = 2; }, true},
        {"N = 32768", [](KwlFields& f) { f.frameLength = 32768; }, true},
        {"0 channels", [](KwlFields& f) { f.channels = 0; }, false},
        {"rate 0", [](KwlFields& f) { f.rate = 0; }, false},
        {"rate 2^31", [](KwlFields& f) { f.rate = 0x80000000u; }, false},
        {"b = 0", [](KwlFields& f) { f.codeBits = 0; }, false},
        {"b = 1", [](KwlFields& f) { f.codeBits = 1; }, false},
        {"b = 2", [](KwlFields& f) { f.codeBits = 2; }, true},
        {"b = 9", [](KwlFields& f) { f.codeBits = 9; }, false},
        {"b = 32", [](KwlFields& f) { f.codeBits = 32; }, false},
        {"b = 255", [](KwlFields& f) { f.codeBits = 255; }, false},
        {"fourth magic byte", [](KwlFields& f) { f.magic[3] = 0x1B; }, false},
        {"first magic byte", [](KwlFields& f) { f.magic[0] = 'K'; }, false},
        {"more frames counted than stored", [](KwlFields& f) { f.frameCount = 1000; }, true},
    };
    for (const KwlHeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = KwlHeaderCaseFile(c);
        MemoryStream kwlStream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        Ref<KwlFile> kwl(new KwlFile);
        EXPECT_EQ(kwl->Open(&kwlStream), c.opens);
        MemoryStream soundStream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        SoundFile sound;
        EXPECT_EQ(sound.Open(&soundStream), c.opens);
        // Each case that opens is stereo, so 2 is right for all of them; a refused file must not
        // leave its channel count behind.
        EXPECT_EQ(sound.GetChannels(), c.opens ? 2 : 0);
    }
}

// SoundFile stops at the rate it stops WAV files at, since converting a rate
// costs more the higher it is; the decoder itself takes any positive int32_t.
TEST(KwlHeader, SoundFileRefusesRatesAboveItsLimit)
{
    struct Case {
        uint32_t rate;
        bool soundFileOpens;
    };
    // The first two rates sit on either side of the limit, and the third is the largest int32_t,
    // so the casts below lose nothing.
    for (const Case& c : {Case{768000, true}, Case{768001, false}, Case{0x7FFFFFFF, false}}) {
        KwlFields fields;
        fields.rate = c.rate;
        fields.frameCount = 2;
        const Bytes file = KwlFileBytes(fields, KwlRandomFrames(fields, 2, 21));
        MemoryStream kwlStream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        Ref<KwlFile> kwl(new KwlFile);
        // The decoder has to accept the rate first; otherwise a refusal by SoundFile would not
        // show that its own limit was the cause.
        ASSERT_TRUE(kwl->Open(&kwlStream)) << c.rate;
        EXPECT_EQ(kwl->GetSampleRate(), int32_t(c.rate));
        MemoryStream soundStream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        SoundFile sound;
        EXPECT_EQ(sound.Open(&soundStream), c.soundFileOpens) << c.rate;
        EXPECT_EQ(sound.GetSampleRate(), c.soundFileOpens ? int32_t(c.rate) : 0);
    }
}

TEST(KwlHeader, AShortHeaderOrBodyFails)
{
    KwlFields fields;
    fields.frameCount = 2;
    const Bytes file = KwlFileBytes(fields, KwlRandomFrames(fields, 2, 5));
    // The header takes 32 bytes, so these sizes cut off its last byte, leave it with no body, and
    // leave it with a single byte of the zlib stream.
    for (size_t size : {size_t(31), size_t(32), size_t(33)}) {
        MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(size));
        Ref<KwlFile> kwl(new KwlFile);
        EXPECT_FALSE(kwl->Open(&stream)) << size << " bytes: no priming frame";
        MemoryStream soundStream = MemoryStream::FromBuffer(file.data(), int32_t(size));
        SoundFile sound;
        EXPECT_FALSE(sound.Open(&soundStream)) << size;
    }
    // Without frames counted there is nothing to prime: the header alone opens.
    fields.frameCount = 0;
    const Bytes header = KwlHeaderBytes(fields);
    MemoryStream stream = MemoryStream::FromBuffer(header.data(), int32_t(header.size()));
    Ref<KwlFile> kwl(new KwlFile);
    ASSERT_TRUE(kwl->Open(&stream));
    int16_t out[8];
    // Starting at -1 shows that Read itself stores the zero.
    int32_t got = -1;
    // Reading at the end is a success with no frames, not an error; KwlReadAll relies on this to
    // tell the end from a failure.
    EXPECT_TRUE(kwl->Read(out, 4, 1, got, kSampleS16));
    EXPECT_EQ(got, 0);
}

TEST(KwlHeader, DefaultExponentField)
{
    // The field is a fraction of 65536, with 0 standing for 0.2. For example, 27853 / 65536 =
    // 0.4250030517578125. The entries 1 and 65535 are the smallest and largest fractions it can
    // store.
    struct Case {
        uint16_t field;
        float exponent;
    };
    for (const Case& c : {Case{0, 0.2f}, Case{27853, 0.4250030517578125f}, Case{65535, 65535.0f / 65536.0f},
                          Case{1, 1.0f / 65536.0f}}) {
        KwlFields fields;
        fields.exponentField = c.field;
        // The frame count is zero by default, so the header alone is a file that opens.
        const Bytes file = KwlHeaderBytes(fields);
        MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        Ref<KwlFile> kwl(new KwlFile);
        ASSERT_TRUE(kwl->Open(&stream));
        // Exact comparison is sound because a 16-bit integer divided by a power of two has an
        // exact float value.
        EXPECT_EQ(kwl->GetDefaultExponent(), c.exponent) << c.field;
    }
}

TEST(KwlHeader, SoundFileReportsTheDecodersRateChannelsAndDuration)
{
    struct Case {
        uint16_t flags;
        uint32_t rate;
        uint8_t channels;
        // With flag 0x02 the total sets the duration: 1000 / 22050 is about 0.045 s. Without it,
        // as in 0x3D and 0x00, each counted frame adds N samples, the priming one included: 7 x
        // 256 = 1792, or about 0.081 s at 22050 Hz.
        double duration;
    };
    // 7 frames counted of N = 256; the total is 1000.
    for (const Case& c : {Case{0x3F, 22050, 2, 1000.0 / 22050}, Case{0x3D, 22050, 2, 7 * 256.0 / 22050},
                          Case{0x3F, 8000, 1, 1000.0 / 8000}, Case{0x00, 48000, 3, 7 * 256.0 / 48000}}) {
        KwlFields fields;
        fields.flags = c.flags;
        fields.rate = c.rate;
        fields.channels = c.channels;
        fields.frameLength = 256;
        fields.frameCount = 7;
        fields.total = 1000;
        const Bytes file = KwlFileBytes(fields, KwlRandomFrames(fields, 7, 9));
        MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        SoundFile sound;
        ASSERT_TRUE(sound.Open(&stream));
        EXPECT_EQ(sound.GetSampleRate(), int32_t(c.rate));
        EXPECT_EQ(sound.GetChannels(), c.channels);
        EXPECT_EQ(sound.GetSampleFormat(), kSampleFloat);
        // One sample at 48 kHz lasts about 2e-5 s, so this tolerance still catches a length that
        // is off by one sample.
        EXPECT_NEAR(sound.GetDuration(), c.duration, 1e-6) << c.flags;
        MemoryStream kwlStream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        Ref<KwlFile> kwl(new KwlFile);
        ASSERT_TRUE(kwl->Open(&kwlStream));
        EXPECT_NEAR(kwl->GetDuration(), c.duration, 1e-6);
        EXPECT_TRUE(sound.Close());
        EXPECT_EQ(sound.GetDuration(), 0.0);
    }
}

TEST(KwlHeader, ReopeningKeepsAMatchingTransform)
{
    KwlFields fields;
    fields.frameCount = 3;
    // The total is zero here, and with the flag set the output would be trimmed to nothing.
    fields.flags &= ~kKwlFlagHasTotal;
    const Bytes first = KwlFileBytes(fields, KwlRandomFrames(fields, 3, 13));
    fields.frameLength = 32;
    const Bytes second = KwlFileBytes(fields, KwlRandomFrames(fields, 3, 14));
    // The one object goes through frame lengths 16, 32, 16 and 16, so it meets a longer, a shorter
    // and an unchanged length. Tables or overlap left from the previous file would change the
    // bytes.
    Ref<KwlFile> kwl(new KwlFile);
    // Each file read by a reused object gives what a fresh object gives.
    for (const Bytes* file : {&first, &second, &first, &first}) {
        MemoryStream stream = MemoryStream::FromBuffer(file->data(), int32_t(file->size()));
        ASSERT_TRUE(kwl->Open(&stream));
        const KwlRead reused = KwlReadAll(*kwl, 1, kSampleFloat);
        EXPECT_TRUE(kwl->Close());
        const KwlRead fresh = KwlReadBytes(*file, 1, kSampleFloat);
        EXPECT_EQ(reused.data, fresh.data);
        // Two empty results would also compare equal, so some frames must have come out.
        EXPECT_GT(reused.frames, 0);
    }
}
