#pragma once
// Mat3: 3x3 float matrix stored as three rows; element mij is column j of
// row i. Vectors are rows (v × M), so the rows of a rotation are the images of
// the x, y and z axes, and A × B applies A first. Its operations are those of
// every 3x3 matrix (geom/Mat3Ops.h).
#include <cstdint>

#include "geom/Mat3Ops.h"
#include "geom/Vec4.h"

namespace Geom {

struct Quat;

struct Mat3 : Mat3Ops<Mat3, float, Vec3, Vec4, Quat> {
    Vec3 rows[3];

    static const Mat3 Identity;

    Mat3() = default;  // elements left unset
    constexpr Mat3(const Vec3& r0, const Vec3& r1, const Vec3& r2) : rows{r0, r1, r2} {}
};
static_assert(sizeof(Mat3) == 36 && alignof(Mat3) == 4);

inline constexpr Mat3 Mat3::Identity{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

inline Vec3 operator*(const Vec3& v, const Mat3& m) { return Vec3(v).MulMat3(m); }

}  // namespace Geom
