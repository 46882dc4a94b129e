// The 3x3 matrix operations of Mat3 and DMat3 (geom/Mat3Ops.h), with the
// covariances and the closed-form symmetric eigen-decomposition that fit
// planes and principal axes.
#include "geom/Mat3Ops.h"

#include <cmath>

#include "geom/Components.h"
#include "geom/DQuat.h"
#include "geom/PointSum.h"
#include "geom/Quat.h"
#include "geom/ScalarRules.h"

namespace Geom {

namespace {

// Only the float and double specialisations have a body, so using another scalar type fails to
// compile.
template <typename S>
struct EigenRules;
template <>
struct EigenRules<float> {
    static constexpr float kThirdTurn = 2.0943952f;
};
// The float's single-precision 2π/3 would cap the second and third
// eigenvalues at about 1e-8 relative accuracy, and plane fits through exact
// points with them.
template <>
struct EigenRules<double> {
    static constexpr double kThirdTurn = 2.0943951023931957;
};

// A zero vector comes back unchanged instead of as NaN, which FromAxesXZ relies on when the hint
// is parallel to x.
template <typename V3>
V3 Mat3UnitUnlessZero(const V3& v)
{
    const auto length = std::sqrt(v.LengthSq());
    return length != 0 ? V3(v.x / length, v.y / length, v.z / length) : v;
}

// The strict comparison leaves equal values in place.
template <typename S>
void SwapIfGreater(S& first, S& second)
{
    if (second > first) {
        const S kept = first;
        first = second;
        second = kept;
    }
}

}  // namespace

// Row 0 keeps the direction of xDir exactly, while zHint only selects the plane of row 2. With
// xDir (2, 0, 0) and zHint (1, 0, 1), row 0 is (1, 0, 0), the hint loses its x part and gives row
// 2 (0, 0, 1), and row 1 is (0, 1, 0). xDir must not be zero; a hint parallel to it leaves rows 1
// and 2 zero.
template <typename M, typename S, typename V3, typename V4, typename Q>
M Mat3Ops<M, S, V3, V4, Q>::FromAxesXZ(const V3& xDir, const V3& zHint)
{
    M m;
    m.rows[0] = Mat3UnitUnlessZero(xDir);
    const V3& x = m.rows[0];
    // Dividing by Dot(x, x) compensates for a row 0 whose length rounding has left slightly off 1.
    m.rows[2] = Mat3UnitUnlessZero(zHint - x * (Dot(x, zHint) / Dot(x, x)));
    m.rows[1] = Cross(m.rows[2], m.rows[0]);
    return m;
}

template <typename M, typename S, typename V3, typename V4, typename Q>
M Mat3Ops<M, S, V3, V4, Q>::FromScale(const V3& s)
{
    return M(V3(s.x, S(0), S(0)), V3(S(0), s.y, S(0)), V3(S(0), S(0), s.z));
}

// Mul finishes a separate result before the assignment, so b may be this same matrix.
template <typename M, typename S, typename V3, typename V4, typename Q>
M& Mat3Ops<M, S, V3, V4, Q>::MulAssign(const M& b)
{
    return Self() = Mul(b);
}

// This equals v times the transposed matrix, so for a pure rotation it applies the inverse turn.
template <typename M, typename S, typename V3, typename V4, typename Q>
V3 Mat3Ops<M, S, V3, V4, Q>::MulColumn(const V3& v) const
{
    const V3* r = Self().rows;
    return V3(Dot(r[0], v), Dot(r[1], v), Dot(r[2], v));
}

template <typename M, typename S, typename V3, typename V4, typename Q>
M Mat3Ops<M, S, V3, V4, Q>::Add(const M& b) const
{
    const V3* r = Self().rows;
    return M(r[0] + b.rows[0], r[1] + b.rows[1], r[2] + b.rows[2]);
}

template <typename M, typename S, typename V3, typename V4, typename Q>
M& Mat3Ops<M, S, V3, V4, Q>::AddAssign(const M& b)
{
    return Self() = Add(b);
}

template <typename M, typename S, typename V3, typename V4, typename Q>
M Mat3Ops<M, S, V3, V4, Q>::Sub(const M& b) const
{
    const V3* r = Self().rows;
    return M(r[0] - b.rows[0], r[1] - b.rows[1], r[2] - b.rows[2]);
}

template <typename M, typename S, typename V3, typename V4, typename Q>
M& Mat3Ops<M, S, V3, V4, Q>::SubAssign(const M& b)
{
    return Self() = Sub(b);
}

template <typename M, typename S, typename V3, typename V4, typename Q>
M& Mat3Ops<M, S, V3, V4, Q>::Scale(S s)
{
    return Self() = Scaled(s);
}

// The test also catches -0. Use Divided where a zero divisor should show up as inf or NaN.
template <typename M, typename S, typename V3, typename V4, typename Q>
M& Mat3Ops<M, S, V3, V4, Q>::Divide(S s)
{
    if (s != S(0))
        Self() = Divided(s);
    return Self();
}

template <typename M, typename S, typename V3, typename V4, typename Q>
M Mat3Ops<M, S, V3, V4, Q>::Divided(S s) const
{
    const V3* r = Self().rows;
    return M(r[0] / s, r[1] / s, r[2] / s);
}

template <typename M, typename S, typename V3, typename V4, typename Q>
M& Mat3Ops<M, S, V3, V4, Q>::Transpose()
{
    return Self() = Transposed();
}

template <typename M, typename S, typename V3, typename V4, typename Q>
M Mat3Ops<M, S, V3, V4, Q>::Transposed() const
{
    const V3* r = Self().rows;
    return M(V3(r[0].x, r[1].x, r[2].x), V3(r[0].y, r[1].y, r[2].y), V3(r[0].z, r[1].z, r[2].z));
}

// Expansion along row 0, the same value as Dot(r[0], Cross(r[1], r[2])). It is negative when the
// matrix mirrors.
template <typename M, typename S, typename V3, typename V4, typename Q>
S Mat3Ops<M, S, V3, V4, Q>::Determinant() const
{
    const V3* r = Self().rows;
    return r[0].x * (r[1].y * r[2].z - r[1].z * r[2].y)
         + r[0].y * (r[1].z * r[2].x - r[1].x * r[2].z)
         + r[0].z * (r[1].x * r[2].y - r[1].y * r[2].x);
}

template <typename M, typename S, typename V3, typename V4, typename Q>
S Mat3Ops<M, S, V3, V4, Q>::Trace() const
{
    return Self().rows[0].x + Self().rows[1].y + Self().rows[2].z;
}

// Column i of the adjugate is the cross product of the two other rows.
template <typename M, typename S, typename V3, typename V4, typename Q>
M Mat3Ops<M, S, V3, V4, Q>::Adjugate() const
{
    // Row i times column i of the result is the determinant, and row i times another column is 0
    // because that cross product is perpendicular to row i. Inverted depends on this.
    const V3* r = Self().rows;
    return M(Cross(r[1], r[2]), Cross(r[2], r[0]), Cross(r[0], r[1])).Transposed();
}

// For the diagonal matrix (2, 4, 5) the determinant is 40 and the adjugate (20, 10, 8), so the
// inverse is (0.5, 0.25, 0.2).
template <typename M, typename S, typename V3, typename V4, typename Q>
M Mat3Ops<M, S, V3, V4, Q>::Inverted() const
{
    return Adjugate().Scaled(S(1) / Determinant());
}

template <typename M, typename S, typename V3, typename V4, typename Q>
M& Mat3Ops<M, S, V3, V4, Q>::Invert()
{
    return Self() = Inverted();
}

template <typename M, typename S, typename V3, typename V4, typename Q>
M Mat3Ops<M, S, V3, V4, Q>::Covariance(const V3* points, int32_t count)
{
    const V3 mean = SumPoints(points, count) / S(count);
    // One point would give 0 / 0 here, hence the minimum of two.
    const S divisor = S(count - 1);
    M out;
    // Elements (i, j) and (j, i) sum the same products in the same order, so the result is exactly
    // symmetric, as the eigenvalue code requires.
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 3; ++j) {
            S sum = S(0);
            for (int32_t k = 0; k < count; ++k)
                sum += (points[k][i] - mean[i]) * (points[k][j] - mean[j]);
            out.rows[i][j] = sum / divisor;
        }
    }
    return out;
}

// With the weights normalised to f = w / W: the mean Σ f·p, and the
// unbiased estimator Σ f·(p_i - mean_i)(p_j - mean_j) / (1 - Σ f²).
template <typename M, typename S, typename V3, typename V4, typename Q>
M Mat3Ops<M, S, V3, V4, Q>::WeightedCovariance(const V4* points, int32_t count)
{
    // The weights must not sum to 0. Multiplying them all by one factor does not change the result
    // in exact arithmetic, as only the ratios w / total are used.
    S total = S(0);
    for (int32_t k = 0; k < count; ++k)
        total += points[k].w;
    V3 mean(S(0), S(0), S(0));
    S sumSq = S(0);
    for (int32_t k = 0; k < count; ++k) {
        const S f = points[k].w / total;
        mean += points[k].Xyz() * f;
        sumSq += f * f;
    }
    // Weights 1 and 3 give f = 0.25 and 0.75, so the divisor is 1 - 0.625 = 0.375. With x values 0
    // and 4 the mean is 3, the weighted sum 9 · 0.25 + 1 · 0.75 = 3, and the variance 3 / 0.375 =
    // 8.
    const S divisor = S(1) - sumSq;
    M out;
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 3; ++j) {
            S sum = S(0);
            for (int32_t k = 0; k < count; ++k) {
                const S f = points[k].w / total;
                sum += (points[k][i] - mean[i]) * (points[k][j] - mean[j]) * f;
            }
            out.rows[i][j] = sum / divisor;
        }
    }
    return out;
}

template <typename M, typename S, typename V3, typename V4, typename Q>
V3 Mat3Ops<M, S, V3, V4, Q>::SymmetricEigenvalues() const
{
    const V3* r = Self().rows;
    // Only the upper off-diagonal elements are read here, whereas the determinant below reads both
    // halves, so an asymmetric matrix gives meaningless values.
    const S p1 = (r[0].y * r[0].y + r[0].z * r[0].z) + r[1].z * r[1].z;
    if (std::fabs(p1) <= ScalarRules<S>::kTinyLength) {
        S a = r[0].x, b = r[1].y, c = r[2].z;
        SwapIfGreater(a, b);
        SwapIfGreater(a, c);
        SwapIfGreater(b, c);
        return V3(a, b, c);
    }

    // Subtracting the mean eigenvalue q and dividing by the spread p reduces the cubic to one
    // whose roots are 2·cos of three angles a third of a turn apart. For the rows (2, 1, 0), (1,
    // 2, 0), (0, 0, 2), q is 2, p about 0.577 and half 0, so phi is 30 degrees and the eigenvalues
    // are 3, 2 and 1.
    const S q = Trace() / S(3);
    const S d0 = r[0].x - q, d1 = r[1].y - q, d2 = r[2].z - q;
    const S p = std::sqrt((((d0 * d0 + d1 * d1) + d2 * d2) + S(2) * p1) / S(6));
    const M b = Sub(M::Identity.Scaled(q)).Divided(p);
    S half = b.Determinant() / S(2);
    // Rounding may push half slightly outside the domain of the arc cosine.
    half = half < S(-1) ? S(-1) : half > S(1) ? S(1) : half;
    const S phi = Acos(half) / S(3);

    const S twoP = S(2) * p;
    // phi lies between 0 and π/3, so this cosine is at least 0.5 and the one for l3 at most -0.5.
    // That fixes the order, largest first, without a sort.
    const S l1 = q + twoP * Cos(phi);
    const S l3 = q + twoP * Cos(phi + EigenRules<S>::kThirdTurn);
    const S l2 = (S(3) * q - l1) - l3;
    return V3(l1, l2, l3);
}

// Takes the eigenvalues in any order and writes the vector for values[e] to vectors[e], so vectors
// needs room for three. The sign of a vector follows from the chosen cross product and carries no
// meaning.
template <typename M, typename S, typename V3, typename V4, typename Q>
int32_t Mat3Ops<M, S, V3, V4, Q>::SymmetricEigenvectors(const V3& values, V3* vectors) const
{
    for (int32_t e = 0; e < 3; ++e) {
        const M a = Sub(M::Identity.Scaled(values[e]));
        const V3 c[3] = {Cross(a.rows[1], a.rows[2]), Cross(a.rows[2], a.rows[0]), Cross(a.rows[0], a.rows[1])};

        // The cross product holding the largest element is the best conditioned
        // of the three; the scan order x of c0..c2, then y, then z decides ties.
        int32_t best = 0;
        // With the strict comparison below, the first candidate wins a tie, and best stays 0 if
        // all the products are zero.
        S largest = S(0);
        for (int32_t axis = 0; axis < 3; ++axis) {
            for (int32_t k = 0; k < 3; ++k) {
                const S m = std::fabs(c[k][axis]);
                if (m > largest) {
                    largest = m;
                    best = k;
                }
            }
        }

        S length = c[best].Length();
        // A zero product, as a repeated eigenvalue can give, is passed on as a zero vector;
        // callers must be ready for that.
        if (length == S(0))
            length = S(1);
        vectors[e] = c[best] / length;
    }
    return 3;
}

template <typename M, typename S, typename V3, typename V4, typename Q>
bool Mat3Ops<M, S, V3, V4, Q>::Read(Stream& stream)
{
    // Starting from the first element, this treats the three rows as nine consecutive scalars, so
    // the vector type must have no padding or extra members.
    return ReadComponents(stream, &Self().rows[0].x, 9);
}

template <typename M, typename S, typename V3, typename V4, typename Q>
bool Mat3Ops<M, S, V3, V4, Q>::Write(Stream& stream) const
{
    return WriteComponents(stream, &Self().rows[0].x, 9);
}

// Most of the bodies exist only in this source file, so a further matrix type needs its own
// instantiation here to link.
template struct Mat3Ops<Mat3, float, Vec3, Vec4, Quat>;
template struct Mat3Ops<DMat3, double, DVec3, DVec4, DQuat>;

}  // namespace Geom
