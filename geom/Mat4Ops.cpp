// The 4x4 matrix operations of Mat4 and DMat4 (geom/Mat4Ops.h): building and
// taking apart transforms, arithmetic, inverses and the projection builders.
#include "geom/Mat4Ops.h"

#include <xmmintrin.h>

#include <cmath>

#include "geom/Components.h"
#include "geom/DMat4.h"
#include "geom/DPlane3.h"
#include "geom/Mat4.h"
#include "geom/ScalarRules.h"

namespace Geom {

namespace {

// The 2x2 minors of rows 0-1 (s) and rows 2-3 (c), columns 01 02 03 12 13 23,
// which the determinant and every cofactor share.
template <typename S>
struct Mat4Minors {
    // The indices pair up as k and 5 - k: s[k] and c[5 - k] cover complementary columns, for
    // example 01 and 23.
    S s[6];
    S c[6];

    template <typename V4>
    explicit Mat4Minors(const V4* rows)
    {
        const V4& a = rows[0];
        const V4& b = rows[1];
        const V4& e = rows[2];
        const V4& d = rows[3];
        s[0] = a.x * b.y - b.x * a.y;
        s[1] = a.x * b.z - b.x * a.z;
        s[2] = a.x * b.w - b.x * a.w;
        s[3] = a.y * b.z - b.y * a.z;
        s[4] = a.y * b.w - b.y * a.w;
        s[5] = a.z * b.w - b.z * a.w;
        c[0] = e.x * d.y - d.x * e.y;
        c[1] = e.x * d.z - d.x * e.z;
        c[2] = e.x * d.w - d.x * e.w;
        c[3] = e.y * d.z - d.y * e.z;
        c[4] = e.y * d.w - d.y * e.w;
        c[5] = e.z * d.w - d.z * e.w;
    }

    // Laplace expansion over the top two rows, with each minor multiplied by the complementary one
    // below. For the identity only s[0] and c[5] are 1 and the rest are 0, which gives 1.
    S Determinant() const { return s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0]; }
};

// Each element a sum of three cofactor terms, (p·kp - q·kq) + r·kr, with the
// alternating sign applied last (negation is exact).
template <typename M, typename Row, typename S>
M ScalarAdjugate(const M& m, const Mat4Minors<S>& k)
{
    const auto& a0 = m.rows[0];
    const auto& a1 = m.rows[1];
    const auto& a2 = m.rows[2];
    const auto& a3 = m.rows[3];
    const S* s = k.s;
    const S* c = k.c;
    auto term = [](S p, S kp, S q, S kq, S r, S kr, S sign) { return ((p * kp - q * kq) + r * kr) * sign; };
    // Row i of the result leaves out component i of the source. Its first two elements combine
    // rows 1 and 0 with the lower minors c, and its last two combine rows 3 and 2 with the upper
    // minors s.
    return M(Row(term(a1.y, c[5], a1.z, c[4], a1.w, c[3], 1), term(a0.y, c[5], a0.z, c[4], a0.w, c[3], -1),
                 term(a3.y, s[5], a3.z, s[4], a3.w, s[3], 1), term(a2.y, s[5], a2.z, s[4], a2.w, s[3], -1)),
             Row(term(a1.x, c[5], a1.z, c[2], a1.w, c[1], -1), term(a0.x, c[5], a0.z, c[2], a0.w, c[1], 1),
                 term(a3.x, s[5], a3.z, s[2], a3.w, s[1], -1), term(a2.x, s[5], a2.z, s[2], a2.w, s[1], 1)),
             Row(term(a1.x, c[4], a1.y, c[2], a1.w, c[0], 1), term(a0.x, c[4], a0.y, c[2], a0.w, c[0], -1),
                 term(a3.x, s[4], a3.y, s[2], a3.w, s[0], 1), term(a2.x, s[4], a2.y, s[2], a2.w, s[0], -1)),
             Row(term(a1.x, c[3], a1.y, c[1], a1.z, c[0], -1), term(a0.x, c[3], a0.y, c[1], a0.z, c[0], 1),
                 term(a3.x, s[3], a3.y, s[1], a3.z, s[0], -1), term(a2.x, s[3], a2.y, s[1], a2.z, s[0], 1)));
}

// Overloading on the matrix type lets the shared Adjugate and Inverted pick the scalar form for
// DMat4 and the SSE form for Mat4.
DMat4 AdjugateFromMinors(const DMat4& m, const Mat4Minors<double>& k)
{
    return ScalarAdjugate<DMat4, DVec4>(m, k);
}

// The float adjugate four-wide, for speed: the same terms in the same order
// per lane (the columns of the rows b, a, d, c times the splatted minors).
Mat4 AdjugateFromMinors(const Mat4& m, const Mat4Minors<float>& k)
{
    // The loads are unaligned because Mat4 guarantees only 4-byte alignment. The swapped row order
    // puts the source row for column j of the result in lane j.
    __m128 x = _mm_loadu_ps(&m.rows[1].x);
    __m128 y = _mm_loadu_ps(&m.rows[0].x);
    __m128 z = _mm_loadu_ps(&m.rows[3].x);
    __m128 w = _mm_loadu_ps(&m.rows[2].x);
    _MM_TRANSPOSE4_PS(x, y, z, w);  // now the x, y, z and w components of b, a, d, c

    // Lanes 0 and 1 take a lower minor and lanes 2 and 3 an upper one, matching the split in
    // ScalarAdjugate.
    auto pair = [](float low, float high) { return _mm_setr_ps(low, low, high, high); };
    const __m128 k0 = pair(k.c[0], k.s[0]), k1 = pair(k.c[1], k.s[1]), k2 = pair(k.c[2], k.s[2]);
    const __m128 k3 = pair(k.c[3], k.s[3]), k4 = pair(k.c[4], k.s[4]), k5 = pair(k.c[5], k.s[5]);
    const __m128 plusMinus = _mm_setr_ps(1.0f, -1.0f, 1.0f, -1.0f);
    const __m128 minusPlus = _mm_setr_ps(-1.0f, 1.0f, -1.0f, 1.0f);
    auto row = [](__m128 p, __m128 kp, __m128 q, __m128 kq, __m128 r, __m128 kr, __m128 sign) {
        const __m128 sum = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(p, kp), _mm_mul_ps(q, kq)), _mm_mul_ps(r, kr));
        return _mm_mul_ps(sum, sign);
    };
    Mat4 out;
    _mm_storeu_ps(&out.rows[0].x, row(y, k5, z, k4, w, k3, plusMinus));
    _mm_storeu_ps(&out.rows[1].x, row(x, k5, z, k2, w, k1, minusPlus));
    _mm_storeu_ps(&out.rows[2].x, row(x, k4, y, k2, w, k0, plusMinus));
    _mm_storeu_ps(&out.rows[3].x, row(x, k3, y, k1, z, k0, minusPlus));
    return out;
}

// 2·atan(3a / 4b) in degrees, the arc tangent in double.
template <typename S>
S FieldOfView(S a, S b)
{
    // For a = 4 and b = 3 the ratio is 12 / 12 = 1, the arc tangent 45 degrees and the result 90.
    return S(2) * S(std::atan(double(S(3) * a / (S(4) * b)))) * ScalarRules<S>::kRadToDeg;
}

// Zero gives 0, not 1, so a clip plane without tilt along an axis picks the middle of the far
// plane on that axis in ObliqueNearPlane.
template <typename S>
S SignOf(S v)
{
    return v > S(0) ? S(1) : (v < S(0) ? S(-1) : S(0));
}

}  // namespace

#define MAT4_OPS template <typename M, typename S, typename V4, typename V3, typename M3, typename Q, typename P3>
#define MAT4 Mat4Ops<M, S, V4, V3, M3, Q, P3>

MAT4_OPS
M MAT4::FromMat3Translation(const M3& m, const V3& t)
{
    M out = FromMat3(m);
    out.SetTranslation(t);
    return out;
}

MAT4_OPS
M MAT4::FromAngles(S a, S b, S c)
{
    // Rotations here are affine 4x4 matrices, so multiplying them keeps the last row and column of
    // the identity.
    auto rotation = [](const V3& axis, S degrees) { return FromMat3(Q::FromAxisAngle(degrees, axis).ToMat3()); };
    M m = rotation(V3(S(0), S(0), S(1)), a);
    // Row 1 is the y axis as moved by the first turn, and row 0 below is the x axis as moved by
    // both. Skipping a zero angle avoids a needless product and its rounding.
    if (b != S(0))
        m.MulAssign(rotation(m.rows[1].Xyz(), -b));
    if (c != S(0))
        m.MulAssign(rotation(m.rows[0].Xyz(), c));
    return m;
}

// A point is rotated, then scaled along the output axes, then moved. With no rotation, scale (2,
// 3, 4) and translation (1, 0, 0), the point (1, 1, 1) goes to (3, 3, 4).
MAT4_OPS
M MAT4::Compose(const Q& rotation, const V3& translation, const V3& scale)
{
    const M3 r = rotation.ToMat3();
    M out;
    for (int32_t i = 0; i < 3; ++i)
        out.rows[i] = V4(r.rows[i].x * scale.x, r.rows[i].y * scale.y, r.rows[i].z * scale.z, S(0));
    out.rows[3] = V4(translation.x, translation.y, translation.z, S(1));
    return out;
}

// Reverses Compose by taking the column lengths as scale and reading the rotation from the
// normalised columns, so it expects a matrix without shear. The scale is never negative, and a
// zero column is left as it is.
MAT4_OPS
void MAT4::Decompose(Q& rotation, V3& translation, V3& scale) const
{
    translation = Self().rows[3].Xyz();
    M3 m = ToMat3();
    for (int32_t j = 0; j < 3; ++j) {
        const S length = std::sqrt((m.rows[0][j] * m.rows[0][j] + m.rows[1][j] * m.rows[1][j])
                                   + m.rows[2][j] * m.rows[2][j]);
        scale[j] = length;
        if (length != S(0)) {
            for (V3& row : m.rows)
                row[j] /= length;
        }
    }
    rotation = Q::FromMat3(m);
}

MAT4_OPS
V4 MAT4::MulColumn(const V4& v) const
{
    const V4* r = Self().rows;
    return V4(Dot(r[0], v), Dot(r[1], v), Dot(r[2], v), Dot(r[3], v));
}

MAT4_OPS
M MAT4::Add(const M& b) const
{
    const V4* r = Self().rows;
    return M(r[0] + b.rows[0], r[1] + b.rows[1], r[2] + b.rows[2], r[3] + b.rows[3]);
}

MAT4_OPS
M& MAT4::AddAssign(const M& b)
{
    return Self() = Add(b);
}

MAT4_OPS
M MAT4::Sub(const M& b) const
{
    const V4* r = Self().rows;
    return M(r[0] - b.rows[0], r[1] - b.rows[1], r[2] - b.rows[2], r[3] - b.rows[3]);
}

MAT4_OPS
M& MAT4::SubAssign(const M& b)
{
    return Self() = Sub(b);
}

MAT4_OPS
M& MAT4::Scale(S s)
{
    return Self() = Scaled(s);
}

MAT4_OPS
M& MAT4::Divide(S s)
{
    if (s != S(0))
        Self() = Divided(s);
    return Self();
}

MAT4_OPS
M MAT4::Divided(S s) const
{
    const V4* r = Self().rows;
    return M(r[0] / s, r[1] / s, r[2] / s, r[3] / s);
}

MAT4_OPS
M& MAT4::Transpose()
{
    return Self() = Transposed();
}

MAT4_OPS
M MAT4::Transposed() const
{
    M out;
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            out.rows[j][i] = Self().rows[i][j];
    return out;
}

MAT4_OPS
S MAT4::Determinant() const
{
    return Mat4Minors<S>(Self().rows).Determinant();
}

MAT4_OPS
S MAT4::Trace() const
{
    const V4* r = Self().rows;
    return r[0].x + r[1].y + r[2].z + r[3].w;
}

MAT4_OPS
M MAT4::Adjugate() const
{
    return AdjugateFromMinors(Self(), Mat4Minors<S>(Self().rows));
}

MAT4_OPS
M MAT4::Inverted() const
{
    // The determinant and the adjugate share one set of minors. A singular matrix makes the
    // reciprocal infinite, so callers must rule that out or check the result.
    const Mat4Minors<S> minors(Self().rows);
    return AdjugateFromMinors(Self(), minors).Scaled(S(1) / minors.Determinant());
}

MAT4_OPS
M& MAT4::Invert()
{
    return Self() = Inverted();
}

MAT4_OPS
M MAT4::InvertedAffine() const
{
    // From v' = v × A + t follows v = v' × A⁻¹ - t × A⁻¹. Column 3 is not read and is taken to be
    // (0, 0, 0, 1). A uniform scale of 2 with translation (4, 0, 0) inverts to scale 0.5 with
    // translation (-2, 0, 0).
    const M3 inverse = ToMat3().Inverted();
    const V3 t = -(V3(Self().rows[3].Xyz()).MulMat3(inverse));
    return FromMat3Translation(inverse, t);
}

MAT4_OPS
M& MAT4::InvertAffine()
{
    return Self() = InvertedAffine();
}

MAT4_OPS
M MAT4::InvertedAffineColumn() const
{
    const V4* r = Self().rows;
    const M3 inverse = ToMat3().Inverted();
    // Here the translation sits in column 3 and vectors multiply from the right, so the inverse is
    // applied with MulColumn. Row 3 is taken to be (0, 0, 0, 1).
    const V3 t = -inverse.MulColumn(V3(r[0].w, r[1].w, r[2].w));
    M out = FromMat3(inverse);
    out.rows[0].w = t.x;
    out.rows[1].w = t.y;
    out.rows[2].w = t.z;
    return out;
}

MAT4_OPS
M& MAT4::InvertAffineColumn()
{
    return Self() = InvertedAffineColumn();
}

MAT4_OPS
void MAT4::SetOrtho(S left, S top, S right, S bottom, S zNear, S zFar)
{
    // Starting from the identity supplies the elements not set below, and it is also the result
    // when an extent is empty.
    M& m = Self() = M::Identity;
    if (left == right || top == bottom || zNear == zFar)
        return;
    // Maps left to -1 and right to +1. For 0 to 800 the factor is 0.0025 and the shift -1, so 400
    // lands on 0.
    m.rows[0].x = S(2) / (right - left);
    m.rows[1].y = S(2) / (top - bottom);
    m.rows[2].z = S(2) / (zFar - zNear);
    m.rows[3].x = -(left + right) / (right - left);
    m.rows[3].y = -(top + bottom) / (top - bottom);
    m.rows[3].z = -(zNear + zFar) / (zFar - zNear);
}

MAT4_OPS
void MAT4::SetFrustum(S left, S top, S right, S bottom, S zNear, S zFar)
{
    M& m = Self() = M::Identity;
    // Besides empty extents, planes at or behind the eye are refused, and the matrix is then the
    // identity.
    if (zNear <= S(0) || zFar <= S(0) || left == right || top == bottom || zNear == zFar)
        return;
    m.rows[0].x = (zNear + zNear) / (right - left);
    m.rows[1].y = (zNear + zNear) / (top - bottom);
    // The off-centre shift is subtracted: with clip w = +z (not -z) that is what
    // maps x = left and y = bottom at the near plane to -1, as SetOrtho does.
    m.rows[2].x = -(left + right) / (right - left);
    m.rows[2].y = -(top + bottom) / (top - bottom);
    // Together with rows[3].z this gives depth -1 at zNear and +1 at zFar after the division by w.
    // For planes 1 and 3 the terms are 2 and -3: z = 1 gives -1 / 1, and z = 3 gives 3 / 3.
    m.rows[2].z = (zNear + zFar) / (zFar - zNear);
    // Clip w becomes the view depth z, which requires clearing the 1 that the identity left in
    // rows[3].w.
    m.rows[2].w = S(1);
    m.rows[3].z = S(-2) * zFar * zNear / (zFar - zNear);
    m.rows[3].w = S(0);
}

MAT4_OPS
void MAT4::SetPerspective(S fovX, S aspect, S zNear, S zFar)
{
    // h is half the height at the near plane, derived from the half width. With fovX 90, aspect 2
    // and zNear 1 the half width is 1 and h is 0.5.
    const S h = Tan(fovX * S(0.5) * ScalarRules<S>::kDegToRad) * zNear / aspect;
    SetFrustum(-h * aspect, h, h * aspect, -h, zNear, zFar);
}

MAT4_OPS
void MAT4::SetPerspectiveVertical(S fovY, S aspect, S zNear, S zFar)
{
    // The angle gives the half height directly, so with fovY 90, aspect 2 and zNear 1, h is 1 and
    // the half width 2.
    const S h = Tan(fovY * S(0.5) * ScalarRules<S>::kDegToRad) * zNear;
    SetFrustum(-h * aspect, h, h * aspect, -h, zNear, zFar);
}

// The clip plane's w is made non-positive so that the camera lies behind it.
MAT4_OPS
M MAT4::ObliqueNearPlane(const V4& clip) const
{
    const V4* r = Self().rows;
    // Flipping all four components describes the same plane, only with its normal reversed.
    const V4 c = clip.w < S(0) ? clip : V4(-clip.x, -clip.y, -clip.z, -clip.w);
    // q: the view-space point of the clip-space far corner (sgn c.x, sgn c.y,
    // 1, 1), which the new far plane runs through. With clip w = +z the
    // off-centre terms of row 2 are subtracted, else an off-centre view loses
    // its far part.
    const S qx = (SignOf(c.x) - r[2].x) / r[0].x;
    // The divisions need nonzero scales and a nonzero rows[3].z, and the formulas assume the
    // layout that SetFrustum writes.
    const S qy = (SignOf(c.y) - r[2].y) / r[1].y;
    const S qw = (S(1) - r[2].z) / r[3].z;
    // k makes the new depth at q equal to 1, since k · (c · q) - 1 = 1.
    const S k = S(2) / (((c.x * qx + c.y * qy) + c.z) + c.w * qw);
    M out = Self();
    out.rows[0].z = k * c.x;
    out.rows[1].z = k * c.y;
    // The new depth column is k · c minus the w column, which is 1 only in this row, so points on
    // the plane get depth -w. With planes 1 and 3 and clip (0, 0, 1, -2), qw is 1/3 and k is 6,
    // giving 5 here and -12 below. Then z = 2 maps to -1 and z = 3 to +1.
    out.rows[2].z = k * c.z - S(1);
    out.rows[3].z = k * c.w;
    return out;
}

MAT4_OPS
M MAT4::ObliqueNearPlaneFromPlane(const P3& clip) const
{
    // The plane offset becomes the w component, so points on the plane satisfy n · p + d = 0.
    return ObliqueNearPlane(V4(clip.n.x, clip.n.y, clip.n.z, clip.d));
}

MAT4_OPS
bool MAT4::Read(Stream& stream)
{
    // The sixteen elements must lie consecutively in memory, row after row.
    return ReadComponents(stream, &Self().rows[0].x, 16);
}

MAT4_OPS
bool MAT4::Write(Stream& stream) const
{
    return WriteComponents(stream, &Self().rows[0].x, 16);
}

#undef MAT4
#undef MAT4_OPS

template struct Mat4Ops<Mat4, float, Vec4, Vec3, Mat3, Quat, Plane3>;
template struct Mat4Ops<DMat4, double, DVec4, DVec3, DMat3, DQuat, DPlane3>;

float FovFromRatio(float a, float b) { return FieldOfView(a, b); }
// The numerator is fixed at 1, so b = 0.75 gives a ratio of 1 and 90 degrees.
float FovFromScale(float, float b) { return FieldOfView(1.0f, b); }
double DFovFromRatio(double a, double b) { return FieldOfView(a, b); }
double DFovFromScale(double, double b) { return FieldOfView(1.0, b); }

}  // namespace Geom
