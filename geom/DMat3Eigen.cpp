// Closed-form eigen-decomposition of a symmetric DMat3 (trigonometric
// solution of the characteristic cubic, no iteration).
#include <cmath>

#include "geom/DMat3.h"

namespace Geom {

namespace {

// Off-diagonal mass below this counts as a diagonal matrix.
constexpr double kDiagonalLimit = 1e-307;
// 2π/3 to double precision. The single-precision value the float twin uses
// (2.094395160675049 widened) would cap the second and third eigenvalues at
// about 1e-8 relative accuracy, and plane fits through exact points with them.
constexpr double kDThirdTurn = 2.0943951023931957;

void SwapIfGreater(double& first, double& second)
{
    if (second > first) {
        double kept = first;
        first = second;
        second = kept;
    }
}

}  // namespace

DVec3 DMat3::SymmetricEigenvalues() const
{
    const DVec3& r0 = rows[0];
    const DVec3& r1 = rows[1];
    const DVec3& r2 = rows[2];
    double p1 = r0.y * r0.y + r0.z * r0.z + r1.z * r1.z;
    if (std::fabs(p1) <= kDiagonalLimit) {
        double a = r0.x, b = r1.y, c = r2.z;
        SwapIfGreater(a, b);
        SwapIfGreater(a, c);
        SwapIfGreater(b, c);
        return {a, b, c};
    }
    double q = (r0.x + r1.y + r2.z) / 3.0;
    double d0 = r0.x - q, d1 = r1.y - q, d2 = r2.z - q;
    double p = std::sqrt((d0 * d0 + d1 * d1 + d2 * d2 + 2.0 * p1) / 6.0);
    DMat3 b = Sub(Identity.Scaled(q)).Divided(p);
    double r = b.Determinant() / 2.0;
    r = r < -1.0 ? -1.0 : (r > 1.0 ? 1.0 : r);
    double phi = std::acos(r) / 3.0;
    double largest = q + 2.0 * p * std::cos(phi);
    double smallest = q + 2.0 * p * std::cos(phi + kDThirdTurn);
    return {largest, 3.0 * q - largest - smallest, smallest};
}

int32_t DMat3::SymmetricEigenvectors(const DVec3& values, DVec3* vectors) const
{
    for (int32_t k = 0; k < 3; ++k) {
        DMat3 a = Sub(Identity.Scaled(values[k]));
        DVec3 products[3] = {Cross(a.rows[1], a.rows[2]), Cross(a.rows[2], a.rows[0]), Cross(a.rows[0], a.rows[1])};
        // The product with the largest element is the best conditioned; ties keep the earlier.
        int32_t chosen = 0;
        double best = std::fabs(products[0].x);
        for (int32_t axis = 0; axis < 3; ++axis) {
            for (int32_t i = 0; i < 3; ++i) {
                double magnitude = std::fabs(products[i][axis]);
                if (magnitude > best) {
                    best = magnitude;
                    chosen = i;
                }
            }
        }
        double length = products[chosen].Length();
        vectors[k] = products[chosen] / (length != 0.0 ? length : 1.0);
    }
    return 3;
}

}  // namespace Geom
