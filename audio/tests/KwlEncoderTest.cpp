// The encoder: what Create refuses, the files it writes (header, frame
// count, total, body layout and stored exponents, read back with the system's
// zlib and Python's), its threshold curve, and input formats.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "audio/tests/KwlTestSupport.h"
#include "audio/tests/SoxFixtures.h"
#include "core/tests/TestFolder.h"
#include "geom/Half.h"

using namespace KwlTest;

namespace {

// This is 27853 / 65536, so it agrees exactly with the 16-bit exponent field that the tests expect
// in the header.
constexpr double kKwlEncoderExponent = 0.4250030517578125;

// One channel of one frame as the encoder stores it (flags 0x3F).
struct KwlStoredChannel {
    // The scale and the exponent are raw half-float bits, so 0x3C00 is 1.0. In the file the order
    // differs from this struct: scale, exponent, codes, and then these last 16 bits after the
    // codes.
    uint16_t scale, exponent, first;
    std::vector<uint8_t> codes;                  // N - 1: coefficients 1..N-1
};

// The parsed form of a finished file. A parse that stops early leaves the body and channels empty,
// so tests check their sizes as well as their contents.
struct KwlWritten {
    KwlFields header;
    Bytes body;                                  // inflated
    // Frame f, channel c sits at index f x channels + c.
    std::vector<KwlStoredChannel> channels;      // frame by frame, channels in order
};

// Inflates one zlib stream of unknown output length, 16 KiB at a time. Truncated or damaged input
// makes inflate return something other than Z_OK, which ends the loop and fails the status check
// below; the bytes recovered so far are still returned.
Bytes KwlInflate(const uint8_t* data, size_t size)
{
    // Zeroing matters: inflateInit reads the allocator pointers, and null selects zlib's defaults.
    z_stream z{};
    Bytes out;
    if (inflateInit(&z) != Z_OK)
        return out;
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = uInt(size);
    uint8_t piece[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = piece;
        z.avail_out = sizeof(piece);
        status = inflate(&z, Z_NO_FLUSH);
        // A pass seldom ends exactly on a full buffer, so the count is what inflate used: the
        // buffer size less what is still available.
        out.insert(out.end(), piece, piece + (sizeof(piece) - z.avail_out));
    }
    inflateEnd(&z);
    EXPECT_EQ(status, Z_STREAM_END) << "the body is one complete zlib stream";
    EXPECT_EQ(z.avail_in, 0u) << "nothing follows the zlib stream";
    return out;
}

// Copies a value out byte by byte, since a field may sit at an unaligned offset. It reads in host
// byte order, which matches the little-endian file on a little-endian machine, and does no bounds
// check: the caller must have made sure that offset + sizeof(T) lies within the file.
template <typename T>
T KwlField(const Bytes& file, size_t offset)
{
    T value;
    memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

// Splits a file into its 32-byte header and inflated body, then cuts the body into records. A file
// shorter than the header returns before any field is read.
KwlWritten KwlParseWritten(const Bytes& file)
{
    KwlWritten out;
    if (file.size() < 32)
        return out;
    KwlFields& h = out.header;
    memcpy(h.magic, file.data(), 4);
    h.version = KwlField<uint16_t>(file, 4);
    h.flags = KwlField<uint16_t>(file, 6);
    h.rate = KwlField<uint32_t>(file, 8);
    h.channels = file[12];
    h.codeBits = file[13];
    h.frameLength = KwlField<uint16_t>(file, 14);
    h.frameCount = KwlField<uint32_t>(file, 16);
    EXPECT_EQ(KwlField<uint16_t>(file, 20), h.frameLength) << "N again at offset 20";
    h.exponentField = KwlField<uint16_t>(file, 22);
    h.total = KwlField<uint64_t>(file, 24);
    out.body = KwlInflate(file.data() + 32, file.size() - 32);
    // A record is 2 bytes of scale, 2 of exponent, N - 1 codes and 2 final bytes, which makes N +
    // 5. For N = 256 that is 261 bytes.
    const size_t n = h.frameLength, record = n + 5;
    // The bound accepts whole records and silently drops a partial one at the end, so a test that
    // cares about stray bytes must compare the body size itself. The test for zero channels keeps
    // a bad header from yielding records.
    for (size_t at = 0; h.channels != 0 && at + record <= out.body.size(); at += record) {
        KwlStoredChannel c;
        c.scale = KwlField<uint16_t>(out.body, at);
        c.exponent = KwlField<uint16_t>(out.body, at + 2);
        c.codes.assign(out.body.begin() + int64_t(at + 4), out.body.begin() + int64_t(at + 4 + n - 1));
        // The codes start at 4 and take N - 1 bytes, so this field starts at 4 + N - 1 = N + 3.
        c.first = KwlField<uint16_t>(out.body, at + 3 + n);
        out.channels.push_back(c);
    }
    return out;
}

// The stored exponent (a half float) of j x 0.25 x the default, j = 1..8.
std::set<uint16_t> KwlExponentCandidates()
{
    // The values run from about 0.106 (j = 1) through the default 0.425 (j = 4) to 0.85 (j = 8).
    // The comparison is on bits, so the product is formed in float before rounding to half. A set
    // would merge two candidates that round alike, which is why the caller checks that there are
    // 8.
    std::set<uint16_t> out;
    for (int32_t j = 1; j <= 8; ++j)
        out.insert(Geom::FloatToHalf(float(j) * 0.25f * float(kKwlEncoderExponent)));
    return out;
}

// Stereo: a sine, noise, and stretches of silence and of quiet sound, so the
// frames call for different exponents.
std::vector<int16_t> KwlMixedSignal(int32_t frames, uint32_t seed)
{
    // A fixed seed makes the signal repeatable within one build. The standard does not fix the
    // algorithm of normal_distribution, so the samples may differ between standard libraries; the
    // tests compare encodings made in the same run and not stored bytes.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 3000.0);
    std::vector<int16_t> out(size_t(frames) * 2);
    for (int32_t i = 0; i < frames; ++i) {
        // Stretches of 700 frames cycle through silence, full level and 1 percent: frames 0-699
        // are silent, 700-1399 full, 1400-2099 quiet with a sine peak near 200. Since 700 is no
        // multiple of 256, some encoder frames straddle a change of level.
        const double envelope = (i / 700) % 3 == 0 ? 0.0 : ((i / 700) % 3 == 1 ? 1.0 : 0.01);
        const double tone = 20000.0 * std::sin(2.0 * std::numbers::pi * 997.0 * i / 44100.0);
        out[size_t(2 * i)] = int16_t(std::lround(std::clamp(envelope * tone, -32768.0, 32767.0)));
        // The noise is drawn even where the envelope is zero. Clamping comes before the cast
        // because the normal distribution has no bound and a value outside 16 bits would wrap.
        out[size_t(2 * i + 1)] = int16_t(std::lround(std::clamp(envelope * noise(random), -32768.0, 32767.0)));
    }
    return out;
}

}  // namespace

TEST(KwlEncoder, CreateRefusesWhatTheFormatCannotHold)
{
    struct Case {
        const char* name;
        SampleFormat format;
        int32_t rate, channels, codeBits, frameLength;
        bool accepted;
    };
    // The limits follow the header: channels have one byte, so 255 fits and 256 does not; the
    // frame length has 16 bits, so 32768 is the largest power of two that fits. 1000 fails for not
    // being a power of two. A code is stored in one byte, so 9 bits would not fit.
    const Case cases[] = {
        {"16-bit mono", kSampleS16, 44100, 1, 8, 256, true},
        {"code bits 2 at N = 256", kSampleS16, 44100, 2, 2, 256, true},
        {"code bits 1", kSampleS16, 44100, 2, 1, 256, false},
        {"code bits 9", kSampleS16, 44100, 2, 9, 256, false},
        {"0 channels", kSampleS16, 44100, 0, 8, 256, false},
        {"255 channels", kSampleS16, 44100, 255, 8, 16, true},
        {"256 channels", kSampleS16, 44100, 256, 8, 256, false},
        {"frame length 1000", kSampleS16, 44100, 2, 8, 1000, false},
        {"frame length 1", kSampleS16, 44100, 2, 8, 1, false},
        {"frame length 0", kSampleS16, 44100, 2, 8, 0, false},
        {"frame length 2", kSampleS16, 44100, 2, 8, 2, true},
        {"frame length 32768", kSampleS16, 44100, 1, 8, 32768, true},
        {"frame length 65536", kSampleS16, 44100, 1, 8, 65536, false},
        {"rate 0", kSampleS16, 0, 2, 8, 256, false},
        {"unsigned 8-bit", kSampleU8, 44100, 2, 8, 256, false},
        {"signed 8-bit", kSampleS8, 44100, 2, 8, 256, true},
        {"24-bit", kSampleS24, 44100, 2, 8, 256, true},
        {"float", kSampleFloat, 44100, 2, 8, 256, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the file, so that it is destroyed after it: the file is given a plain
        // pointer to this stack object.
        MemoryStream stream;
        Ref<KwlFile> file(new KwlFile);
        EXPECT_EQ(file->Create(&stream, c.format, c.rate, c.channels, c.codeBits, c.frameLength, 0.0f), c.accepted);
        EXPECT_EQ(file->IsOpen(), c.accepted);
        EXPECT_EQ(stream.GetSize(), c.accepted ? 32 : 0) << "the header, once accepted";
        // Closing succeeds after a refused Create too, when there is nothing open.
        EXPECT_TRUE(file->Close());
    }
}

// A memory stream that hands its bytes out when the last reference goes.
class CountedOutput : public MemoryStream {
public:
    explicit CountedOutput(Bytes& out) : out_(out) {}
    // The base class is still intact while this body runs, so its data can be copied here. The
    // target must outlive the last reference to the stream, so it has to be declared outside
    // whatever holds that reference.
    ~CountedOutput() override { out_.assign(GetData(), GetData() + GetSize()); }

private:
    Bytes& out_;
};

TEST(KwlEncoder, CreateOnACountedStreamHoldsItUntilClosed)
{
    const std::vector<int16_t> samples = KwlMixedSignal(3000, 5);
    Bytes bytes;
    Ref<KwlFile> file(new KwlFile);
    {
        // Leaving this scope drops the test's own reference. From then on the file's reference is
        // what keeps the stream from being destroyed and filling the byte vector.
        Ref<Stream> stream(new CountedOutput(bytes));
        ASSERT_TRUE(file->Create(stream, kSampleS16, 44100, 2, 8, 256, 0.0f));
    }
    EXPECT_TRUE(bytes.empty()) << "the file keeps the stream alive";
    int32_t written = 0;
    ASSERT_TRUE(file->Write(samples.data(), 3000, 2, written, kSampleS16));
    ASSERT_TRUE(file->Close());
    EXPECT_EQ(bytes, KwlEncode(samples, 2, 44100, 8, 256)) << "closing lets it go, the same file as over a plain stream";

    // The same object is used again after Close. A null reference is refused, and so is an
    // unsupported sample format on a valid stream; neither leaves the file open.
    EXPECT_FALSE(file->Create(Ref<Stream>(), kSampleS16, 44100, 2, 8, 256, 0.0f));
    Bytes refused;
    {
        Ref<Stream> stream(new CountedOutput(refused));
        EXPECT_FALSE(file->Create(stream, kSampleU8, 44100, 2, 8, 256, 0.0f));
    }
    EXPECT_FALSE(file->IsOpen());
}

TEST(KwlEncoder, ClosingAtOnceWritesOneSilentFrame)
{
    for (const int32_t codeBits : {2, 8}) {
        const Bytes file = KwlEncode({}, 2, 22050, codeBits, 64);
        const KwlWritten written = KwlParseWritten(file);
        const KwlFields& h = written.header;
        EXPECT_EQ(memcmp(h.magic, "kwl\x1A", 4), 0);
        EXPECT_EQ(h.version, 0x0101);
        EXPECT_EQ(h.flags, 0x3F);
        EXPECT_EQ(h.rate, 22050u);
        EXPECT_EQ(h.channels, 2);
        EXPECT_EQ(h.codeBits, codeBits);
        EXPECT_EQ(h.frameLength, 64);
        EXPECT_EQ(h.frameCount, 1u);
        EXPECT_EQ(h.exponentField, 27853);
        EXPECT_EQ(h.total, 0u);
        // Two channels of one 64 + 5 byte record each, 138 bytes.
        ASSERT_EQ(written.body.size(), size_t(2 * (64 + 5)));
        ASSERT_EQ(written.channels.size(), size_t(2));
        // The zero level is the middle of the code range: 2 for 2-bit codes, 128 for 8-bit codes.
        const uint8_t h0 = uint8_t((1 << codeBits) / 2);
        for (const KwlStoredChannel& c : written.channels) {
            EXPECT_EQ(c.scale, 0x3C00) << "peak 1";
            EXPECT_EQ(c.exponent, Geom::FloatToHalf(0.25f * float(kKwlEncoderExponent))) << "the first candidate";
            EXPECT_EQ(c.codes, std::vector<uint8_t>(63, h0)) << "the zero level";
            EXPECT_EQ(c.first, 0);
        }
        // It opens and delivers nothing: the only frame is the priming one.
        const KwlRead read = KwlReadBytes(file, 2, kSampleS16);
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(read.frames, 0);
    }
}

TEST(KwlEncoder, FrameCountAndTotal)
{
    struct Case {
        int32_t frames, channels, frameLength;
        uint32_t frameCount;
    };
    // ceil(T / N) + 1 frames.
    for (const Case& c : {Case{1000, 1, 256, 5}, Case{1024, 1, 256, 5}, Case{1025, 2, 256, 6}, Case{1, 2, 16, 2},
                          Case{5000, 3, 1024, 6}}) {
        // The count is frames times channels, as samples are interleaved. The fill steps by 7919
        // modulo 20000, which share no factor, so it gives a scattered but repeatable signal
        // between -10000 and 9999.
        std::vector<int16_t> samples(size_t(c.frames) * size_t(c.channels));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t((i * 7919) % 20000 - 10000);
        const Bytes file = KwlEncode(samples, c.channels, 44100, 8, c.frameLength);
        const KwlWritten written = KwlParseWritten(file);
        // For example 1024 / 256 is exactly 4, plus 1 gives 5, while a single frame more, 1025,
        // starts another block and gives 6. One lone sample frame at N = 16 gives 1 + 1 = 2.
        EXPECT_EQ(written.header.frameCount, c.frameCount) << c.frames;
        EXPECT_EQ(written.header.total, uint64_t(c.frames));
        EXPECT_EQ(written.body.size(), size_t(c.frameCount) * size_t(c.channels) * size_t(c.frameLength + 5));
        const KwlRead read = KwlReadBytes(file, c.channels, kSampleS16);
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(read.frames, c.frames) << "trimmed to the total";
    }
}

TEST(KwlEncoder, WritingInPiecesGivesTheSameFile)
{
    const std::vector<int16_t> samples = KwlMixedSignal(5000, 3);
    const Bytes whole = KwlEncode(samples, 2, 44100, 8, 256);
    // The sizes lie just below, at and just above the frame length of 256, with single frames and
    // a piece spanning several blocks as the extremes. Any state lost or flushed between calls to
    // Write would change the bytes.
    for (const int32_t piece : {1, 255, 256, 257, 1000}) {
        MemoryStream stream;
        Ref<KwlFile> file(new KwlFile);
        ASSERT_TRUE(file->Create(&stream, kSampleS16, 44100, 2, 8, 256, 0.0f));
        for (int32_t done = 0; done < 5000; done += piece) {
            // The last piece may be short: with 257, 19 pieces cover 4883 frames and 117 remain.
            // The pointer advances by 2 x done because each frame holds two samples.
            const int32_t count = std::min(piece, 5000 - done);
            int32_t written = 0;
            ASSERT_TRUE(file->Write(samples.data() + 2 * done, count, 2, written, kSampleS16));
            ASSERT_EQ(written, count);
        }
        ASSERT_TRUE(file->Close());
        EXPECT_EQ(Bytes(stream.GetData(), stream.GetData() + stream.GetSize()), whole) << piece;
    }
}

TEST(KwlEncoder, StoresOnlyTheCandidateExponents)
{
    const std::set<uint16_t> candidates = KwlExponentCandidates();
    // Confirms that rounding to half floats kept the candidates distinct, without which membership
    // in the set would say less.
    ASSERT_EQ(candidates.size(), size_t(8));
    for (const int32_t codeBits : {2, 5, 8}) {
        const KwlWritten written = KwlParseWritten(KwlEncode(KwlMixedSignal(20000, 7), 2, 44100, codeBits, 256));
        // Checked before the loop, because parsing would drop an incomplete record and the loop
        // would then pass on fewer channels.
        ASSERT_EQ(written.body.size(), size_t(written.header.frameCount) * 2 * (256 + 5));
        std::set<uint16_t> used;
        for (const KwlStoredChannel& c : written.channels) {
            EXPECT_EQ(candidates.count(c.exponent), 1u) << Geom::HalfToFloat(c.exponent);
            used.insert(c.exponent);
            // Codes must stay below 2^b: 4 for 2 bits, 32 for 5 bits. At 8 bits the limit is 256,
            // which a byte cannot exceed, so there the check holds by itself.
            const int32_t h = (1 << codeBits) / 2;
            for (const uint8_t code : c.codes)
                ASSERT_LT(code, 2 * h) << "codes within the range";
        }
        // Four codes are all in use at almost any exponent: ties keep the first.
        if (codeBits > 2) {
            EXPECT_GT(used.size(), size_t(2)) << "different frames call for different exponents, b " << codeBits;
        }
    }
}

// Silence leaves every code at the zero level whatever the exponent: all
// candidates score 255 and the first one stays.
TEST(KwlEncoder, TiesKeepTheSmallerExponent)
{
    std::vector<int16_t> samples(2048, 0);
    const KwlWritten silent = KwlParseWritten(KwlEncode(samples, 1, 44100, 8, 256));
    for (const KwlStoredChannel& c : silent.channels)
        EXPECT_EQ(c.exponent, Geom::FloatToHalf(0.25f * float(kKwlEncoderExponent)));
    // 2048 / 256 = 8 frames plus one, in mono, gives 9 records. This also catches an empty parse,
    // over which the loop above would pass without checking anything.
    EXPECT_EQ(silent.channels.size(), size_t(9));
}

TEST(KwlEncoder, TheBodyInflatesWithPython)
{
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 missing";
    const Bytes file = KwlEncode(KwlMixedSignal(3000, 11), 2, 44100, 8, 256);
    const KwlWritten written = KwlParseWritten(file);
    // Holds both the encoded file and Python's output, so it has to live until the result is read
    // back.
    TestFolder folder;
    {
        // The inner scope closes the stream, so the bytes are flushed to disk before Python opens
        // the file.
        std::ofstream out(folder / "body.kwl", std::ios::binary);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    }
    // The division operator binds tighter than +, so each path is built before it is joined to the
    // text. The slice d[32:] skips the uncompressed header. An exception in Python gives a nonzero
    // exit status, which the assertion on the command catches.
    const std::string command = "python3 -c \"import sys, zlib; d = open(sys.argv[1], 'rb').read(); "
                                "b = zlib.decompress(d[32:]); open(sys.argv[2], 'wb').write(b)\" '" +
                                folder / "body.kwl" + "' '" + folder / "body.raw" + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes inflated = AudioTest::ReadFileBytes(folder / "body.raw");
    EXPECT_EQ(inflated.size(), size_t(written.header.frameCount) * 2 * (256 + 5));
    EXPECT_EQ(inflated, written.body);
}

// The formula in double: F = k (rate / 2) / N clamped to 16..16000 Hz, in
// kHz; level = 3.64 F^-0.8 - 6.5 exp(-0.6 (F - 3.3)^2) + 0.001 F^4 - 113 +
// offset; 10^(level / 20).
TEST(KwlEncoder, ThresholdCurveFollowsItsFormula)
{
    struct Case {
        int32_t rate, frameLength;
        float offset;
    };
    for (const Case& c : {Case{44100, 256, 0.0f}, Case{44100, 1024, 6.0f}, Case{8000, 64, -12.5f},
                          Case{48000, 2048, 0.0f}, Case{96000, 16, 3.0f}}) {
        MemoryStream stream;
        Ref<KwlFile> file(new KwlFile);
        ASSERT_TRUE(file->Create(&stream, kSampleS16, c.rate, 1, 8, c.frameLength, c.offset));
        // The curve has one value for each of the N coefficients and is read while the file is
        // still open.
        const float* curve = file->GetThresholdCurve();
        for (int32_t k = 0; k < c.frameLength; ++k) {
            // At 44100 Hz and N = 256 a step is about 86.1 Hz, so k = 0 is raised to 16 Hz, where
            // the negative power would otherwise be infinite, and from k = 186 on the curve is
            // flat at 16000 Hz. At 8000 Hz the top is 3937.5 Hz and the upper clamp has no effect.
            const double hz = std::clamp(k * (c.rate * 0.5) / c.frameLength, 16.0, 16000.0);
            const double f = hz / 1000.0;
            const double level = 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) +
                                 0.001 * std::pow(f, 4.0) - 113.0 + c.offset;
            const double expected = std::pow(10.0, level / 20.0);
            // The tolerance is relative because the curve spans several orders of magnitude: with
            // no offset it is about 0.2 at 16 Hz and near 1.3e-6 around 3.3 kHz. One absolute
            // tolerance would be too loose at the bottom or too strict at the top.
            ASSERT_NEAR(curve[k], expected, 1e-5 * expected)
                << "rate " << c.rate << " N " << c.frameLength << " k " << k;
        }
        EXPECT_TRUE(file->Close());
    }
}

// Every format converts to 16-bit samples before the frame buffer: input
// that converts to the same 16-bit samples makes the same file.
TEST(KwlEncoder, InputFormatsThatConvertAlikeGiveIdenticalFiles)
{
    const int32_t frames = 3000;
    const std::vector<int16_t> samples = KwlMixedSignal(frames, 5);
    const Bytes expected = KwlEncode(samples, 2, 44100, 8, 256);
    std::vector<float> floats(samples.size());
    Bytes s24;
    for (size_t i = 0; i < samples.size(); ++i) {
        // Exact, since a float holds any 16-bit integer and 32768 is a power of two; no rounding
        // can creep in before the encoder converts back.
        floats[i] = float(samples[i]) / 32768.0f;
        // Puts the sample in the upper 16 of 24 bits and stores the low byte first. For example -2
        // becomes -512, stored as 00 FE FF.
        const int32_t v = int32_t(samples[i]) * 256;
        s24.push_back(uint8_t(v));
        s24.push_back(uint8_t(v >> 8));
        s24.push_back(uint8_t(v >> 16));
    }
    struct Case {
        const char* name;
        const void* data;
        SampleFormat format;
    };
    for (const Case& c : {Case{"float", floats.data(), kSampleFloat}, Case{"24-bit", s24.data(), kSampleS24}}) {
        // The format given to Create need not be that of the data: Write takes its own, and both
        // combinations must give the same bytes.
        for (const SampleFormat created : {kSampleS16, c.format}) {
            MemoryStream stream;
            Ref<KwlFile> file(new KwlFile);
            ASSERT_TRUE(file->Create(&stream, created, 44100, 2, 8, 256, 0.0f));
            int32_t written = 0;
            ASSERT_TRUE(file->Write(c.data, frames, 2, written, c.format));
            EXPECT_EQ(written, frames);
            ASSERT_TRUE(file->Close());
            EXPECT_EQ(Bytes(stream.GetData(), stream.GetData() + stream.GetSize()), expected)
                << c.name << " created as " << created;
        }
    }
}

// Input of another channel count converts like ConvertSamples does: a mono
// signal given to a stereo file plays on both sides.
TEST(KwlEncoder, InputChannelsConvertToTheFilesChannels)
{
    const std::vector<int16_t> stereo = KwlMixedSignal(2000, 9);
    std::vector<int16_t> mono, doubled;
    // Stepping by 2 picks the left channel, the sine, and leaves out the noise.
    for (size_t i = 0; i < stereo.size(); i += 2) {
        mono.push_back(stereo[i]);
        doubled.push_back(stereo[i]);
        doubled.push_back(stereo[i]);
    }
    MemoryStream stream;
    Ref<KwlFile> file(new KwlFile);
    ASSERT_TRUE(file->Create(&stream, kSampleS16, 44100, 2, 8, 256, 0.0f));
    int32_t written = 0;
    // The count is in frames of the input, so 2000 mono samples are 2000 frames and still report
    // 2000 written.
    ASSERT_TRUE(file->Write(mono.data(), 2000, 1, written, kSampleS16));
    EXPECT_EQ(written, 2000);
    ASSERT_TRUE(file->Close());
    EXPECT_EQ(Bytes(stream.GetData(), stream.GetData() + stream.GetSize()), KwlEncode(doubled, 2, 44100, 8, 256));
}

TEST(KwlEncoder, WriteRefusesBadArguments)
{
    MemoryStream stream;
    Ref<KwlFile> file(new KwlFile);
    int16_t samples[4] = {};
    // Starts at -1 so that the check after the first refusal shows that Write itself set it to 0.
    int32_t written = -1;
    EXPECT_FALSE(file->Write(samples, 2, 2, written, kSampleS16)) << "not created";
    EXPECT_EQ(written, 0);
    ASSERT_TRUE(file->Create(&stream, kSampleS16, 44100, 2, 8, 16, 0.0f));
    EXPECT_FALSE(file->Write(samples, -1, 2, written, kSampleS16));
    EXPECT_FALSE(file->Write(samples, 2, 0, written, kSampleS16));
    EXPECT_FALSE(file->Write(nullptr, 2, 2, written, kSampleS16));
    EXPECT_FALSE(file->Write(samples, 2, 2, written, kSampleU8));
    // A null pointer is accepted when there are no frames to take from it, unlike the same pointer
    // with a count of 2 above.
    EXPECT_TRUE(file->Write(nullptr, 0, 2, written, kSampleS16));
    EXPECT_EQ(written, 0);
    int32_t ignored = 0;
    EXPECT_FALSE(file->Read(samples, 2, 2, ignored, kSampleS16)) << "a writer does not read";
    EXPECT_FALSE(file->Rewind());
    EXPECT_TRUE(file->Close());
    // One frame means that none of the refused writes left audio behind: even the two frames
    // offered would have made it ceil(2 / 16) + 1 = 2.
    EXPECT_EQ(KwlParseWritten(Bytes(stream.GetData(), stream.GetData() + stream.GetSize())).header.frameCount, 1u);
}

// The gain multiplies every input sample: a gain of 0.5 on a signal makes
// the file that the halved signal makes, where halving is exact.
TEST(KwlEncoder, GainScalesTheInput)
{
    std::vector<int16_t> samples = KwlMixedSignal(2000, 13), halved;
    // Clearing the lowest bit makes each sample even, for negative values too: -3 becomes -4. Half
    // of it is then a whole number, so the gain and the integer division agree without any
    // rounding.
    for (int16_t& s : samples)
        s = int16_t(s & ~1);
    for (const int16_t s : samples)
        halved.push_back(int16_t(s / 2));
    MemoryStream stream;
    Ref<KwlFile> file(new KwlFile);
    ASSERT_TRUE(file->Create(&stream, kSampleS16, 44100, 2, 8, 256, 0.0f));
    // Set before the first Write, so that the whole signal passes through the same gain.
    file->SetGain(0.5f);
    int32_t written = 0;
    ASSERT_TRUE(file->Write(samples.data(), 2000, 2, written, kSampleS16));
    ASSERT_TRUE(file->Close());
    EXPECT_EQ(Bytes(stream.GetData(), stream.GetData() + stream.GetSize()), KwlEncode(halved, 2, 44100, 8, 256));
}
