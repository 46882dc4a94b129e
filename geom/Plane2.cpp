/*
 * Moves, hashes and streams 2D lines. The 3x3 transforms extend the line's point nearest the
 * origin with 1 and its normal with 0, so that only the point is translated, then rebuild d from
 * the results.
 */
#include "geom/Plane2.h"

#include "geom/Components.h"
#include "geom/Mat2.h"
#include "geom/Mat3.h"

namespace Geom {

namespace {

Vec2 NearestPoint(const Plane2& p)
{
    return p.n * -p.d / p.n.LengthSq();
}

Plane2 FromNormalAndPoint(const Vec2& n, const Vec2& point)
{
    return {n, -Dot(n, point)};
}

}  // namespace

void Plane2::Transform(const Mat3& m)
{
    *this = Transformed(m);
}

Plane2 Plane2::Transformed(const Mat3& m) const
{
    // For n = (0, 1), d = -3 the point is (0, 3); a translation by (0, 5) takes it to (0, 8) and d
    // becomes -8.
    const Vec2 p = NearestPoint(*this);
    const Vec2 tn = (Vec3(n.x, n.y, 0.0f) * m).Xy();
    const Vec2 tp = (Vec3(p.x, p.y, 1.0f) * m).Xy();
    return FromNormalAndPoint(tn, tp);
}

Plane2 Plane2::TransformedTranspose(const Mat3& m) const
{
    const Vec2 p = NearestPoint(*this);
    const Vec2 tn = m.MulColumn({n.x, n.y, 0.0f}).Xy();
    const Vec2 tp = m.MulColumn({p.x, p.y, 1.0f}).Xy();
    return FromNormalAndPoint(tn, tp);
}

Plane2 Plane2::MulMat2(const Mat2& m) const
{
    return {n * m, d};
}

Plane2 Plane2::Rotated(const Mat2& m) const
{
    // d can stay, as turning about the origin does not change the line's distance from it.
    return {m.MulColumn(n), d};
}

uint32_t Plane2::Hash() const
{
    return HashFloats(&n.x, 3);
}

bool Plane2::Read(Stream& stream)
{
    return ReadFloats(stream, &n.x, 3);
}

bool Plane2::Write(Stream& stream) const
{
    return WriteFloats(stream, &n.x, 3);
}

}  // namespace Geom
