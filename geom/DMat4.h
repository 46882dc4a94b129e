#pragma once
// DMat4: the double-precision twin of Mat4. Four DVec4 rows; points are rows
// with w = 1, v' = v × M; row 3 holds the translation; projections look along
// +z and map depth to [-1, 1].
#include <cstdint>

#include "geom/DMat3.h"
#include "geom/DQuat.h"

class Stream;

namespace Geom {

struct DPlane3;

struct DMat4 {
    DVec4 rows[4];

    static const DMat4 Identity;

    DMat4() = default;  // elements left unset
    constexpr DMat4(const DVec4& r0, const DVec4& r1, const DVec4& r2, const DVec4& r3) : rows{r0, r1, r2, r3} {}

    static DMat4 FromMat3(const DMat3& m);       // row 3 (0, 0, 0, 1)
    static DMat4 FromMat3Translation(const DMat3& m, const DVec3& t);
    static DMat4 FromAngles(double a, double b, double c);  // as DMat3::FromAngles, multiplied as 4x4
    static DMat4 Compose(const DQuat& rotation, const DVec3& translation, const DVec3& scale);
    void Decompose(DQuat& rotation, DVec3& translation, DVec3& scale) const;  // undoes Compose for positive scales
    void SetTranslation(const DVec3& t);         // row 3 = (t, 1)
    DMat3 ToMat3() const;                        // upper-left 3x3

    DMat4 Mul(const DMat4& b) const;             // this × b, each row through DVec4::MulMat4
    DMat4& MulAssign(const DMat4& b);
    DVec4 MulColumn(const DVec4& v) const;       // M·v: component i is row i · v
    DMat4 Add(const DMat4& b) const;
    DMat4& AddAssign(const DMat4& b);
    DMat4 Sub(const DMat4& b) const;
    DMat4& SubAssign(const DMat4& b);
    DMat4& Scale(double s);
    DMat4 Scaled(double s) const;
    DMat4& Divide(double s);                     // a divisor of 0 leaves the matrix unchanged
    DMat4 Divided(double s) const;               // no test for 0
    DMat4& Transpose();
    DMat4 Transposed() const;

    double Determinant() const;                  // expanded over 2x2 minors
    double Trace() const;
    DMat4 Adjugate() const;
    DMat4 Inverted() const;                      // general; no test for a zero determinant
    DMat4& Invert();
    DMat4 InvertedAffine() const;                // column 3 = (0, 0, 0, 1), translation in row 3
    DMat4& InvertAffine();
    DMat4 InvertedAffineColumn() const;          // translation in column 3, row 3 = (0, 0, 0, 1)
    DMat4& InvertAffineColumn();

    // Projections (the matrix is reset to the identity first, and stays so for degenerate bounds).
    void SetOrtho(double left, double top, double right, double bottom, double zNear, double zFar);
    void SetFrustum(double left, double top, double right, double bottom, double zNear, double zFar);
    void SetPerspective(double fovX, double aspect, double zNear, double zFar);          // horizontal field of view
    void SetPerspectiveVertical(double fovY, double aspect, double zNear, double zFar);  // vertical field of view
    DMat4 ObliqueNearPlane(const DVec4& clip) const;   // this projection with its near plane replaced
    DMat4 ObliqueNearPlaneFromPlane(const DPlane3& clip) const;

    bool Read(Stream& stream);                   // four rows, 128 bytes
    bool Write(Stream& stream) const;

    DVec4& operator[](int32_t i) { return rows[i]; }
    const DVec4& operator[](int32_t i) const { return rows[i]; }
    bool operator==(const DMat4& b) const;
    bool operator!=(const DMat4& b) const { return !(*this == b); }
};
static_assert(sizeof(DMat4) == 128 && alignof(DMat4) == 8);

inline constexpr DMat4 DMat4::Identity{{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0},
                                       {0.0, 0.0, 1.0, 0.0}, {0.0, 0.0, 0.0, 1.0}};

// Field of view in degrees of a 4:3 frame: 2·atan(3a / 4b) and 2·atan(3 / 4b) (a unused).
double DFovFromRatio(double a, double b);
double DFovFromScale(double a, double b);

}  // namespace Geom
