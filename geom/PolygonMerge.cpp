/*
 * Joins two polygons on one plane into a single outline when they share exactly one edge and the
 * corners at both ends of it stay convex within a small tolerance. TryMerge finds the edge, tests
 * the two corners, then builds the result in a local and copies it to out last, so out is
 * untouched when it returns false.
 */
#include <cstring>

#include "geom/Polygon3.h"
#include "geom/PolygonSide.h"

namespace Geom {

namespace {

bool SameBits(const Plane3& a, const Plane3& b)
{
    return std::memcmp(&a, &b, sizeof(Plane3)) == 0;
}

}  // namespace

bool Polygon3::TryMerge(Polygon3& out, const Polygon3& other) const
{
    const Array<Vec3>& a = points;
    const Array<Vec3>& b = other.points;
    if (!SameBits(plane, other.plane) || a.count <= 2 || b.count < 3)
        return false;
    const auto wrapA = [&](int32_t i) { return ((i % a.count) + a.count) % a.count; };
    const auto wrapB = [&](int32_t i) { return ((i % b.count) + b.count) % b.count; };

    int32_t j = -1, m = -1;
    for (int32_t i = 0; i < a.count; ++i) {
        for (int32_t k = 0; k < b.count; ++k) {
            // With both outlines wound the same way, the shared edge runs from a[i] to a[i + 1]
            // but from b[k + 1] to b[k].
            if (a[i] != b[wrapB(k + 1)] || a[wrapA(i + 1)] != b[k])
                continue;
            if (j >= 0)
                return false;  // a second shared edge
            j = i;
            m = k;
        }
    }
    if (j < 0)
        return false;
    const int32_t v = wrapA(j + 1);

    // Both junctions must stay convex.
    constexpr float kTolerance = 1.0f / 1152.0f;
    const Vec3& n = plane.n;
    const Plane3 before = Plane3::FromPoints(a[wrapA(j - 1)], a[j], a[j] + n);
    if (PlaneDistance(b[wrapB(m + 2)], before) > kTolerance)
        return false;
    const Plane3 after = Plane3::FromPoints(a[v] + n, a[v], a[wrapA(v + 1)]);
    if (PlaneDistance(b[wrapB(m - 1)], after) > kTolerance)
        return false;

    Polygon3 merged;
    merged.plane = plane;
    merged.user0 = user0;
    merged.user1 = user1;
    merged.user2 = user2;
    merged.points.Append(a.items, j + 1);
    // b[m + 1] and b[m] equal a[j] and a[v], so they are left out: two quads give 4 + 4 - 2 = 6
    // points.
    for (int32_t k = wrapB(m + 2); k != m; k = wrapB(k + 1))
        merged.points.Add(b[k]);
    if (v != 0)
        merged.points.Append(a.items + v, a.count - v);
    if (merged.points.count < 3)
        merged.Clear();
    out.points.Assign(merged.points);
    out.plane = merged.plane;
    out.user0 = merged.user0;
    out.user1 = merged.user1;
    out.user2 = merged.user2;
    return true;
}

}  // namespace Geom
