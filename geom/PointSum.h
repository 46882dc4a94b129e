#pragma once
// Sum of a point array as the plane fit and the covariance take it: each group
// of four points is added up first and then to the running sum, so results
// round the same way wherever a mean is formed.
#include <cstdint>

#include "geom/Vec3.h"

namespace Geom {

Vec3 SumPoints(const Vec3* points, int32_t count);

}  // namespace Geom
