#pragma once
// Mat4: the engine's transform. Four Vec4 rows, mij is column j of row i.
// Points are rows with w = 1, directions w = 0; v' = v × M; row 3 holds the
// translation and column 3 of an affine matrix is (0, 0, 0, 1); A × B applies
// A first. Projections look along +z and map depth to [-1, 1] (near to -1).
#include <cstdint>

#include "geom/Mat3.h"
#include "geom/Plane.h"
#include "geom/Quat.h"

class Stream;

namespace Geom {

struct Mat4 {
    Vec4 rows[4];

    static const Mat4 Identity;

    Mat4() = default;  // elements left unset
    constexpr Mat4(const Vec4& r0, const Vec4& r1, const Vec4& r2, const Vec4& r3) : rows{r0, r1, r2, r3} {}

    static Mat4 FromMat3(const Mat3& m);         // row 3 (0, 0, 0, 1)
    static Mat4 FromMat3Translation(const Mat3& m, const Vec3& t);
    static Mat4 FromAngles(float a, float b, float c);  // as Mat3::FromAngles, multiplied as 4x4
    static Mat4 Compose(const Quat& rotation, const Vec3& translation, const Vec3& scale);
    void Decompose(Quat& rotation, Vec3& translation, Vec3& scale) const;  // undoes Compose for positive scales
    void SetTranslation(const Vec3& t);          // row 3 = (t, 1)
    Vec3 GetTranslation() const { return rows[3].Xyz(); }
    Mat3 ToMat3() const;                         // upper-left 3x3

    Mat4 Mul(const Mat4& b) const;               // this × b, each row through Vec4::MulMat4
    Mat4& MulAssign(const Mat4& b);
    Vec4 MulColumn(const Vec4& v) const;         // M·v: component i is row i · v
    Vec3 TransformPoint(const Vec3& p) const;    // x, y, z of (p, 1) × M
    Vec3 TransformDirection(const Vec3& v) const;  // x, y, z of (v, 0) × M
    Mat4 Add(const Mat4& b) const;
    Mat4& AddAssign(const Mat4& b);
    Mat4 Sub(const Mat4& b) const;
    Mat4& SubAssign(const Mat4& b);
    Mat4& Scale(float s);
    Mat4 Scaled(float s) const;
    Mat4& Divide(float s);                       // a divisor of 0 leaves the matrix unchanged
    Mat4 Divided(float s) const;                 // no test for 0
    Mat4& Transpose();
    Mat4 Transposed() const;

    float Determinant() const;                   // expanded over 2x2 minors
    float Trace() const;
    Mat4 Adjugate() const;
    Mat4 Inverted() const;                       // general; no test for a zero determinant
    Mat4& Invert();
    Mat4 InvertedAffine() const;                 // column 3 = (0, 0, 0, 1), translation in row 3
    Mat4& InvertAffine();
    Mat4 InvertedAffineColumn() const;           // translation in column 3, row 3 = (0, 0, 0, 1)
    Mat4& InvertAffineColumn();

    // Projections (the matrix is reset to the identity first, and stays so for degenerate bounds).
    void SetOrtho(float left, float top, float right, float bottom, float zNear, float zFar);
    void SetFrustum(float left, float top, float right, float bottom, float zNear, float zFar);
    void SetPerspective(float fovX, float aspect, float zNear, float zFar);          // horizontal field of view
    void SetPerspectiveVertical(float fovY, float aspect, float zNear, float zFar);  // vertical field of view
    Mat4 ObliqueNearPlane(const Vec4& clip) const;     // this projection with its near plane replaced
    Mat4 ObliqueNearPlaneFromPlane(const Plane3& clip) const;

    bool Read(Stream& stream);                   // four rows, 64 bytes
    bool Write(Stream& stream) const;

    Vec4& operator[](int32_t i) { return rows[i]; }
    const Vec4& operator[](int32_t i) const { return rows[i]; }
    Mat4 operator*(const Mat4& b) const { return Mul(b); }
    Mat4& operator*=(const Mat4& b) { return MulAssign(b); }
    bool operator==(const Mat4& b) const;
    bool operator!=(const Mat4& b) const { return !(*this == b); }
};
static_assert(sizeof(Mat4) == 64 && alignof(Mat4) == 4);

inline constexpr Mat4 Mat4::Identity{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                                     {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}};

// Inline so that transform loops keep the matrix in registers; each lane
// rounds ((row1·y + row0·x) + row2·z) + row3·w exactly as documented.
inline Vec4 Vec4::MulMat4(const Mat4& m) const
{
    return ((m.rows[1] * y + m.rows[0] * x) + m.rows[2] * z) + m.rows[3] * w;
}

inline Mat4 Mat4::Mul(const Mat4& b) const
{
    return {rows[0].MulMat4(b), rows[1].MulMat4(b), rows[2].MulMat4(b), rows[3].MulMat4(b)};
}

inline Vec4 operator*(const Vec4& v, const Mat4& m) { return v.MulMat4(m); }

// Inline for the transform loops; the same sums in the same order as MulMat4.
inline Vec3 Mat4::TransformPoint(const Vec3& p) const
{
    const Vec4 &r0 = rows[0], &r1 = rows[1], &r2 = rows[2], &r3 = rows[3];
    return {((r1.x * p.y + r0.x * p.x) + r2.x * p.z) + r3.x * 1.0f,
            ((r1.y * p.y + r0.y * p.x) + r2.y * p.z) + r3.y * 1.0f,
            ((r1.z * p.y + r0.z * p.x) + r2.z * p.z) + r3.z * 1.0f};
}

inline Vec3 Mat4::TransformDirection(const Vec3& v) const
{
    const Vec4 &r0 = rows[0], &r1 = rows[1], &r2 = rows[2], &r3 = rows[3];
    return {((r1.x * v.y + r0.x * v.x) + r2.x * v.z) + r3.x * 0.0f,
            ((r1.y * v.y + r0.y * v.x) + r2.y * v.z) + r3.y * 0.0f,
            ((r1.z * v.y + r0.z * v.x) + r2.z * v.z) + r3.z * 0.0f};
}

// Field of view in degrees of a 4:3 frame: 2·atan(3a / 4b) and 2·atan(3 / 4b) (a unused).
float FovFromRatio(float a, float b);
float FovFromScale(float a, float b);

}  // namespace Geom
