#pragma once
// The fixed-point helpers of the voice mixer and the module player: the
// tables built when the audio module starts, equal-power pan gains, volume
// ramps and the conversion of the 32-bit accumulator to 16-bit output.
//
// Units: levels and gains are 24-bit (1.0 = 16777215 for a gain, 2^24 for a
// volume); pans run from 0 (left) to 0xFFFFFF (right).
#include <array>
#include <cstdint>

// Entry b: the byte b read as a signed 8-bit value, times 256 (0x80 gives
// -32768, 0x7F gives 32512). 8-bit sample data is read through it.
inline constexpr std::array<int16_t, 256> kMixSigned8Table = [] {
    std::array<int16_t, 256> table{};
    for (int32_t b = 0; b < 256; ++b)
        table[size_t(b)] = int16_t(int8_t(uint8_t(b)) * 256);
    return table;
}();

inline constexpr int32_t kMixGainCurveSize = 4096;
inline constexpr uint32_t kMixFullGain = 0xFFFFFF;

namespace Audio {

// Fills the gain curve (entry i = sqrt(i / 4095) x 16777215, to the nearest
// integer). The audio module's start-up calls it before any voice is mixed;
// the curve is read-only afterwards.
void BuildTables();

}  // namespace Audio

uint32_t MixGainCurveEntry(int32_t index);   // 0 .. 4095

// Equal-power pan gains from the curve, indexed by min(pan >> 12, 4095) from
// either end: full gain on one side at the extremes, 0.7071 of it on both at
// the centre.
uint32_t PanGainLeft(uint32_t pan);
uint32_t PanGainRight(uint32_t pan);

// A 16-bit level pair as a 24-bit start and a per-frame delta over frames:
// start = (a & 0xFFFF) x 256, delta = ((b & 0xFFFF) - (a & 0xFFFF)) x 256 /
// frames, divided toward zero (0 when frames is below 1).
void SetRampFromWords(uint32_t a, uint32_t b, int32_t frames, int32_t* start, int32_t* delta);

// frames x channels accumulator values, saturated to -32768 .. 32767.
void ClampToShort(int32_t frames, int32_t channels, int16_t* out, const int32_t* in);
