/*
 * Maintains 3D boxes in place and answers containment, sphere and corner queries on them.
 * Emptiness is read from the x axis alone, so growing, clipping and moving test it before touching
 * any bound. Transforming works on centre and half size instead of on the eight corners.
 */
#include "geom/Box3.h"

#include <cmath>

#include "geom/Components.h"
#include "geom/Mat4.h"

namespace Geom {

void Box3::Clear()
{
    *this = Box3();
}

Vec3 Box3::Corner(int32_t k) const
{
    return {(k & 1) ? minv.x : maxv.x, (k & 2) ? minv.y : maxv.y, (k & 4) ? minv.z : maxv.z};
}

void Box3::AddPoint(const Vec3& p)
{
    if (IsEmpty()) {
        // The first point replaces both bounds; merging 5 into the canonical empty box would keep
        // 0 as the minimum.
        minv = p;
        maxv = p;
        return;
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (p[i] < minv[i])
            minv[i] = p[i];
        else if (p[i] > maxv[i])
            maxv[i] = p[i];
    }
}

void Box3::AddBox(const Box3& b)
{
    if (IsEmpty()) {
        *this = b;
        return;
    }
    if (b.IsEmpty())
        return;
    AddPoint(b.minv);
    AddPoint(b.maxv);
}

void Box3::Intersect(const Box3& b)
{
    if (IsEmpty() || b.IsEmpty()) {
        Clear();
        return;
    }
    for (int32_t i = 0; i < 3; ++i) {
        if (b.maxv[i] < maxv[i])
            maxv[i] = b.maxv[i];
        if (b.minv[i] > minv[i])
            minv[i] = b.minv[i];
        // Strict, so x ranges 0 to 2 and 2 to 5 leave a flat box at 2.
        if (minv[i] > maxv[i]) {
            Clear();
            return;
        }
    }
}

bool Box3::ContainsPoint(const Vec3& p, float margin) const
{
    if (IsEmpty())
        return false;
    for (int32_t i = 0; i < 3; ++i) {
        // Negated so that a NaN coordinate, which fails both comparisons, counts as outside.
        if (!(p[i] >= minv[i] - margin && p[i] <= maxv[i] + margin))
            return false;
    }
    return true;
}

bool Box3::IntersectsSphere(const Vec4& sphere) const
{
    // Squared distance from the centre to the nearest point of the box; an axis where the centre
    // lies within the bounds adds nothing. For a unit cube at the origin, centre (2, 2, 0.5) gives
    // 2, which radius 1.5 reaches with 2.25.
    float distanceSq = 0.0f;
    for (int32_t i = 0; i < 3; ++i) {
        const float c = sphere[i];
        if (c < minv[i])
            distanceSq += (c - minv[i]) * (c - minv[i]);
        else if (c > maxv[i])
            distanceSq += (c - maxv[i]) * (c - maxv[i]);
    }
    return distanceSq <= sphere.w * sphere.w;
}

void Box3::GetExtremeCorners(const Vec3& dir, Vec3& minCorner, Vec3& maxCorner) const
{
    for (int32_t i = 0; i < 3; ++i) {
        // Negative zero picks the swapped bounds, which is harmless because that axis adds nothing
        // to the dot product.
        const bool negative = std::signbit(dir[i]);
        minCorner[i] = negative ? maxv[i] : minv[i];
        maxCorner[i] = negative ? minv[i] : maxv[i];
    }
}

int32_t Box3::GetCorners(Vec3* corners) const
{
    if (IsEmpty())
        return 0;
    for (int32_t k = 0; k < 8; ++k)
        corners[k] = Corner(k);
    return 8;
}

float Box3::Volume() const
{
    if (IsEmpty())
        return 0.0f;
    const Vec3 size = Size();
    return size.x * size.y * size.z;
}

bool Box3::Translate(const Vec3& offset)
{
    if (IsEmpty())
        return false;
    minv += offset;
    maxv += offset;
    return true;
}

bool Box3::TranslateUniform(float offset)
{
    return Translate({offset, offset, offset});
}

bool Box3::Expand(float r)
{
    Inflate(r);
    return true;
}

void Box3::Transform(const Mat4& m)
{
    const Vec3 center = Vec4::FromVec3((minv + maxv) * 0.5f, 1.0f).MulMat4(m).Xyz();
    const Mat3 r = m.ToMat3();
    const Mat3 absolute(Abs(r.rows[0]), Abs(r.rows[1]), Abs(r.rows[2]));
    // Absolute matrix entries stop opposite signs from cancelling: a 45 degree turn about z takes
    // half size (1, 1, 0) to about (1.41, 1.41, 0).
    const Vec3 half = ((maxv - minv) * 0.5f) * absolute;
    minv = center - half;
    maxv = center + half;
}

bool Box3::Read(Stream& stream)
{
    // One run of six floats from minv.x on fills both corners, which relies on maxv following minv
    // without padding.
    return ReadFloats(stream, &minv.x, 6);
}

bool Box3::Write(Stream& stream) const
{
    return WriteFloats(stream, &minv.x, 6);
}

}  // namespace Geom
