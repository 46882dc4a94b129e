#pragma once
// One sample of each format as it lies in memory, as an integer and as a float
// in the nominal range -1 to 1: the one scaling and rounding rule of the audio
// code, shared by ConvertSamples and the resamplers (audio/files/SampleFormat.h).
//
// From float: x 2^(bits - 1); NaN becomes 0; the value is clamped to the
// format's range as a float, then taken to the nearest integer with halves
// away from zero (0.5 of the value's sign added, then truncated). Clamping
// first keeps the conversion to int defined for infinities and huge values.
#include <cstdint>
#include <cstring>

#include "audio/files/SampleFormat.h"

template <int32_t Bits>
inline int32_t FloatToSampleInt(float x)
{
    constexpr float kScale = float(int32_t(1) << (Bits - 1));
    float v = x * kScale;
    if (v != v)
        v = 0.0f;
    v = v < -kScale ? -kScale : v;
    v = v > kScale - 1.0f ? kScale - 1.0f : v;
    return int32_t(v + (v < 0.0f ? -0.5f : 0.5f));
}

template <int32_t Bits>
inline float SampleIntToFloat(int32_t v)
{
    constexpr float kInverseScale = 1.0f / float(int32_t(1) << (Bits - 1));
    return float(v) * kInverseScale;
}

// Between integer formats the float route is exact (every value and every
// sum of 0.5 fits in a float's 24 bits), so an integer shift with the same
// rounding gives the same results: wider formats shift left, narrower ones
// round half away from zero and clamp the top (the bottom cannot overflow).
template <int32_t FromBits, int32_t ToBits>
inline int32_t ShiftSampleInt(int32_t v)
{
    if constexpr (ToBits >= FromBits) {
        return v * (int32_t(1) << (ToBits - FromBits));
    } else {
        constexpr int32_t kShift = FromBits - ToBits;
        constexpr int32_t kHalf = int32_t(1) << (kShift - 1);
        constexpr int32_t kMax = (int32_t(1) << (ToBits - 1)) - 1;
        const int32_t rounded = v >= 0 ? (v + kHalf) >> kShift : -((kHalf - v) >> kShift);
        return rounded > kMax ? kMax : rounded;
    }
}

// Per format: Load and Store of the integer value (integer formats), and of
// the nominal float value (all four).
template <SampleFormat Format>
struct SampleTraits;

template <>
struct SampleTraits<kSampleS8> {
    static constexpr bool kIsInteger = true;
    static constexpr int32_t kBits = 8;
    static int32_t Load(const uint8_t* p) { return int8_t(p[0]); }
    static void Store(uint8_t* p, int32_t v) { p[0] = uint8_t(v); }
    static float LoadFloat(const uint8_t* p) { return SampleIntToFloat<kBits>(Load(p)); }
    static void StoreFloat(uint8_t* p, float x) { Store(p, FloatToSampleInt<kBits>(x)); }
};

template <>
struct SampleTraits<kSampleS16> {
    static constexpr bool kIsInteger = true;
    static constexpr int32_t kBits = 16;
    static int32_t Load(const uint8_t* p)
    {
        int16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    static void Store(uint8_t* p, int32_t v)
    {
        const int16_t narrow = int16_t(v);
        memcpy(p, &narrow, 2);
    }
    static float LoadFloat(const uint8_t* p) { return SampleIntToFloat<kBits>(Load(p)); }
    static void StoreFloat(uint8_t* p, float x) { Store(p, FloatToSampleInt<kBits>(x)); }
};

// The low three bytes of the two's complement, little-endian.
template <>
struct SampleTraits<kSampleS24> {
    static constexpr bool kIsInteger = true;
    static constexpr int32_t kBits = 24;
    static int32_t Load(const uint8_t* p)
    {
        return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
    }
    static void Store(uint8_t* p, int32_t v)
    {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    }
    static float LoadFloat(const uint8_t* p) { return SampleIntToFloat<kBits>(Load(p)); }
    static void StoreFloat(uint8_t* p, float x) { Store(p, FloatToSampleInt<kBits>(x)); }
};

template <>
struct SampleTraits<kSampleFloat> {
    static constexpr bool kIsInteger = false;
    static float LoadFloat(const uint8_t* p)
    {
        float x;
        memcpy(&x, p, 4);
        return x;
    }
    static void StoreFloat(uint8_t* p, float x) { memcpy(p, &x, 4); }
};
