/*
 * Adds up a Vec3 array in fours, then the rest singly: 7 points make one four and three singles.
 */
#include "geom/PointSum.h"

namespace Geom {

Vec3 SumPoints(const Vec3* points, int32_t count)
{
    Vec3 sum(0.0f, 0.0f, 0.0f);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4)
        sum += ((points[i] + points[i + 1]) + points[i + 2]) + points[i + 3];
    for (; i < count; ++i)
        sum += points[i];
    return sum;
}

}  // namespace Geom
