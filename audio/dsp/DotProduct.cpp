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
