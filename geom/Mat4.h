#pragma once
// Mat4: the engine's transform. Four Vec4 rows, mij is column j of row i.
// Points are rows with w = 1, directions w = 0; v' = v × M; row 3 holds the
// translation and column 3 of an affine matrix is (0, 0, 0, 1); A × B applies
// A first. Projections look along +z and map depth to [-1, 1] (near to -1).
// Its operations are those of every 4x4 matrix (geom/Mat4Ops.h).
#include <cstdint>

#include "geom/Mat3.h"
#include "geom/Mat4Ops.h"
#include "geom/Plane.h"
#include "geom/Quat.h"

namespace Geom {

struct Mat4 : Mat4Ops<Mat4, float, Vec4, Vec3, Mat3, Quat, Plane3> {
    Vec4 rows[4];

    static const Mat4 Identity;

    Mat4() = default;  // elements left unset
    constexpr Mat4(const Vec4& r0, const Vec4& r1, const Vec4& r2, const Vec4& r3) : rows{r0, r1, r2, r3} {}
};
static_assert(sizeof(Mat4) == 64 && alignof(Mat4) == 4);

inline constexpr Mat4 Mat4::Identity{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                                     {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};

inline Vec4 operator*(const Vec4& v, const Mat4& m) { return v.MulMat4(m); }

// Field of view in degrees of a 4:3 frame: 2·atan(3a / 4b) and 2·atan(3 / 4b) (a unused).
float FovFromRatio(float a, float b);
float FovFromScale(float a, float b);

}  // namespace Geom
