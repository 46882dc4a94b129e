// The decoder over hand-made files: every flag combination against the
// format's definitions in double precision, then priming, channel mapping,
// trimming, output conversion, damaged and cut bodies, and rewinding.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "audio/files/SampleValues.h"
#include "audio/files/SoundFile.h"
#include "audio/kwl/KwlStereoOutput.h"
#include "audio/tests/KwlTestSupport.h"

using namespace KwlTest;

namespace {

// Four frames of random values with the given flags, code bits and frame length.
struct KwlCase {
    // The bytes are a snapshot of the other two members. A test that alters fields or frames
    // afterwards has to build the file again with KwlFileBytes.
    KwlFields fields;
    std::vector<KwlFrameValues> frames;
    Bytes file;
};

// The seed makes a case repeatable. The fields are filled in completely before the frames are
// drawn, because both the random values and the file bytes are made from them.
KwlCase MakeKwlCase(uint16_t flags, uint8_t codeBits, uint16_t frameLength, uint8_t channels, uint32_t seed)
{
    KwlCase out;
    out.fields.flags = flags;
    out.fields.codeBits = codeBits;
    out.fields.frameLength = frameLength;
    out.fields.channels = channels;
    out.fields.frameCount = 4;
    // Follows bit 0 of the flags, and is zero when that bit is clear.
    out.fields.exponentField = (flags & 1) ? 27853 : 0;
    // With a frame count the first of the four frames only primes the decoder, so three are heard.
    // Taking 5 off makes the end fall inside the last frame: 43 samples for a length of 16.
    out.fields.total = 3 * frameLength - 5;
    out.frames = KwlRandomFrames(out.fields, 4, seed);
    out.file = KwlFileBytes(out.fields, out.frames);
    return out;
}

// Channel c of interleaved floats.
std::vector<float> KwlChannel(const Bytes& data, int32_t channels, int32_t c)
{
    // Reads the bytes as floats and takes every channels-th value starting at c, so c must be
    // below channels.
    const std::vector<float> all = AudioTest::As<float>(data);
    std::vector<float> out;
    for (size_t i = size_t(c); i < all.size(); i += size_t(channels))
        out.push_back(all[i]);
    return out;
}

// The 16-bit rule in double: x 32768, NaN to 0, clamped, halves away from zero.
int16_t KwlExpected16(float x)
{
    // NaN is handled first because clamping would not turn it into a number.
    if (std::isnan(x))
        return 0;
    // Clamping before rounding keeps the result in range: 1.0 becomes 32768 and then 32767. In
    // double, adding 0.5 does not lift a value just below one half to 1, as float can.
    const double v = std::clamp(double(x) * 32768.0, -32768.0, 32767.0);
    // Negative values are rounded by magnitude, so halves move away from zero on both sides: -0.5
    // gives -1 and 32766.5 gives 32767.
    return int16_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

}  // namespace

// Each instance takes one frame length and a quarter of the 64 flag
// combinations, with every code bits from 2 to 8.
class KwlFlagCombinations : public testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

// Compares the decoder with a reference decode in double, with an error limit that scales with the
// loudest expected sample of the case.
TEST_P(KwlFlagCombinations, MatchTheDefinitions)
{
    const uint16_t frameLength = uint16_t(std::get<0>(GetParam()));
    const int32_t quarter = std::get<1>(GetParam());
    // Quarter 0 covers flags 0 to 15 and quarter 3 covers 48 to 63.
    for (uint16_t flags = uint16_t(16 * quarter); flags < 16 * (quarter + 1); ++flags) {
        for (uint8_t codeBits = 2; codeBits <= 8; ++codeBits) {
            // The parity of flags plus code bits picks mono or stereo, so each flag combination
            // and each code size meets both without doubling the number of cases.
            const uint8_t channels = uint8_t(1 + ((flags + codeBits) & 1));
            const KwlCase c = MakeKwlCase(flags, codeBits, frameLength, channels, uint32_t(flags * 16 + codeBits));
            SCOPED_TRACE(testing::Message() << "flags " << flags << " b " << int(codeBits) << " N " << frameLength);
            const KwlDecoded expected = KwlReferenceDecode(c.fields, c.frames);
            // Reading 100 frames at a time does not line up with blocks of 256, so reads also
            // begin and end inside a decoded frame.
            const KwlRead read = KwlReadBytes(c.file, channels, kSampleFloat, 100);
            ASSERT_TRUE(read.opened && read.ok);
            ASSERT_EQ(read.frames, int64_t(expected.channels[0].size()));
            // Both are taken over all channels, so a quiet channel is held to the limit of the
            // loudest one and not to a tighter one of its own.
            double largest = 0.0, worst = 0.0;
            for (int32_t ch = 0; ch < channels; ++ch) {
                const std::vector<float> actual = KwlChannel(read.data, channels, ch);
                for (size_t i = 0; i < actual.size(); ++i) {
                    largest = std::max(largest, std::abs(expected.channels[size_t(ch)][i]));
                    worst = std::max(worst, std::abs(actual[i] - expected.channels[size_t(ch)][i]));
                }
            }
            // The tables' relative error and the transform's, each relative
            // to the whole output (the error spreads over it as the
            // transform's does), and the products and sums of the
            // dequantisation and the overlap.
            const double bound = 2.0 * (expected.tableError + KwlReference::TransformError(frameLength) +
                                        4.0 * KwlReference::kEpsilon);
            ASSERT_LE(worst, bound * largest);
        }
    }
}

// Two lengths by four quarters make 8 instances of 16 * 7 = 112 files each.
INSTANTIATE_TEST_SUITE_P(KwlDecoder, KwlFlagCombinations,
                         testing::Combine(testing::Values(16, 256), testing::Values(0, 1, 2, 3)));

TEST(KwlDecoder, WithoutAFrameCountTheFirstFrameIsDelivered)
{
    // The total is switched off so that trimming does not hide the frame that the two files differ
    // by.
    KwlCase primed = MakeKwlCase(0x3F & ~kKwlFlagHasTotal, 8, 16, 1, 7);
    KwlFields unprimed = primed.fields;
    // Only the count changes; the frames stay the same. With a count of 0 the decoder cannot treat
    // the first frame as priming and hands it out.
    unprimed.frameCount = 0;
    const KwlRead withPriming = KwlReadBytes(primed.file, 1, kSampleFloat);
    const KwlRead withoutPriming = KwlReadBytes(KwlFileBytes(unprimed, primed.frames), 1, kSampleFloat);
    ASSERT_TRUE(withPriming.ok && withoutPriming.ok);
    EXPECT_EQ(withPriming.frames, 3 * 16);
    ASSERT_EQ(withoutPriming.frames, 4 * 16);
    // Skips the extra first frame, 16 floats of 4 bytes. What follows must match bit for bit, so
    // priming leaves the same overlap state as decoding the frame for output.
    EXPECT_EQ(Bytes(withoutPriming.data.begin() + 16 * 4, withoutPriming.data.end()), withPriming.data);
    // The primed file never outputs the first frame, so that frame is checked against the
    // reference instead.
    const KwlDecoded expected = KwlReferenceDecode(unprimed, primed.frames);
    const std::vector<float> first = KwlChannel(withoutPriming.data, 1, 0);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_NEAR(first[size_t(i)], expected.channels[0][size_t(i)], 1e-5) << i;
}

TEST(KwlDecoder, MapsChannelsAsRequested)
{
    const KwlCase stereo = MakeKwlCase(0x3F, 8, 256, 2, 11);
    const KwlCase mono = MakeKwlCase(0x3F, 8, 256, 1, 12);
    const KwlRead stereoFloat = KwlReadBytes(stereo.file, 2, kSampleFloat);
    const KwlRead stereoAsMono = KwlReadBytes(stereo.file, 1, kSampleFloat);
    ASSERT_TRUE(stereoFloat.ok && stereoAsMono.ok);
    // Stereo asked for as mono gives the left channel unchanged, not a mix of the two.
    EXPECT_EQ(AudioTest::As<float>(stereoAsMono.data), KwlChannel(stereoFloat.data, 2, 0));

    const KwlRead monoFloat = KwlReadBytes(mono.file, 1, kSampleFloat);
    ASSERT_TRUE(monoFloat.ok);
    const std::vector<float> channel0 = AudioTest::As<float>(monoFloat.data);
    struct Request {
        int32_t channels;
        SampleFormat format;
    };
    // Mono is copied to the first two channels and any further ones are silent. Two and four
    // channels in both formats cover the plain stereo case and the wider one.
    for (const Request& request : {Request{2, kSampleFloat}, Request{4, kSampleFloat}, Request{2, kSampleS16},
                                   Request{4, kSampleS16}}) {
        SCOPED_TRACE(testing::Message() << request.channels << " channels, format " << request.format);
        const KwlRead read = KwlReadBytes(mono.file, request.channels, request.format);
        ASSERT_TRUE(read.ok);
        ASSERT_EQ(read.frames, int64_t(channel0.size()));
        for (size_t i = 0; i < channel0.size(); ++i) {
            for (int32_t c = 0; c < request.channels; ++c) {
                // Position of channel c of frame i in interleaved output: frame 3, channel 1 of 4
                // is at 13.
                const size_t at = i * size_t(request.channels) + size_t(c);
                if (request.format == kSampleFloat) {
                    const float expected = c < 2 ? channel0[i] : 0.0f;
                    ASSERT_EQ(AudioTest::As<float>(read.data)[at], expected) << i << " " << c;
                } else {
                    const int16_t expected = c < 2 ? KwlExpected16(channel0[i]) : 0;
                    ASSERT_EQ(AudioTest::As<int16_t>(read.data)[at], expected) << i << " " << c;
                }
            }
        }
    }
}

TEST(KwlDecoder, TheTotalTrimsTheOutput)
{
    KwlFields fields;
    fields.frameLength = 256;
    // One frame primes, so 4 * 256 = 1024 are decoded and the total of 1000 cuts 24 from the last.
    fields.frameCount = 5;
    fields.total = 1000;
    const std::vector<KwlFrameValues> frames = KwlRandomFrames(fields, 5, 21);
    // Piece sizes that hit the end in different ways: exactly, with 1 frame left over, with 6 left
    // after 142 reads of 7, and with a request larger than the sound.
    for (int32_t piece : {1000, 999, 7, 4096}) {
        const KwlRead trimmed = KwlReadBytes(KwlFileBytes(fields, frames), 1, kSampleS16, piece);
        EXPECT_TRUE(trimmed.ok);
        EXPECT_EQ(trimmed.frames, 1000) << piece;
    }
    KwlFields untrimmed = fields;
    // The field still says 1000, but without the flag it is ignored and all 1024 frames come out.
    untrimmed.flags &= ~kKwlFlagHasTotal;
    const KwlRead whole = KwlReadBytes(KwlFileBytes(untrimmed, frames), 1, kSampleS16);
    EXPECT_TRUE(whole.ok);
    EXPECT_EQ(whole.frames, 1024);
}

TEST(KwlDecoder, StereoOutputRoundsAndClampsLikeTheSampleRule)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Covers exact halves on both sides of zero, full scale, both zeros, NaN, infinities and
    // values far too large for an integer.
    const std::vector<float> values = {1.5f, -0.5f / 32768, 0.5f / 32768, -1.5f, 1.0f, -1.0f, 0.0f, -0.0f,
                                       nan, inf, -inf, 3e38f, -3e38f, 32766.5f / 32768, 0.25f, -0.7f, 1e-30f};
    const std::vector<int16_t> expected = {32767, -1, 1, -32768, 32767, -32768, 0, 0, 0, 32767, -32768,
                                           32767, -32768, 32767, 8192, -22938, 0};
    // The single-sample rule is checked against the table first, so a failure in the loop below
    // points at the interleaving code.
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(FloatToSampleInt<16>(values[i]), expected[i]) << i;
    // Every length from the four-frame steps to their tail; right is left reversed.
    for (int32_t frames = 0; frames <= int32_t(values.size()); ++frames) {
        // Reversing the right channel puts the special values at other positions than on the left,
        // so exchanged channels are noticed. It is always reversed over the full 17 values, hence
        // the index from the end below.
        const std::vector<float> right(values.rbegin(), values.rend());
        // One extra element with a known value shows whether anything is written after the last
        // frame.
        std::vector<int16_t> out(size_t(2 * frames) + 1, 12345);
        InterleaveStereo16(values.data(), right.data(), out.data(), frames);
        for (int32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(out[size_t(2 * i)], expected[size_t(i)]) << frames << " " << i;
            ASSERT_EQ(out[size_t(2 * i + 1)], expected[values.size() - 1 - size_t(i)]) << frames << " " << i;
        }
        EXPECT_EQ(out[size_t(2 * frames)], 12345) << "written past the end";
    }
}

// Scales large enough to clip: every integer format is the float output
// under its rule, on the fast stereo path and through ConvertSamples.
TEST(KwlDecoder, IntegerOutputIsTheFloatOutputConverted)
{
    KwlCase loud = MakeKwlCase(0x3F, 8, 256, 2, 31);
    // Scaling the channels raises the samples beyond 1.0. The file is then rebuilt, since it still
    // holds the old scales.
    for (KwlFrameValues& frame : loud.frames)
        for (KwlChannelValues& channel : frame)
            channel.scale *= 16.0f;
    loud.file = KwlFileBytes(loud.fields, loud.frames);
    const KwlRead floats = KwlReadBytes(loud.file, 2, kSampleFloat);
    ASSERT_TRUE(floats.ok);
    const std::vector<float> samples = AudioTest::As<float>(floats.data);
    int32_t clipped = 0;
    // Two channels take the direct stereo path and one goes through the general conversion; both
    // must round alike.
    for (int32_t channels : {2, 1}) {
        const KwlRead shorts = KwlReadBytes(loud.file, channels, kSampleS16);
        ASSERT_TRUE(shorts.ok);
        const std::vector<int16_t> actual = AudioTest::As<int16_t>(shorts.data);
        ASSERT_EQ(actual.size(), samples.size() / 2 * size_t(channels));
        for (size_t i = 0; i < actual.size(); ++i) {
            // Finds the stereo float behind output sample i. In mono, sample 5 is the left of
            // frame 5, at index 10; in stereo, sample 5 is index 5 itself.
            const float x = samples[i / size_t(channels) * 2 + i % size_t(channels)];
            clipped += std::abs(x) >= 1.0f;
            ASSERT_EQ(actual[i], KwlExpected16(x)) << channels << " " << i;
        }
    }
    // Without enough clipped samples the test would say nothing about clamping.
    EXPECT_GT(clipped, 100);
    // These formats have no rule written out here, so the expected bytes come from running
    // ConvertSamples on the float output.
    for (SampleFormat format : {kSampleS8, kSampleS24}) {
        const KwlRead read = KwlReadBytes(loud.file, 2, format);
        Bytes expected(samples.size() * size_t(BytesPerSample(format)));
        ConvertSamples(kSampleFloat, 2, format, 2, samples.data(), expected.data(), int32_t(samples.size() / 2));
        EXPECT_EQ(read.data, expected) << format;
    }
}

// 200 frames (over 100 KB of body, decoded in pieces of 32 KB) of codes from
// a few values, so that the zlib stream has blocks a cut can fall between or
// within.
TEST(KwlDecoder, ACutBodyEndsTheOutputEarly)
{
    KwlFields fields;
    fields.channels = 2;
    fields.frameLength = 256;
    fields.frameCount = 200;
    fields.flags &= ~kKwlFlagHasTotal;
    std::vector<KwlFrameValues> frames = KwlRandomFrames(fields, 200, 41);
    // Leaves seven code values, 125 to 131: 128 plus the low two bits minus the top two. So small
    // a set compresses well.
    for (KwlFrameValues& frame : frames)
        for (KwlChannelValues& channel : frame)
            for (uint8_t& code : channel.codes)
                code = uint8_t(128 + (code & 3) - (code >> 6 & 3));
    const Bytes file = KwlFileBytes(fields, frames);
    const KwlRead whole = KwlReadBytes(file, 2, kSampleFloat);
    ASSERT_TRUE(whole.ok);
    // 200 frames less the one that primes.
    ASSERT_EQ(whole.frames, 199 * 256);
    int32_t shortened = 0;
    // Spreads about 23 cuts over the file, from one byte short down to just past byte 32.
    const int64_t step = int64_t(file.size()) / 23 + 1;
    for (int64_t cut = int64_t(file.size()) - 1; cut > 32; cut -= step) {
        const KwlRead read = KwlReadBytes(Bytes(file.begin(), file.begin() + cut), 2, kSampleFloat);
        if (!read.opened)
            continue;    // the priming frame was cut
        // A body that stops early is not an error. Read still returns true and simply delivers
        // fewer frames.
        EXPECT_TRUE(read.ok) << cut;
        EXPECT_LE(read.frames, whole.frames) << cut;
        // What does arrive must be an exact prefix of the full output, with no partly decoded
        // samples at its end.
        EXPECT_EQ(read.data, Bytes(whole.data.begin(), whole.data.begin() + int64_t(read.data.size()))) << cut;
        shortened += read.frames < whole.frames;
    }
    // Makes sure the cuts really cost frames, as the loop would also pass if every read were
    // complete or failed to open.
    EXPECT_GT(shortened, 5);
}

// 32-bit values, so that the damaged ones are stored as they are. Frame 2 of
// 4 is damaged: the primed frame 0 and frame 1 are delivered, then nothing.
TEST(KwlDecoder, ADamagedFrameEndsTheData)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The values written over one channel's scale, exponent and first coefficient. Each row makes
    // one of them unusable and keeps the other two ordinary.
    struct Damage {
        const char* name;
        float scale, exponent, first;
    };
    const Damage damages[] = {
        {"exponent 0", 1, 0, 0},     {"exponent -1", 1, -1, 0},     {"exponent NaN", 1, nan, 0},
        {"exponent inf", 1, inf, 0}, {"scale NaN", nan, 0.4f, 0},    {"scale inf", inf, 0.4f, 0},
        {"scale -inf", -inf, 0.4f, 0}, {"coefficient 0 NaN", 1, 0.4f, nan}, {"coefficient 0 inf", 1, 0.4f, inf},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        KwlCase c = MakeKwlCase(0x3F & ~kKwlFlagHalfFloats & ~kKwlFlagHasTotal, 8, 16, 2, 51);
        // Only the second channel of frame 2 is damaged, so the test also shows that one bad
        // channel ends the output of both.
        KwlChannelValues& damaged = c.frames[2][1];
        damaged.scale = damage.scale;
        damaged.exponent = damage.exponent;
        damaged.first = damage.first;
        const Bytes file = KwlFileBytes(c.fields, c.frames);
        MemoryStream stream = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
        Ref<KwlFile> kwl(new KwlFile);
        // Opening succeeds because the damage lies after the priming frame.
        ASSERT_TRUE(kwl->Open(&stream));
        std::vector<float> out(200);
        int32_t got = 0;
        // 100 frames are asked for and 16 come: frame 0 primes, frame 1 is delivered, frame 2
        // stops the decoder. The call itself still succeeds.
        EXPECT_TRUE(kwl->Read(out.data(), 100, 2, got, kSampleFloat));
        EXPECT_EQ(got, 16);
        // A second read must not carry on with the intact frame 3.
        EXPECT_TRUE(kwl->Read(out.data(), 100, 2, got, kSampleFloat));
        EXPECT_EQ(got, 0) << "nothing is decoded after the damage";
    }
}

TEST(KwlDecoder, AHugeTableGivesClampedIntegers)
{
    KwlCase c = MakeKwlCase(0x3F & ~kKwlFlagHalfFloats, 8, 16, 2, 61);
    // The exponent is positive and finite, so unlike the damaged ones above it is accepted, yet
    // the values computed from it go beyond what a float can hold.
    for (KwlFrameValues& frame : c.frames)
        frame[0].exponent = 1e-30f;
    c.file = KwlFileBytes(c.fields, c.frames);
    const KwlRead floats = KwlReadBytes(c.file, 2, kSampleFloat);
    ASSERT_TRUE(floats.ok);
    const std::vector<float> samples = AudioTest::As<float>(floats.data);
    // Confirms that infinities or NaN really come out as floats; otherwise the integer checks
    // below would test nothing special.
    int32_t nonFinite = 0;
    for (float x : samples)
        nonFinite += !std::isfinite(x);
    EXPECT_GT(nonFinite, 0) << "the case must reach the conversion";
    // NaN has to become 0 and infinities the nearest limit, on the stereo path as well as the mono
    // one.
    for (int32_t channels : {2, 1}) {
        const KwlRead shorts = KwlReadBytes(c.file, channels, kSampleS16);
        ASSERT_TRUE(shorts.ok);
        const std::vector<int16_t> actual = AudioTest::As<int16_t>(shorts.data);
        for (size_t i = 0; i < actual.size(); ++i)
            ASSERT_EQ(actual[i], KwlExpected16(samples[i / size_t(channels) * 2 + i % size_t(channels)])) << i;
    }
}

TEST(KwlDecoder, RewindDeliversTheSameSamples)
{
    const KwlCase c = MakeKwlCase(0x3F, 6, 256, 2, 71);
    // Declared before the file object that reads from it, so it is destroyed after it.
    MemoryStream stream = MemoryStream::FromBuffer(c.file.data(), int32_t(c.file.size()));
    Ref<KwlFile> kwl(new KwlFile);
    ASSERT_TRUE(kwl->Open(&stream));
    // The two passes use different piece sizes, so equal data shows both that Rewind restores the
    // decoder's full state and that the size of the reads does not matter.
    const KwlRead first = KwlReadAll(*kwl, 2, kSampleS16, 300);
    ASSERT_TRUE(kwl->Rewind());
    const KwlRead second = KwlReadAll(*kwl, 2, kSampleS16, 77);
    EXPECT_TRUE(first.ok && second.ok);
    // Two empty results would also be equal.
    EXPECT_GT(first.frames, 0);
    EXPECT_EQ(first.data, second.data);

    // The same bytes through SoundFile, which has to recognise the format by itself and must
    // neither change the samples nor lose the rewind.
    MemoryStream soundStream = MemoryStream::FromBuffer(c.file.data(), int32_t(c.file.size()));
    SoundFile sound;
    ASSERT_TRUE(sound.Open(&soundStream));
    const AudioTest::ReadResult viaSound = AudioTest::ReadWhole(sound, 2, kSampleS16, 500);
    ASSERT_TRUE(sound.Rewind());
    const AudioTest::ReadResult again = AudioTest::ReadWhole(sound, 2, kSampleS16, 64);
    EXPECT_TRUE(viaSound.ok && again.ok);
    EXPECT_EQ(viaSound.data, first.data);
    EXPECT_EQ(again.data, first.data);
}

TEST(KwlDecoder, ReadRefusesBadArguments)
{
    const KwlCase c = MakeKwlCase(0x3F, 8, 16, 1, 81);
    MemoryStream stream = MemoryStream::FromBuffer(c.file.data(), int32_t(c.file.size()));
    Ref<KwlFile> kwl(new KwlFile);
    int16_t out[64];
    // Starts nonzero so that the check after the refused read proves that Read sets the count even
    // when it fails.
    int32_t got = 7;
    EXPECT_FALSE(kwl->Read(out, 4, 1, got, kSampleS16)) << "nothing open";
    EXPECT_EQ(got, 0);
    ASSERT_TRUE(kwl->Open(&stream));
    // One bad argument at a time: a negative frame count, no channels, no buffer, then two formats
    // the decoder does not deliver.
    EXPECT_FALSE(kwl->Read(out, -1, 1, got, kSampleS16));
    EXPECT_FALSE(kwl->Read(out, 4, 0, got, kSampleS16));
    EXPECT_FALSE(kwl->Read(nullptr, 4, 1, got, kSampleS16));
    EXPECT_FALSE(kwl->Read(out, 4, 1, got, kSampleU8));
    EXPECT_FALSE(kwl->Read(out, 4, 1, got, 5));
    // A null buffer is accepted when no frames are asked for, as nothing is written to it.
    EXPECT_TRUE(kwl->Read(nullptr, 0, 1, got, kSampleS16));
    // The refusals before this have left the file usable, and reading continues with the full 4
    // frames.
    EXPECT_TRUE(kwl->Read(out, 4, 1, got, kSampleS16));
    EXPECT_EQ(got, 4);
    EXPECT_TRUE(kwl->Close());
    EXPECT_FALSE(kwl->Read(out, 4, 1, got, kSampleS16)) << "closed";
}
