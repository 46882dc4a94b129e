/*
 * Picks axes, measures distances from lines, swaps components and carries points and gradients
 * from one box to another, each function working from its arguments alone.
 */
#include "engine/editor/EdGeometry.h"

using Geom::Box3;
using Geom::Vec3;

int32_t DominantAxis(const Vec3& v)
{
    const Vec3 a = Geom::Abs(v);
    if (a.x >= a.y && a.x >= a.z)
        return 0;
    return a.y >= a.z ? 1 : 2;
}

bool PointNearLine(const Vec3& a, const Vec3& b, const Vec3& p)
{
    const Vec3 u = p - b;
    // a + u * t is the foot of the perpendicular from b, so r is the offset between a and the
    // line. With b = (0, 0, 0), p = (2, 0, 0) and a = (0, 1, 0), t is 0 and r has length 1.
    const float t = Geom::Dot(b - a, u) / Geom::Dot(u, u);
    const Vec3 r = b - (a + u * t);
    return Geom::Dot(r, r) <= POINT_NEAR_LINE_DIST_SQ;
}

float LineDistanceSq(const Vec3& a, const Vec3& b, const Vec3& c)
{
    const Vec3 u = c - b;
    const float t = Geom::Dot(b - a, u) / Geom::Dot(u, u);
    const Vec3 r = b - (a + u * t);
    return Geom::Dot(r, r);
}

Vec3 SwapAxisAbout(const Vec3& p, int32_t i, int32_t j, const Vec3& c)
{
    Vec3 out = p;
    out[i] = c[i] + (p[j] - c[j]);
    out[j] = c[j] + (p[i] - c[i]);
    return out;
}

Vec3 SwapComponents(const Vec3& v, int32_t i, int32_t j)
{
    Vec3 out = v;
    out[i] = v[j];
    out[j] = v[i];
    return out;
}

Vec3 BoxRemapPoint(const Vec3& p, const Box3& from, const Box3& to)
{
    Vec3 out = p;
    for (int32_t k = 0; k < 3; ++k) {
        const float sf = from.maxv[k] - from.minv[k];
        const float st = to.maxv[k] - to.minv[k];
        const float offset = p[k] - from.minv[k];
        // From 0..2 to 10..14, a point at 1.5 goes to 10 + 1.5 * 2 = 13.
        const float scaled = sf == st ? offset : (sf != 0.0f ? offset * (st / sf) : 0.0f);
        out[k] = to.minv[k] + scaled;
    }
    return out;
}

Vec3 BoxRemapVector(const Vec3& v, const Box3& from, const Box3& to)
{
    Vec3 out = v;
    for (int32_t k = 0; k < 3; ++k) {
        const float sf = from.maxv[k] - from.minv[k];
        const float st = to.maxv[k] - to.minv[k];
        // The inverse ratio keeps gradient times offset unchanged: from size 2 to 4, a gradient of
        // 1 becomes 0.5.
        if (sf != st)
            out[k] = st != 0.0f ? v[k] * (sf / st) : 0.0f;
    }
    return out;
}
