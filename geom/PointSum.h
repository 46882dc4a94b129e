#pragma once
// Sum of a point array as the plane fits and the covariances take it: each
// group of four points is added up first and then to the running sum, so
// results round the same way wherever a mean is formed (float or double).
#include <cstdint>

namespace Geom {

template <typename V>
V SumPoints(const V* points, int32_t count)
{
    V sum(0, 0, 0);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        sum += ((points[i] + points[i + 1]) + points[i + 2]) + points[i + 3];
    for (; i < count; ++i)
        sum += points[i];
    return sum;
}

}  // namespace Geom
