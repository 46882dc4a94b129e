#pragma once
// The orthonormal 8x8 DCT-II and its inverse in double precision, straight
// from the definition: the oracle of the XIM transform and reader tests.
#include <cmath>
#include <cstdint>
#include <numbers>

namespace XimTest {

inline double DctScale(int32_t k) { return k == 0 ? 1.0 / std::sqrt(8.0) : 0.5; }

// basis[s][f] = scale(f) cos((2s + 1) f pi / 16).
struct DctBasis {
    double at[8][8];
};

inline const DctBasis& ReferenceDctBasis()
{
    static const DctBasis basis = [] {
        DctBasis b;
        for (int32_t s = 0; s < 8; ++s)
            for (int32_t f = 0; f < 8; ++f)
                b.at[s][f] = DctScale(f) * std::cos((2 * s + 1) * f * std::numbers::pi / 16.0);
        return b;
    }();
    return basis;
}

// Samples from frequencies, both in natural order (index 8 row + column).
inline void ReferenceInverse(const double (&frequencies)[64], double (&samples)[64])
{
    const DctBasis& b = ReferenceDctBasis();
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            double sum = 0.0;
            for (int32_t r = 0; r < 8; ++r)
                for (int32_t c = 0; c < 8; ++c)
                    sum += frequencies[8 * r + c] * b.at[y][r] * b.at[x][c];
            samples[8 * y + x] = sum;
        }
    }
}

inline void ReferenceForward(const double (&samples)[64], double (&frequencies)[64])
{
    const DctBasis& b = ReferenceDctBasis();
    for (int32_t r = 0; r < 8; ++r) {
        for (int32_t c = 0; c < 8; ++c) {
            double sum = 0.0;
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 8; ++x)
                    sum += samples[8 * y + x] * b.at[y][r] * b.at[x][c];
            frequencies[8 * r + c] = sum;
        }
    }
}

}  // namespace XimTest
