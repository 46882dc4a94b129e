// The double-precision planes: fitting, transforms, hashing and stream form.
#include "geom/Components.h"
#include "geom/DMat2.h"
#include "geom/DMat4.h"
#include "geom/DPlane2.h"
#include "geom/DPlane3.h"

namespace Geom {

bool DPlane3::FitPoints(const DVec3* points, int32_t count)
{
    // Fewer than three points do not determine a plane, so the current one is kept.
    if (count < 3)
        return false;
    DMat3 covariance = DMat3::Covariance(points, count);
    // The values come back largest first, so index 2 belongs to the least spread.
    DVec3 values = covariance.SymmetricEigenvalues();
    DVec3 vectors[3];
    covariance.SymmetricEigenvectors(values, vectors);
    // The direction of least spread is the normal.
    n = vectors[2];
    DVec3 mean(0.0, 0.0, 0.0);
    for (int32_t i = 0; i < count; ++i)
        mean += points[i];
    mean = mean / double(count);
    // Puts the mean on the plane: for points in z = 5 with normal (0, 0, 1), d is -5.
    d = -Dot(mean, n);
    return true;
}

void DPlane3::Transform(const DMat4& m) { *this = Transformed(m); }

// The nearest point is -d n / (n · n), which also holds for normals that are not unit length: n =
// (0, 0, 2) and d = -4 give (0, 0, 2), where 2 · 2 - 4 = 0. A zero normal has no such point and
// yields NaNs.
DPlane3 DPlane3::Transformed(const DMat4& m) const
{
    // Carry the normal as a direction and the plane's point nearest the origin as a point.
    DVec3 p = n * -d / n.LengthSq();
    // With w = 0 the translation row adds nothing to the normal; the point takes w = 1 to pick it
    // up.
    DVec3 normal = DVec4::FromDVec3(n, 0.0).MulMat4(m).Xyz();
    DVec3 point = DVec4::FromDVec3(p, 1.0).MulMat4(m).Xyz();
    // The normal is not renormalised; d is computed from it as it stands, so the two share one
    // scale.
    return {normal, -Dot(normal, point)};
}

DPlane3 DPlane3::TransformedTranspose(const DMat4& m) const
{
    // Same method with m applied to columns, so the translation is read from the w of its rows.
    DVec3 p = n * -d / n.LengthSq();
    DVec3 normal = m.MulColumn(DVec4::FromDVec3(n, 0.0)).Xyz();
    DVec3 point = m.MulColumn(DVec4::FromDVec3(p, 1.0)).Xyz();
    return {normal, -Dot(normal, point)};
}

// d can stay because turning about the origin keeps the plane's distance from it; this holds for a
// pure rotation, not for a scale.
DPlane3 DPlane3::MulMat3(const DMat3& m) const { return {DVec3(n).MulMat3(m), d}; }

// Multiplying from the other side uses the transpose, so for a rotation this undoes MulMat3.
DPlane3 DPlane3::Rotated(const DMat3& m) const { return {m.MulColumn(n), d}; }

DPlane3 DPlane3::AddNormalized(const DPlane3& p) const
{
    DPlane3 sum(n + p.n, d + p.d);
    double length = sum.n.Length();
    // Opposite normals cancel, leaving no direction to normalise, so the raw sum is returned.
    if (length == 0.0)
        return sum;
    // d is divided by the same length, which keeps the plane in place: normal (3, 4, 0) with d =
    // 10 becomes (0.6, 0.8, 0) with d = 2.
    return {sum.n / length, sum.d / length};
}

uint32_t DPlane3::Hash() const
{
    double components[4] = {n.x, n.y, n.z, d};
    return HashDoubles(components, 4);
}

// The normal precedes d in the stream; if d fails, the normal has already been replaced.
bool DPlane3::Read(Stream& stream) { return n.Read(stream) && ReadDoubles(stream, &d, 1); }
bool DPlane3::Write(Stream& stream) const { return n.Write(stream) && WriteDoubles(stream, &d, 1); }

void DPlane2::Transform(const DMat3& m) { *this = Transformed(m); }

DPlane2 DPlane2::Transformed(const DMat3& m) const
{
    DVec2 p = n * -d / n.LengthSq();
    // The third component plays the part of w: 0 shuts out the translation in row 2 of m, and 1
    // below lets it in. DropAxis then returns to two dimensions.
    DVec2 normal = DVec3::FromDVec2(n, 0.0).MulMat3(m).DropAxis(2);
    DVec2 point = DVec3::FromDVec2(p, 1.0).MulMat3(m).DropAxis(2);
    return {normal, -Dot(normal, point)};
}

DPlane2 DPlane2::TransformedTranspose(const DMat3& m) const
{
    DVec2 p = n * -d / n.LengthSq();
    DVec2 normal = m.MulColumn(DVec3::FromDVec2(n, 0.0)).DropAxis(2);
    DVec2 point = m.MulColumn(DVec3::FromDVec2(p, 1.0)).DropAxis(2);
    return {normal, -Dot(normal, point)};
}

// As in three dimensions, d survives only because m is taken to be a pure rotation.
DPlane2 DPlane2::MulMat2(const DMat2& m) const { return {DVec2(n).MulMat2(m), d}; }

DPlane2 DPlane2::Rotated(const DMat2& m) const { return {m.MulColumn(n), d}; }

uint32_t DPlane2::Hash() const
{
    double components[3] = {n.x, n.y, d};
    return HashDoubles(components, 3);
}

bool DPlane2::Read(Stream& stream) { return n.Read(stream) && ReadDoubles(stream, &d, 1); }
bool DPlane2::Write(Stream& stream) const { return n.Write(stream) && WriteDoubles(stream, &d, 1); }

}  // namespace Geom
