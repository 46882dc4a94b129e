#pragma once
// What the mixer tests share: samples made from values, the values a sample
// holds, the mixer's output of a run of blocks, and the frequency of a tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "audio/mixer/AudioSample.h"
#include "audio/mixer/SoftwareMixer.h"

namespace MixTest {

// 16-bit values through SetData and Prepare.
inline Ref<AudioSample> Sample16(const std::vector<int16_t>& values, int32_t rate = 44100, int32_t loopMode = 0,
                                 int32_t loopStart = 0, int32_t loopEnd = 0, int32_t channels = 1)
{
    Ref<AudioSample> sample(new AudioSample);
    const AudioSampleInfo info{rate, loopStart, loopEnd, int32_t(values.size()) / channels, 16, uint8_t(channels),
                               loopMode};
    EXPECT_TRUE(sample->SetData(info, values.data(), int32_t(values.size() * 2), 0, true));
    EXPECT_TRUE(sample->Prepare());
    return sample;
}

// 8-bit signed values kept as 8-bit data (SetData would widen them), then Prepare.
inline Ref<AudioSample> Sample8(const std::vector<int8_t>& values, int32_t rate = 44100, int32_t loopMode = 0,
                                int32_t loopStart = 0, int32_t loopEnd = 0, int32_t channels = 1)
{
    Ref<AudioSample> sample(new AudioSample);
    sample->sampleRate = rate;
    sample->bits = 8;
    sample->channels = uint8_t(channels);
    sample->length = int32_t(values.size()) / channels;
    sample->loopMode = loopMode;
    sample->loopStart = loopStart;
    sample->loopEnd = loopEnd;
    sample->data.Append(reinterpret_cast<const uint8_t*>(values.data()), int32_t(values.size()));
    EXPECT_TRUE(sample->Prepare());
    return sample;
}

inline std::vector<int16_t> Values16(const AudioSample& sample)
{
    std::vector<int16_t> out(size_t(sample.data.count) / 2);
    if (!out.empty())
        memcpy(out.data(), sample.data.items, out.size() * 2);
    return out;
}

// Mixes frames in blocks of the given size (the last one shorter) and returns the stereo output.
inline std::vector<int32_t> MixBlocks(SoftwareMixer& mixer, int32_t frames, int32_t block)
{
    std::vector<int32_t> out(size_t(2 * frames), 0);
    for (int32_t done = 0; done < frames; done += block)
        mixer.Mix(out.data() + 2 * done, std::min(block, frames - done));
    return out;
}

inline std::vector<double> Channel(const std::vector<int32_t>& stereo, int32_t c)
{
    std::vector<double> out;
    for (size_t i = size_t(c); i < stereo.size(); i += 2)
        out.push_back(double(stereo[i]));
    return out;
}

// The frequency of the strongest bin of a Hann-windowed FFT, zero-padded to
// at least 65536 points (bins of 0.67 Hz at 44100 Hz).
inline double PeakFrequency(const std::vector<double>& x, double rate)
{
    size_t n = 65536;
    while (n < x.size())
        n *= 2;
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < x.size(); ++i)
        a[i] = x[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(x.size())));
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t length = 2; length <= n; length *= 2) {
        const std::complex<double> root = std::polar(1.0, -2.0 * std::numbers::pi / double(length));
        for (size_t start = 0; start < n; start += length) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < length / 2; ++k, w *= root) {
                const std::complex<double> u = a[start + k], v = a[start + k + length / 2] * w;
                a[start + k] = u + v;
                a[start + k + length / 2] = u - v;
            }
        }
    }
    size_t best = 1;
    for (size_t k = 1; k < n / 2; ++k)
        if (std::abs(a[k]) > std::abs(a[best]))
            best = k;
    return double(best) * rate / double(n);
}

}  // namespace MixTest
