#pragma once
// The uniform cache's comparison of N float values: as floats (NaN equals
// nothing, -0 equals 0), whole vectors of four at once, so a matrix costs a
// few instructions.
#include <xmmintrin.h>

#include <cstdint>

template <int32_t N>
inline bool UniformFloatsEqual(const float* a, const float* b)
{
    if constexpr (N % 4 == 0) {
        __m128 differs = _mm_setzero_ps();
#pragma GCC unroll 4
        for (int32_t i = 0; i < N; i += 4)
            differs = _mm_or_ps(differs, _mm_cmpneq_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
        return _mm_movemask_ps(differs) == 0;
    } else {
        for (int32_t i = 0; i < N; ++i) {
            if (!(a[i] == b[i]))
                return false;
        }
        return true;
    }
}
