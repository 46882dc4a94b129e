// Encoding and decoding real signals that sox makes (a tone, a logarithmic
// sweep, white noise; stereo at 44.1 kHz, 3 s): the length survives and the
// signal-to-noise ratio stays above the floors measured when the codec was
// written. Tests skip where sox is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/playback/SoundStream.h"
#include "audio/tests/KwlTestSupport.h"
#include "audio/tests/SoxFixtures.h"
#include "core/tests/TestFolder.h"

using namespace KwlTest;

namespace {

constexpr int32_t kKwlTripRate = 44100;
constexpr int64_t kKwlTripFrames = 3 * kKwlTripRate;

// Interleaved 16-bit stereo that sox synthesises, half of full scale.
std::vector<int16_t> KwlSoxSignal(const TestFolder& folder, const std::string& synth)
{
    const std::string path = folder / "signal.s16";
    const std::string command = "sox -R -n -r 44100 -c 2 -b 16 -e signed-integer -t raw '" + path + "' synth 3 " +
                                synth + " vol 0.5 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    return AudioTest::As<int16_t>(AudioTest::ReadFileBytes(path));
}

// 10 log10 of the signal's energy over the error's, both channels.
double KwlSnrDb(const std::vector<int16_t>& original, const std::vector<float>& decoded)
{
    double signal = 0.0, noise = 0.0;
    for (size_t i = 0; i < original.size(); ++i) {
        const double x = original[i] / 32768.0, e = decoded[i] - x;
        signal += x * x;
        noise += e * e;
    }
    return 10.0 * std::log10(signal / noise);
}

struct KwlTripCase {
    const char* name;
    const char* synth;
    int32_t frameLength;
    double floorDb;                              // measured, less 0.5 dB
};

}  // namespace

TEST(KwlRoundTrip, KeepsTheLengthAndTheSignalToNoiseRatio)
{
    if (!AudioTest::HasSox())
        GTEST_SKIP() << "sox missing";
    const KwlTripCase cases[] = {
        {"1 kHz sine", "sine 1000", 256, 39.5},   {"1 kHz sine", "sine 1000", 1024, 39.5},
        {"sweep", "sine 20/20000", 256, 38.9},    {"sweep", "sine 20/20000", 1024, 36.8},
        {"white noise", "whitenoise", 256, 32.2}, {"white noise", "whitenoise", 1024, 24.0},
    };
    TestFolder folder;
    for (const KwlTripCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at N = " << c.frameLength);
        const std::vector<int16_t> original = KwlSoxSignal(folder, c.synth);
        ASSERT_EQ(original.size(), size_t(2 * kKwlTripFrames));
        const Bytes file = KwlEncode(original, 2, kKwlTripRate, 8, c.frameLength);
        ASSERT_FALSE(file.empty());
        const KwlRead read = KwlReadBytes(file, 2, kSampleFloat, 4096);
        ASSERT_TRUE(read.ok);
        ASSERT_EQ(read.frames, kKwlTripFrames);
        const double snr = KwlSnrDb(original, AudioTest::As<float>(read.data));
        std::printf("%s at N = %d: %.2f dB, %zu bytes\n", c.name, c.frameLength, snr, file.size());
        EXPECT_GE(snr, c.floorDb);
    }
}

// A music stream plays a 44.1 kHz file at the mixer's 48 kHz: the 1 kHz tone
// comes out at its level, resampled to the new length.
TEST(KwlRoundTrip, SoundStreamResamplesADecodedFile)
{
    if (!AudioTest::HasSox())
        GTEST_SKIP() << "sox missing";
    TestFolder folder;
    const std::vector<int16_t> original = KwlSoxSignal(folder, "sine 1000");
    ASSERT_EQ(original.size(), size_t(2 * kKwlTripFrames));
    const Bytes file = KwlEncode(original, 2, kKwlTripRate, 8, 1024);
    MemoryStream memory = MemoryStream::FromBuffer(file.data(), int32_t(file.size()));
    SoundStream stream(false);
    ASSERT_TRUE(stream.Open(&memory));
    EXPECT_EQ(stream.GetSampleRate(), kKwlTripRate);
    EXPECT_NEAR(stream.GetDuration(), 3.0, 1e-6);
    ASSERT_TRUE(stream.SetOutputRate(48000));
    ASSERT_TRUE(stream.SetOutputFormat(kSampleS16, 2));
    std::vector<int16_t> out;
    std::vector<int16_t> piece(2 * 4096);
    for (int32_t i = 0; i < 100 && !stream.IsAtEnd(); ++i) {
        int32_t got = 0;
        ASSERT_TRUE(stream.Read(piece.data(), 4096, got));
        out.insert(out.end(), piece.begin(), piece.end());
    }
    ASSERT_TRUE(stream.IsAtEnd());
    // 3 s at 48 kHz, padded to whole reads.
    ASSERT_GE(out.size(), size_t(2 * 144000));
    for (const int32_t c : {0, 1}) {
        const std::vector<double> channel = AudioTest::ChannelAsDouble(out, 2, c);
        EXPECT_NEAR(AudioTest::ToneAmplitude(channel, 1000.0, 48000.0, 4800, 139200), 0.5, 0.01) << c;
        EXPECT_LT(AudioTest::ThdPlusNoiseDb(channel, 1000.0, 48000.0, 4800, 52800), -30.0) << c;
        EXPECT_LT(std::abs(AudioTest::ToneAmplitude(channel, 1000.0, 48000.0, 145000, channel.size())), 1e-3)
            << "silence after the end";
    }
}
