/*
 * Builds 3D planes from points, moves them through matrices, and normalises, hashes and streams
 * them. Most constructions end in a normal and one point on the plane, from which d follows as
 * -n·point. The 4x4 transforms find such a point, move it and the normal separately, then rebuild
 * d.
 */
#include "geom/Plane.h"

#include "geom/Components.h"
#include "geom/Mat4.h"
#include "geom/PointSum.h"

namespace Geom {

namespace {

// The point of the plane nearest the origin (n need not be unit length).
Vec3 NearestPoint(const Plane3& p)
{
    // Putting p = n·t into n·p + d = 0 gives t = -d / |n|²: for n = (0, 0, 2), d = -6 the point is
    // (0, 0, 3). n must not be zero.
    return p.n * -p.d / p.n.LengthSq();
}

Plane3 FromNormalAndPoint(const Vec3& n, const Vec3& point)
{
    return {n, -Dot(n, point)};
}

}  // namespace

Plane3 Plane3::FromPointNormal(const Vec3& point, const Vec3& normal)
{
    return FromNormalAndPoint(normal, point);
}

Plane3 Plane3::FromPoints(const Vec3& a, const Vec3& b, const Vec3& c)
{
    // With a at the origin, b on +x and c on +y this yields (0, 0, -1); swapping b and c turns the
    // plane round.
    const Vec3 n = Cross(c - a, b - a).Normalized();
    return FromNormalAndPoint(n, a);
}

bool Plane3::FitPoints(const Vec3* points, int32_t count)
{
    if (count < 3)
        return false;
    const Mat3 covariance = Mat3::Covariance(points, count);
    const Vec3 values = covariance.SymmetricEigenvalues();
    Vec3 vectors[3];
    covariance.SymmetricEigenvectors(values, vectors);
    n = vectors[2];
    const Vec3 mean = SumPoints(points, count) / static_cast<float>(count);
    d = -Dot(mean, n);
    return true;
}

void Plane3::Transform(const Mat4& m)
{
    *this = Transformed(m);
}

Plane3 Plane3::Transformed(const Mat4& m) const
{
    const Vec3 p = NearestPoint(*this);
    const Vec3 tn = Vec4::FromVec3(n, 0.0f).MulMat4(m).Xyz();
    const Vec3 tp = Vec4::FromVec3(p, 1.0f).MulMat4(m).Xyz();
    return FromNormalAndPoint(tn, tp);
}

Plane3 Plane3::TransformedTranspose(const Mat4& m) const
{
    const Vec3 p = NearestPoint(*this);
    const Vec3 tn = m.MulColumn(Vec4::FromVec3(n, 0.0f)).Xyz();
    const Vec3 tp = m.MulColumn(Vec4::FromVec3(p, 1.0f)).Xyz();
    return FromNormalAndPoint(tn, tp);
}

Plane3 Plane3::MulMat3(const Mat3& m) const
{
    return {n * m, d};
}

Plane3 Plane3::Rotated(const Mat3& m) const
{
    return {m.MulColumn(n), d};
}

Plane3 Plane3::AddNormalized(const Plane3& p) const
{
    Plane3 sum(n + p.n, d + p.d);
    const float length = sum.n.Length();
    // Opposite normals cancel to length 0, and the sum is then returned unscaled.
    if (length != 0.0f) {
        sum.n /= length;
        sum.d /= length;
    }
    return sum;
}

float Plane3::Normalize()
{
    const float length = n.Length();
    if (length != 0.0f) {
        n /= length;
        d /= length;
    }
    return length;
}

uint32_t Plane3::Hash() const
{
    // Reads n.x, n.y, n.z and d as one run of four floats, so d must stay directly after n.
    return HashFloats(&n.x, 4);
}

bool Plane3::Read(Stream& stream)
{
    return ReadFloats(stream, &n.x, 4);
}

bool Plane3::Write(Stream& stream) const
{
    return WriteFloats(stream, &n.x, 4);
}

}  // namespace Geom
