// Determinant, adjugate and inverses of Mat4. The general forms expand over
// the 2x2 minors of rows 0-1 (s) and rows 2-3 (c), which every cofactor shares.
#include <xmmintrin.h>

#include "geom/Mat4.h"

namespace Geom {

namespace {

struct Minors {
    float s0, s1, s2, s3, s4, s5;  // rows 0 and 1, columns (01 02 03 12 13 23)
    float c0, c1, c2, c3, c4, c5;  // rows 2 and 3, columns (01 02 03 12 13 23)

    explicit Minors(const Mat4& m)
    {
        const Vec4& a = m.rows[0];
        const Vec4& b = m.rows[1];
        const Vec4& c = m.rows[2];
        const Vec4& d = m.rows[3];
        s0 = a.x * b.y - b.x * a.y;
        s1 = a.x * b.z - b.x * a.z;
        s2 = a.x * b.w - b.x * a.w;
        s3 = a.y * b.z - b.y * a.z;
        s4 = a.y * b.w - b.y * a.w;
        s5 = a.z * b.w - b.z * a.w;
        c0 = c.x * d.y - d.x * c.y;
        c1 = c.x * d.z - d.x * c.z;
        c2 = c.x * d.w - d.x * c.w;
        c3 = c.y * d.z - d.y * c.z;
        c4 = c.y * d.w - d.y * c.w;
        c5 = c.z * d.w - d.z * c.w;
    }

    float Determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};

// Row i of the adjugate, four-wide: the columns of the rows (b, a, d, c) times
// the splatted minors, with the alternating signs applied last (negation is
// exact, so each lane rounds as the scalar cofactor sum would).
Mat4 AdjugateOf(const Mat4& m, const Minors& k)
{
    __m128 x = _mm_loadu_ps(&m.rows[1].x);
    __m128 y = _mm_loadu_ps(&m.rows[0].x);
    __m128 z = _mm_loadu_ps(&m.rows[3].x);
    __m128 w = _mm_loadu_ps(&m.rows[2].x);
    _MM_TRANSPOSE4_PS(x, y, z, w);  // now the x, y, z and w components of b, a, d, c

    auto pair = [](float low, float high) { return _mm_setr_ps(low, low, high, high); };
    const __m128 k0 = pair(k.c0, k.s0), k1 = pair(k.c1, k.s1), k2 = pair(k.c2, k.s2);
    const __m128 k3 = pair(k.c3, k.s3), k4 = pair(k.c4, k.s4), k5 = pair(k.c5, k.s5);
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

}  // namespace

float Mat4::Determinant() const
{
    return Minors(*this).Determinant();
}

Mat4 Mat4::Adjugate() const
{
    return AdjugateOf(*this, Minors(*this));
}

Mat4 Mat4::Inverted() const
{
    const Minors minors(*this);
    const __m128 scale = _mm_set1_ps(1.0f / minors.Determinant());
    Mat4 out = AdjugateOf(*this, minors);
    for (Vec4& r : out.rows)
        _mm_storeu_ps(&r.x, _mm_mul_ps(_mm_loadu_ps(&r.x), scale));
    return out;
}

Mat4& Mat4::Invert()
{
    *this = Inverted();
    return *this;
}

Mat4 Mat4::InvertedAffine() const
{
    const Mat3 inv = ToMat3().Inverted();
    const Vec3 t = -(rows[3].Xyz() * inv);
    return FromMat3Translation(inv, t);
}

Mat4& Mat4::InvertAffine()
{
    *this = InvertedAffine();
    return *this;
}

Mat4 Mat4::InvertedAffineColumn() const
{
    const Mat3 inv = ToMat3().Inverted();
    const Vec3 t = -inv.MulColumn({rows[0].w, rows[1].w, rows[2].w});
    Mat4 out = FromMat3(inv);
    out.rows[0].w = t.x;
    out.rows[1].w = t.y;
    out.rows[2].w = t.z;
    return out;
}

Mat4& Mat4::InvertAffineColumn()
{
    *this = InvertedAffineColumn();
    return *this;
}

}  // namespace Geom
