// Covariance and the closed-form symmetric eigen-decomposition, used to fit
// planes and principal axes to point sets.
#include <cmath>

#include "geom/Mat3.h"
#include "geom/PointSum.h"

namespace Geom {

namespace {

// This bounds the sum of the squared off-diagonal elements, not an element itself, so it
// corresponds to elements of about 3e-19.
constexpr float kTiny = 1e-37f;
constexpr float kThirdTurn = 2.0943952f;  // 2π/3

// The calls on (a, b), (a, c) and (b, c), in that order, sort three values in descending order: 1,
// 3, 2 becomes 3, 1, 2 and then 3, 2, 1.
void SwapIfGreater(float& first, float& second)
{
    if (second > first) {
        const float t = first;
        first = second;
        second = t;
    }
}

}  // namespace

Mat3 Mat3::Covariance(const Vec3* points, int32_t count)
{
    const Vec3 mean = SumPoints(points, count) / static_cast<float>(count);
    // Dividing by count - 1 makes this the sample covariance, so at least two points are needed: x
    // values 1 and 3 have mean 2 and variance (1 + 1) / 1 = 2.
    const float divisor = static_cast<float>(count - 1);
    Mat3 out;
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 3; ++j) {
            float sum = 0.0f;
            for (int32_t k = 0; k < count; ++k)
                sum += (points[k][i] - mean[i]) * (points[k][j] - mean[j]);
            out.rows[i][j] = sum / divisor;
        }
    }
    return out;
}

Mat3 Mat3::WeightedCovariance(const Vec4* points, int32_t count)
{
    float total = 0.0f;
    for (int32_t k = 0; k < count; ++k)
        total += points[k].w;

    // The mean must be complete before the second pass over the points, which measures deviations
    // from it.
    Vec3 mean(0.0f, 0.0f, 0.0f);
    float sumSq = 0.0f;
    for (int32_t k = 0; k < count; ++k) {
        const float f = points[k].w / total;
        mean += points[k].Xyz() * f;
        sumSq += f * f;
    }

    // For n equal weights this is 1 - 1/n, which gives the same result as Covariance. If one point
    // holds the whole weight it is 0.
    const float divisor = 1.0f - sumSq;
    Mat3 out;
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 3; ++j) {
            float sum = 0.0f;
            for (int32_t k = 0; k < count; ++k) {
                const float f = points[k].w / total;
                sum += (points[k][i] - mean[i]) * (points[k][j] - mean[j]) * f;
            }
            out.rows[i][j] = sum / divisor;
        }
    }
    return out;
}

Vec3 Mat3::SymmetricEigenvalues() const
{
    const Vec3* r = rows;
    const float p1 = (r[0].y * r[0].y + r[0].z * r[0].z) + r[1].z * r[1].z;
    // A diagonal matrix carries its eigenvalues on the diagonal. Returning here also keeps p above
    // 0 in the division below, which a multiple of the identity would otherwise break.
    if (std::fabs(p1) <= kTiny) {
        float a = r[0].x, b = r[1].y, c = r[2].z;
        SwapIfGreater(a, b);
        SwapIfGreater(a, c);
        SwapIfGreater(b, c);
        return {a, b, c};
    }

    const float q = Trace() / 3.0f;
    const float d0 = r[0].x - q, d1 = r[1].y - q, d2 = r[2].z - q;
    const float p = std::sqrt((((d0 * d0 + d1 * d1) + d2 * d2) + 2.0f * p1) / 6.0f);
    const Mat3 b = Sub(Identity.Scaled(q)).Divided(p);
    float half = b.Determinant() / 2.0f;
    // Rounding can carry half just past ±1, where acos returns NaN.
    if (half < -1.0f)
        half = -1.0f;
    else if (half > 1.0f)
        half = 1.0f;
    const float phi = static_cast<float>(std::acos(static_cast<double>(half))) / 3.0f;

    const float twoP = 2.0f * p;
    const float l1 = q + twoP * static_cast<float>(std::cos(static_cast<double>(phi)));
    const float l3 = q + twoP * static_cast<float>(std::cos(static_cast<double>(phi + kThirdTurn)));
    // The eigenvalues sum to the trace, 3q, so the middle one needs no third cosine.
    const float l2 = (3.0f * q - l1) - l3;
    return {l1, l2, l3};
}

int32_t Mat3::SymmetricEigenvectors(const Vec3& values, Vec3* vectors) const
{
    for (int32_t e = 0; e < 3; ++e) {
        // An eigenvector is perpendicular to the rows of A - λI, so the cross product of two
        // independent rows points along it.
        const Mat3 a = Sub(Identity.Scaled(values[e]));
        const Vec3 c[3] = {Cross(a.rows[1], a.rows[2]), Cross(a.rows[2], a.rows[0]), Cross(a.rows[0], a.rows[1])};

        // The cross product holding the largest element is the best conditioned
        // of the three; the scan order x of c0..c2, then y, then z decides ties.
        int32_t best = 0;
        float largest = 0.0f;
        for (int32_t axis = 0; axis < 3; ++axis) {
            for (int32_t k = 0; k < 3; ++k) {
                const float m = std::fabs(c[k][axis]);
                if (m > largest) {
                    largest = m;
                    best = k;
                }
            }
        }

        float length = c[best].Length();
        // For a repeated eigenvalue the rows can all be parallel and the cross products zero. The
        // divisor 1 then yields a zero vector instead of NaN.
        if (length == 0.0f)
            length = 1.0f;
        vectors[e] = c[best] / length;
    }
    return 3;
}

}  // namespace Geom
