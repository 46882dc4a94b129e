/*
 * Holds the square-root gain curve and the conversions around it. BuildTables must run before the
 * pan lookups: until then the curve is all zeros and both sides get no gain. Left and right read
 * the same curve from opposite ends.
 */
#include "audio/mixer/MixTables.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t gMixGainCurve[kMixGainCurveSize];

uint32_t MixPanIndex(uint32_t pan)
{
    return std::min<uint32_t>(pan >> 12, kMixGainCurveSize - 1);
}

}  // namespace

void Audio::BuildTables()
{
    for (int32_t i = 0; i < kMixGainCurveSize; ++i) {
        const double gain = std::sqrt(double(i) / double(kMixGainCurveSize - 1)) * double(kMixFullGain);
        gMixGainCurve[i] = uint32_t(gain + 0.5);
    }
}

uint32_t MixGainCurveEntry(int32_t index)
{
    return gMixGainCurve[index];
}

uint32_t PanGainLeft(uint32_t pan)
{
    return gMixGainCurve[kMixGainCurveSize - 1 - MixPanIndex(pan)];
}

uint32_t PanGainRight(uint32_t pan)
{
    return gMixGainCurve[MixPanIndex(pan)];
}

void SetRampFromWords(uint32_t a, uint32_t b, int32_t frames, int32_t* start, int32_t* delta)
{
    // Each word is scaled by 256 before the division to keep precision: 100 to 200 over 512 frames
    // gives 25600 / 512 = 50 per frame.
    const int32_t from = int32_t(a & 0xFFFF);
    const int32_t to = int32_t(b & 0xFFFF);
    *start = from * 256;
    *delta = frames >= 1 ? (to - from) * 256 / frames : 0;
}

void ClampToShort(int32_t frames, int32_t channels, int16_t* out, const int32_t* in)
{
    const int64_t values = int64_t(frames) * channels;
    for (int64_t i = 0; i < values; ++i)
        out[i] = int16_t(std::clamp<int32_t>(in[i], -32768, 32767));
}
