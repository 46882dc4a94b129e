#pragma once
// Mat2: 2D linear map (texture-space frames, chart layout), two Vec2 rows,
// applied to row vectors as v × M. Its operations are those of every 2x2
// matrix (geom/Mat2Ops.h).
#include <cstdint>

#include "geom/Mat2Ops.h"
#include "geom/Vec2.h"

namespace Geom {

struct Mat2 : Mat2Ops<Mat2, float, Vec2> {
    Vec2 rows[2];

    static const Mat2 Identity;

    Mat2() = default;  // elements left unset
    constexpr Mat2(const Vec2& r0, const Vec2& r1) : rows{r0, r1} {}
};
static_assert(sizeof(Mat2) == 16 && alignof(Mat2) == 4);

inline constexpr Mat2 Mat2::Identity{{1.0f, 0.0f}, {0.0f, 1.0f}};

inline Vec2 operator*(const Vec2& v, const Mat2& m) { return Vec2(v).MulMat2(m); }

}  // namespace Geom
