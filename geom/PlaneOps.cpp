// The plane operations of Plane3, DPlane3, Plane2 and DPlane2 (geom/PlaneOps.h).
#include "geom/PlaneOps.h"

#include <cmath>

#include "geom/Components.h"
#include "geom/DMat2.h"
#include "geom/DMat4.h"
#include "geom/DPlane2.h"
#include "geom/DPlane3.h"
#include "geom/Mat2.h"
#include "geom/Mat4.h"
#include "geom/Plane.h"
#include "geom/Plane2.h"
#include "geom/PointSum.h"

namespace Geom {

namespace {

// The point of the plane nearest the origin (n need not be unit length).
template <typename V, typename S>
V NearestPoint(const V& n, S d)
{
    // Lies on the plane, since n·p = -d. The divisor is |n|², so n must not be zero.
    return n * -d / n.LengthSq();
}

}  // namespace

// Shorthand for the heading that each out-of-class member definition has to repeat.
#define PLANE3_OPS template <typename P, typename S, typename V3, typename V4, typename M3, typename M4>
#define PLANE3 Plane3Ops<P, S, V3, V4, M3, M4>

// The normal keeps its given length and d scales with it: point (0, 0, 3) with normal (0, 0, 2)
// gives d = -6.
PLANE3_OPS
P PLANE3::FromPointNormal(const V3& point, const V3& normal)
{
    return P(normal, -Dot(normal, point));
}

PLANE3_OPS
P PLANE3::FromPoints(const V3& a, const V3& b, const V3& c)
{
    V3 n = Cross(c - a, b - a);
    const S length = std::sqrt(n.LengthSq());
    // Collinear or repeated points can give a zero cross product; n then stays zero, and d with
    // it, instead of becoming NaN.
    if (length != S(0))
        n = V3(n.x / length, n.y / length, n.z / length);
    return P(n, -Dot(n, a));
}

// The normal is the eigenvector of the covariance's smallest eigenvalue.
PLANE3_OPS
bool PLANE3::FitPoints(const V3* points, int32_t count)
{
    if (count < 3)
        return false;
    const M3 covariance = M3::Covariance(points, count);
    const V3 values = covariance.SymmetricEigenvalues();
    V3 vectors[3];
    covariance.SymmetricEigenvectors(values, vectors);
    P& plane = Self();
    plane.n = vectors[2];
    // The fitted plane passes through the mean of the points, so d comes from there and not from
    // any single point.
    const V3 mean = SumPoints(points, count) / S(count);
    plane.d = -Dot(mean, plane.n);
    return true;
}

PLANE3_OPS
void PLANE3::Transform(const M4& m)
{
    // Transformed reads this normal through a reference, so its result is completed as a value
    // before it overwrites the plane.
    Self() = Transformed(m);
}

PLANE3_OPS
P PLANE3::Transformed(const M4& m) const
{
    const V3& n = Self().n;
    // Under a uniform scale of 2, n = (0, 0, 1), d = -3 has p = (0, 0, 3), giving tn = (0, 0, 2),
    // tp = (0, 0, 6) and d = -12: the plane z = 6, with a normal no longer of unit length.
    const V3 p = NearestPoint(n, Self().d);
    const V3 tn = V4(n.x, n.y, n.z, S(0)).MulMat4(m).Xyz();
    const V3 tp = V4(p.x, p.y, p.z, S(1)).MulMat4(m).Xyz();
    return P(tn, -Dot(tn, tp));
}

// As Transformed, but through the transpose of m, for matrices that hold the translation in column
// 3.
PLANE3_OPS
P PLANE3::TransformedTranspose(const M4& m) const
{
    const V3& n = Self().n;
    const V3 p = NearestPoint(n, Self().d);
    const V3 tn = m.MulColumn(V4(n.x, n.y, n.z, S(0))).Xyz();
    const V3 tp = m.MulColumn(V4(p.x, p.y, p.z, S(1))).Xyz();
    return P(tn, -Dot(tn, tp));
}

PLANE3_OPS
P PLANE3::MulMat3(const M3& m) const
{
    // MulMat3 changes its vector in place, so it gets a copy of the normal. Keeping d suits a
    // rotation, which leaves the distance from the origin alone.
    return P(V3(Self().n).MulMat3(m), Self().d);
}

PLANE3_OPS
P PLANE3::Rotated(const M3& m) const
{
    return P(m.MulColumn(Self().n), Self().d);
}

PLANE3_OPS
P PLANE3::AddNormalized(const P& other) const
{
    P sum(Self().n + other.n, Self().d + other.d);
    sum.Normalize();
    return sum;
}

PLANE3_OPS
S PLANE3::Normalize()
{
    P& plane = Self();
    const S length = plane.n.Length();
    // Dividing d as well keeps the same plane: n = (0, 0, 2), d = -6 becomes (0, 0, 1), -3 and 2
    // is returned. A return of 0 means nothing was changed.
    if (length != S(0)) {
        plane.n = V3(plane.n.x / length, plane.n.y / length, plane.n.z / length);
        plane.d /= length;
    }
    return length;
}

PLANE3_OPS
uint32_t PLANE3::Hash() const
{
    return HashComponents(&Self().n.x, 4);
}

PLANE3_OPS
bool PLANE3::Read(Stream& stream)
{
    // Four scalars from n.x on: the normal, then d, which relies on d directly following n.
    return ReadComponents(stream, &Self().n.x, 4);
}

PLANE3_OPS
bool PLANE3::Write(Stream& stream) const
{
    return WriteComponents(stream, &Self().n.x, 4);
}

#undef PLANE3
#undef PLANE3_OPS

#define PLANE2_OPS template <typename P, typename S, typename V2, typename V3, typename M2, typename M3>
#define PLANE2 Plane2Ops<P, S, V2, V3, M2, M3>

PLANE2_OPS
void PLANE2::Transform(const M3& m)
{
    Self() = Transformed(m);
}

PLANE2_OPS
P PLANE2::Transformed(const M3& m) const
{
    const V2& n = Self().n;
    const V2 p = NearestPoint(n, Self().d);
    // The third component decides whether row 2 of m, the translation, is added. That of the
    // result is dropped without a division, so m should be affine.
    const V3 tn = V3(n.x, n.y, S(0)).MulMat3(m);
    const V3 tp = V3(p.x, p.y, S(1)).MulMat3(m);
    const V2 normal(tn.x, tn.y);
    return P(normal, -Dot(normal, V2(tp.x, tp.y)));
}

PLANE2_OPS
P PLANE2::TransformedTranspose(const M3& m) const
{
    const V2& n = Self().n;
    const V2 p = NearestPoint(n, Self().d);
    const V3 tn = m.MulColumn(V3(n.x, n.y, S(0)));
    const V3 tp = m.MulColumn(V3(p.x, p.y, S(1)));
    const V2 normal(tn.x, tn.y);
    return P(normal, -Dot(normal, V2(tp.x, tp.y)));
}

PLANE2_OPS
P PLANE2::MulMat2(const M2& m) const
{
    return P(V2(Self().n).MulMat2(m), Self().d);
}

PLANE2_OPS
P PLANE2::Rotated(const M2& m) const
{
    // Multiplying by a column applies the transpose of what MulMat2 applies, so for a rotation
    // matrix the two undo each other.
    return P(m.MulColumn(Self().n), Self().d);
}

PLANE2_OPS
uint32_t PLANE2::Hash() const
{
    return HashComponents(&Self().n.x, 3);
}

PLANE2_OPS
bool PLANE2::Read(Stream& stream)
{
    return ReadComponents(stream, &Self().n.x, 3);
}

PLANE2_OPS
bool PLANE2::Write(Stream& stream) const
{
    return WriteComponents(stream, &Self().n.x, 3);
}

#undef PLANE2
#undef PLANE2_OPS

// The template bodies stand in this source file, so these lines generate them for other files to
// link to. They follow the definitions because an explicit instantiation covers only members
// already defined; a further plane type needs its own line.
template struct Plane3Ops<Plane3, float, Vec3, Vec4, Mat3, Mat4>;
template struct Plane3Ops<DPlane3, double, DVec3, DVec4, DMat3, DMat4>;
template struct Plane2Ops<Plane2, float, Vec2, Vec3, Mat2, Mat3>;
template struct Plane2Ops<DPlane2, double, DVec2, DVec3, DMat2, DMat3>;

}  // namespace Geom
