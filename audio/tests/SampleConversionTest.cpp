/*
 * Checks ConvertSamples and the integer and float helpers beneath it. Small builders lay samples
 * out as bytes, Convert runs them through a buffer of the right size, and tables fix the results
 * for single values and for channel mappings. The last two tests compare two routes to one result
 * instead: integer shifts against the way through float, and long runs against one-sample calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "audio/files/SampleFormat.h"
#include "audio/files/SampleValues.h"
#include "audio/tests/AudioTestSupport.h"

using AudioTest::Bytes;

namespace {

Bytes Convert(SampleFormat from, int32_t fromChannels, SampleFormat to, int32_t toChannels, const Bytes& in)
{
    // The frame count comes from the input size, and the division drops a partial last frame, so
    // inputs must hold whole frames for their results to be complete.
    const int32_t frames = int32_t(in.size()) / (fromChannels * BytesPerSample(from));
    // The 0xCD fill makes a byte that the conversion leaves unwritten show up as a mismatch, which
    // a zeroed buffer would hide in the rows that expect 0.
    Bytes out(size_t(frames) * toChannels * BytesPerSample(to), 0xCD);
    ConvertSamples(from, fromChannels, to, toChannels, in.data(), out.data(), frames);
    return out;
}

Bytes FloatBytes(std::initializer_list<float> values)
{
    Bytes out(values.size() * 4);
    memcpy(out.data(), values.begin(), out.size());
    return out;
}

Bytes Int16Bytes(std::initializer_list<int16_t> values)
{
    Bytes out(values.size() * 2);
    memcpy(out.data(), values.begin(), out.size());
    return out;
}

// Writes three bytes per value, lowest first, and drops the top byte: -256 becomes 00 FF FF.
Bytes Int24Bytes(std::initializer_list<int32_t> values)
{
    Bytes out;
    for (int32_t v : values) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v >> 16));
    }
    return out;
}

struct SampleCase {
    const char* name;
    SampleFormat from;
    Bytes in;
    SampleFormat to;
    Bytes expected;
};

}  // namespace

// One sample per row, one channel.
TEST(ConvertSamples, SampleTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The 8-bit rows flip the top bit to turn an unsigned byte into a signed one: 0xFF ^ 0x80 is
    // 127, and 127 * 256 = 32512. The 24-bit rows divide by 256 with halves rounded away from
    // zero, so 128 gives 1 and 127 gives 0. The top value 8388607 would round to 32768 and is
    // clamped to 32767.
    const SampleCase cases[] = {
        {"8-bit 0x80 (unsigned) is 0", kSampleS8, {0x80 ^ 0x80}, kSampleS16, Int16Bytes({0})},
        {"8-bit 0xFF (unsigned) is 32512", kSampleS8, {0xFF ^ 0x80}, kSampleS16, Int16Bytes({32512})},
        {"8-bit 0x00 (unsigned) is -32768", kSampleS8, {0x00 ^ 0x80}, kSampleS16, Int16Bytes({-32768})},
        {"float 1.0 clamps to 32767", kSampleFloat, FloatBytes({1.0f}), kSampleS16, Int16Bytes({32767})},
        {"float -1.0 is -32768", kSampleFloat, FloatBytes({-1.0f}), kSampleS16, Int16Bytes({-32768})},
        {"float 0.5 is 16384", kSampleFloat, FloatBytes({0.5f}), kSampleS16, Int16Bytes({16384})},
        {"float NaN is 0", kSampleFloat, FloatBytes({nan}), kSampleS16, Int16Bytes({0})},
        {"float +inf saturates", kSampleFloat, FloatBytes({inf}), kSampleS16, Int16Bytes({32767})},
        {"float -inf saturates", kSampleFloat, FloatBytes({-inf}), kSampleS16, Int16Bytes({-32768})},
        {"float 3e9 saturates 24-bit", kSampleFloat, FloatBytes({3e9f}), kSampleS24, Int24Bytes({8388607})},
        {"float NaN is 0 in 8 bits", kSampleFloat, FloatBytes({nan}), kSampleS8, {0}},
        {"24-bit 128 rounds up to 1", kSampleS24, Int24Bytes({128}), kSampleS16, Int16Bytes({1})},
        {"24-bit -128 rounds down to -1", kSampleS24, Int24Bytes({-128}), kSampleS16, Int16Bytes({-1})},
        {"24-bit 127 rounds to 0", kSampleS24, Int24Bytes({127}), kSampleS16, Int16Bytes({0})},
        {"24-bit top clamps", kSampleS24, Int24Bytes({8388607}), kSampleS16, Int16Bytes({32767})},
        {"float -2^-23 is FF FF FF", kSampleFloat, FloatBytes({-1.0f / 8388608.0f}), kSampleS24, {0xFF, 0xFF, 0xFF}},
        {"16-bit -1 to 24-bit", kSampleS16, Int16Bytes({-1}), kSampleS24, Int24Bytes({-256})},
        {"16-bit 16384 to float", kSampleS16, Int16Bytes({16384}), kSampleFloat, FloatBytes({0.5f})},
        {"16-bit 32767 to 8-bit", kSampleS16, Int16Bytes({32767}), kSampleS8, {127}},
        {"16-bit -32768 to 8-bit", kSampleS16, Int16Bytes({-32768}), kSampleS8, {0x80}},
        {"unknown source reads 0", 7, Bytes(7, 0x55), kSampleS16, Int16Bytes({0})},
        {"unknown target gets zeros", kSampleS16, Int16Bytes({1234}), 6, Bytes(6, 0)},
    };
    for (const SampleCase& c : cases)
        EXPECT_EQ(Convert(c.from, 1, c.to, 1, c.in), c.expected) << c.name;
}

TEST(ConvertSamples, ChannelTable)
{
    // The rows fix the mapping rule: surplus source channels are dropped, a mono source fills the
    // first two targets, and targets with no source get 0.
    struct ChannelCase {
        const char* name;
        int32_t fromChannels;
        std::vector<int16_t> in;
        SampleFormat to;
        int32_t toChannels;
        std::vector<int16_t> expected;      // in 16 bits, converted back where to is float
    };
    const ChannelCase cases[] = {
        {"mono to stereo repeats", 1, {100, -200}, kSampleS16, 2, {100, 100, -200, -200}},
        {"stereo to mono keeps the left", 2, {1, 2, 3, 4}, kSampleS16, 1, {1, 3}},
        {"three to two drops the third", 3, {1, 2, 3, 4, 5, 6}, kSampleS16, 2, {1, 2, 4, 5}},
        {"one to four is s s 0 0", 1, {7, -9}, kSampleS16, 4, {7, 7, 0, 0, -9, -9, 0, 0}},
        {"mono to stereo float", 1, {16384}, kSampleFloat, 2, {16384, 16384}},
        {"two to five float", 2, {16384, -16384}, kSampleFloat, 5, {16384, -16384, 0, 0, 0}},
    };
    for (const ChannelCase& c : cases) {
        const Bytes in = AudioTest::Samples16(c.in);
        Bytes out = Convert(kSampleS16, c.fromChannels, c.to, c.toChannels, in);
        // 16-bit values are exact in float, so the way back adds no error: 16384 becomes 0.5 and
        // then 16384 again.
        if (c.to == kSampleFloat)
            out = Convert(kSampleFloat, c.toChannels, kSampleS16, c.toChannels, out);
        EXPECT_EQ(AudioTest::As<int16_t>(out), c.expected) << c.name;
    }
}

TEST(ConvertSamples, SameFormatAndChannelsCopiesBytes)
{
    // 600 bytes are whole stereo frames for samples of 1, 2, 3 and 4 bytes, so Convert returns as
    // many bytes as it was given. The factor 37 is odd, which takes the bytes through all 256
    // values before they repeat.
    Bytes in(600);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = uint8_t(i * 37);
    for (SampleFormat format : {kSampleS8, kSampleS16, kSampleS24, kSampleFloat, kSampleU8})
        EXPECT_EQ(Convert(format, 2, format, 2, in), in) << format;
    // Even float bytes that are NaN pass unchanged.
    const Bytes nans(16, 0xFF);
    EXPECT_EQ(Convert(kSampleFloat, 1, kSampleFloat, 1, nans), nans);
}

// The integer shortcuts between integer formats against the float route they
// stand for (SampleValues.h): every 8- and 16-bit value, 24-bit values in steps.
TEST(ConvertSamples, IntegerShiftsEqualTheFloatRoute)
{
    // The counter is wider than the sample, since a 16-bit one could not pass 32767 to end the
    // loop.
    for (int32_t v = -32768; v <= 32767; ++v) {
        const float x = SampleIntToFloat<16>(v);
        // The extra parentheses keep the macro from splitting its arguments at the comma between
        // the template parameters.
        ASSERT_EQ((ShiftSampleInt<16, 8>(v)), FloatToSampleInt<8>(x)) << v;
        ASSERT_EQ((ShiftSampleInt<16, 24>(v)), FloatToSampleInt<24>(x)) << v;
    }
    for (int32_t v = -128; v <= 127; ++v) {
        const float x = SampleIntToFloat<8>(v);
        ASSERT_EQ((ShiftSampleInt<8, 16>(v)), FloatToSampleInt<16>(x)) << v;
        ASSERT_EQ((ShiftSampleInt<8, 24>(v)), FloatToSampleInt<24>(x)) << v;
    }
    // The step 61 is odd, so over some 275,000 values the low 16 bits take every pattern, and
    // those are the bits that decide the rounding to 16 and to 8 bits.
    for (int32_t v = -8388608; v <= 8388607; v += 61) {
        const float x = SampleIntToFloat<24>(v);
        ASSERT_EQ((ShiftSampleInt<24, 16>(v)), FloatToSampleInt<16>(x)) << v;
        ASSERT_EQ((ShiftSampleInt<24, 8>(v)), FloatToSampleInt<8>(x)) << v;
    }
    // Values on both sides of a rounding or clamping edge. 8388479 is 32767 * 256 + 127 and still
    // rounds to 32767, while 8388480 lies halfway to 32768 and must clamp. 32767 and 32768 do the
    // same around half an 8-bit step.
    for (int32_t v : {8388607, 8388479, 8388480, -8388608, -8388480, -8388481, 127, 128, -128, -129, 32767, 32768}) {
        const float x = SampleIntToFloat<24>(v);
        EXPECT_EQ((ShiftSampleInt<24, 16>(v)), FloatToSampleInt<16>(x)) << v;
        EXPECT_EQ((ShiftSampleInt<24, 8>(v)), FloatToSampleInt<8>(x)) << v;
    }
}

// Through ConvertSamples too, in long runs of random samples (the flat loop
// of equal channel counts and the per-frame loop).
TEST(ConvertSamples, RunsEqualSampleBySampleConversion)
{
    // A fixed seed gives the same samples in every run, so a failure can be repeated.
    std::mt19937 random(5);
    const SampleFormat formats[] = {kSampleS8, kSampleS16, kSampleS24, kSampleFloat};
    for (SampleFormat from : formats) {
        Bytes in(size_t(999) * 3 * BytesPerSample(from));
        for (uint8_t& b : in)
            b = uint8_t(random());
        // Random bytes read as floats are mostly tiny or huge. These values run from about -1.22
        // to 1.22 instead, so both ordinary rounding and clamping occur.
        if (from == kSampleFloat) {
            float* values = reinterpret_cast<float*>(in.data());
            for (size_t i = 0; i < in.size() / 4; ++i)
                values[i] = float(int32_t(random() % 40001) - 20000) / 16384.0f;
        }
        for (SampleFormat to : formats) {
            // Three target channels match the source count, and two make the conversion drop the
            // third channel of each frame.
            for (int32_t toChannels : {3, 2}) {
                const Bytes run = Convert(from, 3, to, toChannels, in);
                for (int32_t frame = 0; frame < 999; ++frame) {
                    for (int32_t c = 0; c < toChannels; ++c) {
                        // The input advances by 3 samples per frame and the output by toChannels.
                        // With two target channels, frame 2, channel 1 reads input sample 2 * 3 +
                        // 1 = 7 and is compared with output sample 2 * 2 + 1 = 5.
                        const size_t inOffset = size_t((frame * 3 + c) * BytesPerSample(from));
                        Bytes one(size_t(BytesPerSample(to)));
                        ConvertSamples(from, 1, to, 1, in.data() + inOffset, one.data(), 1);
                        ASSERT_EQ(0, memcmp(one.data(), run.data() + (frame * toChannels + c) * BytesPerSample(to),
                                            one.size()))
                            << from << " to " << to << " frame " << frame;
                    }
                }
            }
        }
    }
}
