// The 2x2 matrix operations of Mat2 and DMat2 (geom/Mat2Ops.h).
#include "geom/Mat2Ops.h"

#include <cmath>

#include "geom/Components.h"
#include "geom/DMat2.h"
#include "geom/Mat2.h"
#include "geom/ScalarRules.h"

namespace Geom {

// The angle stays in S throughout, with the degree factor taken from ScalarRules<S>, so the double
// matrix does not pass through float. Cosine goes on the diagonal and the negated sine in row 1,
// which turns row vectors counter-clockwise.
template <typename M, typename S, typename V2>
M Mat2Ops<M, S, V2>::FromAngle(S degrees)
{
    if (degrees == S(0))
        return M::Identity;
    const S radians = degrees * ScalarRules<S>::kDegToRad;
    const S c = Cos(radians);
    const S s = Sin(radians);
    return M(V2(c, s), V2(-s, c));
}

template <typename M, typename S, typename V2>
M Mat2Ops<M, S, V2>::FromDirection(const V2& dir)
{
    const S length = std::sqrt(dir.LengthSq());
    // A zero direction is kept instead of divided, so it yields a matrix of zeros and not NaN. (3,
    // 4) has length 5 and gives rows (0.6, 0.8), (-0.8, 0.6).
    const V2 x = length != S(0) ? V2(dir.x / length, dir.y / length) : dir;
    return M(x, V2(-x.y, x.x));
}

template <typename M, typename S, typename V2>
M Mat2Ops<M, S, V2>::FromScale(const V2& s)
{
    return M(V2(s.x, S(0)), V2(S(0), s.y));
}

template <typename M, typename S, typename V2>
M Mat2Ops<M, S, V2>::Mul(const M& b) const
{
    // MulMat2 changes the vector it is called on, so each row is copied into a temporary first and
    // this matrix stays untouched.
    return M(V2(Self().rows[0]).MulMat2(b), V2(Self().rows[1]).MulMat2(b));
}

template <typename M, typename S, typename V2>
M& Mat2Ops<M, S, V2>::MulAssign(const M& b)
{
    // The whole product exists before the assignment, so b may be this same matrix.
    return Self() = Mul(b);
}

template <typename M, typename S, typename V2>
V2 Mat2Ops<M, S, V2>::MulColumn(const V2& v) const
{
    const V2* r = Self().rows;
    // Each component is the dot product of one row with v, the same as multiplying v as a row
    // vector by the transposed matrix.
    return V2(r[0].x * v.x + r[0].y * v.y, r[1].x * v.x + r[1].y * v.y);
}

template <typename M, typename S, typename V2>
M Mat2Ops<M, S, V2>::Add(const M& b) const
{
    return M(Self().rows[0] + b.rows[0], Self().rows[1] + b.rows[1]);
}

template <typename M, typename S, typename V2>
M& Mat2Ops<M, S, V2>::AddAssign(const M& b)
{
    return Self() = Add(b);
}

template <typename M, typename S, typename V2>
M Mat2Ops<M, S, V2>::Sub(const M& b) const
{
    return M(Self().rows[0] - b.rows[0], Self().rows[1] - b.rows[1]);
}

template <typename M, typename S, typename V2>
M& Mat2Ops<M, S, V2>::SubAssign(const M& b)
{
    return Self() = Sub(b);
}

template <typename M, typename S, typename V2>
M& Mat2Ops<M, S, V2>::Scale(S s)
{
    // The in-place forms assign the result of their by-value partner, so a change to the
    // arithmetic belongs in the by-value method.
    return Self() = Scaled(s);
}

template <typename M, typename S, typename V2>
M Mat2Ops<M, S, V2>::Scaled(S s) const
{
    return M(Self().rows[0] * s, Self().rows[1] * s);
}

template <typename M, typename S, typename V2>
M& Mat2Ops<M, S, V2>::Divide(S s)
{
    // The test is here and not in Divided, which with a zero divisor produces infinities or NaN.
    if (s != S(0))
        Self() = Divided(s);
    return Self();
}

template <typename M, typename S, typename V2>
M Mat2Ops<M, S, V2>::Divided(S s) const
{
    return M(Self().rows[0] / s, Self().rows[1] / s);
}

template <typename M, typename S, typename V2>
S Mat2Ops<M, S, V2>::Determinant() const
{
    const V2* r = Self().rows;
    return r[0].x * r[1].y - r[1].x * r[0].y;
}

template <typename M, typename S, typename V2>
S Mat2Ops<M, S, V2>::Trace() const
{
    return Self().rows[0].x + Self().rows[1].y;
}

template <typename M, typename S, typename V2>
M& Mat2Ops<M, S, V2>::Transpose()
{
    // Transposed builds a separate matrix first, so no element is overwritten before it has been
    // read.
    return Self() = Transposed();
}

template <typename M, typename S, typename V2>
M Mat2Ops<M, S, V2>::Transposed() const
{
    const V2* r = Self().rows;
    return M(V2(r[0].x, r[1].x), V2(r[0].y, r[1].y));
}

template <typename M, typename S, typename V2>
M& Mat2Ops<M, S, V2>::Adjugate()
{
    return Self() = Adjugated();
}

template <typename M, typename S, typename V2>
M Mat2Ops<M, S, V2>::Adjugated() const
{
    const V2* r = Self().rows;
    // Swaps the diagonal and negates the rest, so that this matrix times the result is the
    // determinant times the identity. Rows (1, 2), (3, 4) become (4, -2), (-3, 1), and the product
    // has -2 on its diagonal.
    return M(V2(r[1].y, -r[0].y), V2(-r[1].x, r[0].x));
}

template <typename M, typename S, typename V2>
M& Mat2Ops<M, S, V2>::Invert()
{
    return Self() = Inverted();
}

template <typename M, typename S, typename V2>
M Mat2Ops<M, S, V2>::Inverted() const
{
    // Divides once and multiplies four times. A zero determinant makes the factor infinite, which
    // leaves infinities or NaN in the result.
    return Adjugated().Scaled(S(1) / Determinant());
}

template <typename M, typename S, typename V2>
M Mat2Ops<M, S, V2>::Covariance(const V2* points, int32_t count)
{
    V2 sum(S(0), S(0));
    for (int32_t k = 0; k < count; ++k)
        sum += points[k];
    // The mean must be complete before the second pass, which sums products of deviations from it.
    const V2 mean = sum / S(count);
    const S divisor = S(count - 1);
    M out;
    for (int32_t i = 0; i < 2; ++i) {
        for (int32_t j = 0; j < 2; ++j) {
            S s = S(0);
            for (int32_t k = 0; k < count; ++k)
                s += (points[k][i] - mean[i]) * (points[k][j] - mean[j]);
            // Elements [i][j] and [j][i] sum the same products, so the result is symmetric.
            out.rows[i][j] = s / divisor;
        }
    }
    return out;
}

template <typename M, typename S, typename V2>
bool Mat2Ops<M, S, V2>::Read(Stream& stream)
{
    // Takes four scalars in a row from rows[0].x, so M must hold its rows packed: x and y of row
    // 0, then of row 1.
    return ReadComponents(stream, &Self().rows[0].x, 4);
}

template <typename M, typename S, typename V2>
bool Mat2Ops<M, S, V2>::Write(Stream& stream) const
{
    return WriteComponents(stream, &Self().rows[0].x, 4);
}

// The definitions live in this source file, so other units can link only against the
// instantiations listed here. A further matrix type needs its own line.
template struct Mat2Ops<Mat2, float, Vec2>;
template struct Mat2Ops<DMat2, double, DVec2>;

}  // namespace Geom
