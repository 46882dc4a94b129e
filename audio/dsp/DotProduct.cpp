#include "audio/dsp/DotProduct.h"

#include <xmmintrin.h>

float DotProduct(const float* a, const float* b, int32_t n)
{
    __m128 low = _mm_setzero_ps();
    __m128 high = _mm_setzero_ps();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        low = _mm_add_ps(low, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
        high = _mm_add_ps(high, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
    }
    if (i + 4 <= n) {
        low = _mm_add_ps(low, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
        i += 4;
    }
    float lanes[4];
    _mm_storeu_ps(lanes, _mm_add_ps(low, high));
    float sum = (lanes[0] + lanes[2]) + (lanes[1] + lanes[3]);
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

void SpreadTaps(const float* taps, int32_t n, float* spread)
{
    for (int32_t i = 0; i < n; ++i)
        _mm_store_ps(spread + 4 * i, _mm_set1_ps(taps[i]));
}

namespace {

// Four of DotProduct's eight lanes, each a vector across the four windows.
struct FourLanes {
    __m128 lane0, lane1, lane2, lane3;
};

// Lane k takes the products of taps first + k, first + 8 + k, ... below end,
// in that order. Four accumulators and two temporaries fit the eight
// registers of x86-32.
[[gnu::always_inline]] inline FourLanes SumLanes(const float* spread, const float* b, int32_t first, int32_t end)
{
    FourLanes sums{_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    for (int32_t i = first; i < end; i += 8) {
        const float* taps = spread + 4 * i;
        sums.lane0 = _mm_add_ps(sums.lane0, _mm_mul_ps(_mm_load_ps(taps), _mm_loadu_ps(b + i)));
        sums.lane1 = _mm_add_ps(sums.lane1, _mm_mul_ps(_mm_load_ps(taps + 4), _mm_loadu_ps(b + i + 1)));
        sums.lane2 = _mm_add_ps(sums.lane2, _mm_mul_ps(_mm_load_ps(taps + 8), _mm_loadu_ps(b + i + 2)));
        sums.lane3 = _mm_add_ps(sums.lane3, _mm_mul_ps(_mm_load_ps(taps + 12), _mm_loadu_ps(b + i + 3)));
    }
    return sums;
}

}  // namespace

void DotProductsOfFourWindows(const float* spread, const float* b, int32_t n, float* sums)
{
    n = n > 0 ? n : 0;
    // The high lanes see the second four taps of each group of eight; the
    // low lanes the first four, and the group of four after the last eight.
    const FourLanes high = SumLanes(spread, b, 4, n & ~7);
    const FourLanes low = SumLanes(spread, b, 0, n & ~3);
    __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(low.lane0, high.lane0), _mm_add_ps(low.lane2, high.lane2)),
                            _mm_add_ps(_mm_add_ps(low.lane1, high.lane1), _mm_add_ps(low.lane3, high.lane3)));
    for (int32_t i = n & ~3; i < n; ++i)
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_load_ps(spread + 4 * i), _mm_loadu_ps(b + i)));
    _mm_storeu_ps(sums, sum);
}
