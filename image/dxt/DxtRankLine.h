#pragma once
// The encoders' shared first guess: a straight line fitted through 16 sorted
// channel values over their ranks, its two ends kept within 0..255.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Dxt {

struct RankLineEnds {
    int32_t low;
    int32_t high;
};

// values: 16 channel values, any order.
inline RankLineEnds FitRankLine(const uint8_t* unsortedValues)
{
    uint8_t values[16];
    std::copy(unsortedValues, unsortedValues + 16, values);
    std::sort(values, values + 16);
    float sum = 0.0f;
    for (uint8_t value : values)
        sum += float(value);
    const float mean = sum / 16.0f;
    // Σ (i - 7.5)² over i = 0..15.
    constexpr float kRankSpread = 340.0f;
    float covariance = 0.0f;
    for (int32_t i = 0; i < 16; ++i)
        covariance += (float(values[i]) - mean) * (float(i) - 7.5f);
    const float slope = covariance / kRankSpread;
    const float lowEnd = mean - 7.5f * slope;
    const float highEnd = lowEnd + 15.0f * slope;
    int32_t low = int32_t(std::lround(lowEnd));
    int32_t high = int32_t(std::lround(highEnd));
    if (low > high)
        std::swap(low, high);
    if (low < 0)
        high += low;
    if (high > 255)
        low += high - 255;
    return {std::clamp(low, 0, 255), std::clamp(high, 0, 255)};
}

// The rounding to RGB565 of the first step of the colour search.
inline uint16_t QuantizeRgb565(int32_t r, int32_t g, int32_t b)
{
    return uint16_t((r * 31 + 127) / 255 << 11 | (g * 63 + 127) / 255 << 5 | (b * 31 + 127) / 255);
}

}  // namespace Dxt
