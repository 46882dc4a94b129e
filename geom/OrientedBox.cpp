/*
 * Answers geometric queries on a box with its own axes, mostly from its eight corners. Corner
 * builds one, the two support searches scan all eight for the extremes along a direction, and
 * plane classification compares those extremes. The enclosing box, the volume and the edits work
 * on the centre, half extents and axes directly.
 */
#include "geom/OrientedBox.h"

#include <cmath>

#include "geom/Mat4.h"

namespace Geom {

namespace {

// Start values of the support searches: beyond any real dot product.
constexpr float kSupportStart = 1e37f;

}  // namespace

// For k = 5 bits 0 and 2 are set, giving center - size.x·axis0 + size.y·axis1 - size.z·axis2.
Vec3 OrientedBox3::Corner(int32_t k) const
{
    float sx = (k & 1) ? -size.x : size.x;
    float sy = (k & 2) ? -size.y : size.y;
    float sz = (k & 4) ? -size.z : size.z;
    return center + axes.rows[0] * sx + axes.rows[1] * sy + axes.rows[2] * sz;
}

// corners needs room for 8 entries; an empty box leaves it untouched.
int32_t OrientedBox3::GetCorners(Vec3* corners) const
{
    if (IsEmpty())
        return 0;
    for (int32_t k = 0; k < 8; ++k)
        corners[k] = Corner(k);
    return 8;
}

Vec3 OrientedBox3::SupportMin(const Vec3& dir) const
{
    Vec3 best = center;
    float bestValue = kSupportStart;
    for (int32_t k = 0; k < 8; ++k) {
        Vec3 corner = Corner(k);
        float value = Dot(corner, dir);
        // Strict, so a tie keeps the lowest k; NaN compares false and leaves the centre as the
        // answer.
        if (value < bestValue) {
            bestValue = value;
            best = corner;
        }
    }
    return best;
}

Vec3 OrientedBox3::SupportMax(const Vec3& dir) const
{
    Vec3 best = center;
    float bestValue = -kSupportStart;
    for (int32_t k = 0; k < 8; ++k) {
        Vec3 corner = Corner(k);
        float value = Dot(corner, dir);
        if (value > bestValue) {
            bestValue = value;
            best = corner;
        }
    }
    return best;
}

void OrientedBox3::GetExtremeCorners(const Vec3& dir, Vec3& minCorner, Vec3& maxCorner) const
{
    minCorner = SupportMin(dir);
    maxCorner = SupportMax(dir);
}

// Distance is linear over the box, so the two support corners bound it; plane.d shifts every
// corner alike and can be added after the search.
PlaneSide OrientedBox3::ClassifyPlane(const Plane3& plane, float epsilon) const
{
    const PlaneSide nearSide = BoxSideOfDistance(Dot(plane.n, SupportMin(plane.n)) + plane.d, epsilon);
    const PlaneSide farSide = BoxSideOfDistance(Dot(plane.n, SupportMax(plane.n)) + plane.d, epsilon);
    return nearSide == farSide ? nearSide : SideOn;
}

Box3 OrientedBox3::GetBox3() const
{
    Mat3 magnitudes(Abs(axes.rows[0]), Abs(axes.rows[1]), Abs(axes.rows[2]));
    Vec3 half = size;
    // Gives size.x·|axis0| + size.y·|axis1| + size.z·|axis2|. With half extents of 1, a turn of
    // 45° about z reaches 0.707 + 0.707 = 1.414 in x and y.
    half.MulMat3(magnitudes);
    return {center - half, center + half};
}

float OrientedBox3::Volume() const
{
    if (IsEmpty())
        return 0.0f;
    return (size.y * 2.0f) * (size.x * 2.0f) * (size.z * 2.0f);
}

bool OrientedBox3::Translate(const Vec3& offset)
{
    if (IsEmpty())
        return false;
    center += offset;
    return true;
}

bool OrientedBox3::TranslateUniform(float offset)
{
    if (IsEmpty())
        return false;
    center += Vec3(offset, offset, offset);
    return true;
}

bool OrientedBox3::Inflate(float r)
{
    if (IsEmpty())
        return false;
    size += Vec3(r, r, r);
    return true;
}

bool OrientedBox3::InflateVec3(const Vec3& r)
{
    if (IsEmpty())
        return false;
    size += r;
    return true;
}

void OrientedBox3::Transform(const Mat4& m)
{
    center = Vec4::FromVec3(center, 1.0f).MulMat4(m).Xyz();
    // w = 0 keeps the translation out of the directions. Any scale in m ends up in the axis
    // lengths, which Corner then applies to size.
    for (Vec3& axis : axes.rows)
        axis = Vec4::FromVec3(axis, 0.0f).MulMat4(m).Xyz();
}

// && stops at the first failure, so the members after it keep their old values.
bool OrientedBox3::Read(Stream& stream) { return center.Read(stream) && size.Read(stream) && axes.Read(stream); }

bool OrientedBox3::Write(Stream& stream) const
{
    return center.Write(stream) && size.Write(stream) && axes.Write(stream);
}

}  // namespace Geom
