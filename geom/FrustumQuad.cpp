/*
 * Fits a quadrilateral around the frustum's eight corners as seen in the xy plane. It picks a main
 * direction u, closes both ends with lines square to u, then chooses a long side through the
 * extreme corner on either side. The lines are intersected for the four points and their bounds,
 * and the result is ordered by edge length. Normals point outwards, so inside is negative for the
 * four sides.
 */
#include <cmath>
#include <utility>

#include "geom/Frustum.h"

namespace Geom {

namespace {

Vec2 Xy(const Vec3& p)
{
    return Vec2(p.x, p.y);
}

Plane2 LineThrough(const Vec2& normal, const Vec2& point)
{
    return Plane2(normal, -Dot(normal, point));
}

// The point of line a nearest the origin, moved along a to line b.
Vec2 Meet(const Plane2& a, const Plane2& b)
{
    // For the lines x = 2 and y = 3, foot is (2, 0), along is (0, 1) and s is 3, giving (2, 3).
    // Parallel lines make the divisor 0.
    const Vec2 foot = a.n * (-a.d / Dot(a.n, a.n));
    const Vec2 along(-a.n.y, a.n.x);
    const float s = -(Dot(b.n, foot) + b.d) / Dot(b.n, along);
    return foot + along * s;
}

}  // namespace

FrustumQuad& Frustum::FitQuadXY(FrustumQuad& out, float tolerance) const
{
    Vec2 p[8];
    for (int32_t k = 0; k < 8; ++k)
        p[k] = Xy(corners[k]);
    const Vec2 nearCentre = (((p[0] + p[1]) + p[2]) + p[3]) / 4.0f;
    // The view axis nearly vanishes in xy when looking straight up or down; the midpoints of the
    // near face's top and bottom edges then supply the direction.
    const Vec2 candidates[3] = {(((p[4] + p[5]) + p[6]) + p[7]) / 4.0f - nearCentre,
                                (p[0] + p[1]) / 2.0f - nearCentre, (p[2] + p[3]) / 2.0f - nearCentre};
    Vec2 u = candidates[0];
    for (int32_t i = 1; i < 3; ++i)
        if (candidates[i].LengthSq() > u.LengthSq())
            u = candidates[i];
    u.Normalize();

    int32_t far = 0, back = 0, hi = 0, lo = 0;
    const Vec2 v(-u.y, u.x);
    float farW = 0.0f, backW = 0.0f, hiV = 0.0f, loV = 0.0f;
    for (int32_t k = 0; k < 8; ++k) {
        const Vec2 r = p[k] - nearCentre;
        const float w = r.x * u.x + r.y * u.y;
        const float across = r.x * v.x + r.y * v.y;
        // Corner 0 seeds all four extremes, and ties keep the earlier corner.
        if (k == 0 || w > farW)
            farW = w, far = k;
        if (k == 0 || w < backW)
            backW = w, back = k;
        if (k == 0 || across > hiV)
            hiV = across, hi = k;
        if (k == 0 || across < loV)
            loV = across, lo = k;
    }
    out.side0 = LineThrough(u, p[far]);
    out.side3 = LineThrough(-u, p[back]);

    // Each long side pivots on its extreme corner: the steepest line through
    // it and another corner that keeps all corners behind it.
    float bestLo = 1e37f, bestHi = 1e37f;
    for (int32_t k = 0; k < 8; ++k) {
        for (int32_t end = 0; end < 2; ++end) {
            const int32_t pivot = end == 0 ? lo : hi;
            const Vec2 direction = p[k] - p[pivot];
            const float length = direction.Length();
            // Skips the pivot itself and corners that project onto it.
            if (length == 0.0f)
                continue;
            Plane2 line = LineThrough(Vec2(-direction.y, direction.x) / length, p[pivot]);
            // The near centre is an average of corners, so it must lie behind any line that bounds
            // them all.
            if (line.Distance(nearCentre) > 0.0f)
                line = Plane2(-line.n, -line.d);
            bool valid = true;
            for (int32_t c = 0; c < 8 && valid; ++c)
                valid = !(line.Distance(p[c]) > tolerance);
            if (!valid)
                continue;
            // This is 0 for a line parallel to u and 1 for one square to it, so the smallest value
            // picks the side that runs closest to u.
            const float steepness = std::abs(Dot(line.n, u));
            float& best = end == 0 ? bestLo : bestHi;
            if (steepness < best) {
                best = steepness;
                (end == 0 ? out.side1 : out.side2) = line;
            }
        }
    }

    // The points go round the quadrilateral in order, each shared by two neighbouring sides.
    out.point0 = Meet(out.side0, out.side1);
    out.point1 = Meet(out.side0, out.side2);
    out.point2 = Meet(out.side3, out.side2);
    out.point3 = Meet(out.side3, out.side1);
    out.bounds2.Clear();
    out.bounds2.AddPoint(out.point0);
    out.bounds2.AddPoint(out.point1);
    out.bounds2.AddPoint(out.point2);
    out.bounds2.AddPoint(out.point3);

    // The shorter of the two edges on side0 and side3 goes on side0. The
    // corners move with their sides: point0 and point1 stay on side0.
    if ((out.point1 - out.point0).LengthSq() > (out.point3 - out.point2).LengthSq()) {
        // All four swaps belong together: the new point0 is still where side0 meets side1. The
        // bounds hold the same four points and need no update.
        std::swap(out.side0, out.side3);
        std::swap(out.side1, out.side2);
        std::swap(out.point0, out.point2);
        std::swap(out.point1, out.point3);
    }
    return out;
}

}  // namespace Geom
