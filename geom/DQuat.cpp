// DQuat: axis-angle and matrix conversions, length and interpolation.
#include <cmath>

#include "geom/Angle.h"
#include "geom/DComponents.h"
#include "geom/DQuat.h"

namespace Geom {

namespace {

// Below this length a quaternion is left alone rather than blown up.
constexpr double kTinyLength = 1e-307;

}  // namespace

// Builds (axis * sin(half), cos(half)) from half the angle. The axis need not be unit length: 90
// degrees about (0, 0, 2) gives about (0, 0, 0.707, 0.707). A zero axis skips the division,
// leaving x, y and z at 0.
DQuat DQuat::FromAxisAngle(double degrees, const DVec3& axis)
{
    double length = axis.Length();
    DVec3 unit = length != 0.0 ? axis / length : axis;
    double half = degrees * 0.5 * DDegToRad;
    double s = std::sin(half);
    return {unit.x * s, unit.y * s, unit.z * s, std::cos(half)};
}

void DQuat::ToAxisAngle(double& degrees, DVec3& axis) const
{
    // Rounding can leave w slightly outside [-1, 1], where acos gives NaN.
    double c = w < -1.0 ? -1.0 : (w > 1.0 ? 1.0 : w);
    degrees = std::acos(c) * DRadToDeg * 2.0;
    DVec3 v(x, y, z);
    double length = v.Length();
    // The identity has no axis: it comes back as 0 degrees about a zero vector.
    axis = length != 0.0 ? v / length : v;
}

// Expects a unit quaternion. The rows are the images of the axes for row vectors: with z = w =
// 0.707, row 0 is about (0, 1, 0), so x turns to y.
DMat3 DQuat::ToMat3() const
{
    return {{1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + z * w), 2.0 * (x * z - y * w)},
            {2.0 * (x * y - z * w), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + x * w)},
            {2.0 * (x * z + y * w), 2.0 * (y * z - x * w), 1.0 - 2.0 * (x * x + y * y)}};
}

DQuat DQuat::FromMat3(const DMat3& m)
{
    const DVec3& r0 = m.rows[0];
    const DVec3& r1 = m.rows[1];
    const DVec3& r2 = m.rows[2];
    DQuat q;
    double trace = r0.x + r1.y + r2.z;
    // For a rotation matrix trace + 1 is 4w². When the trace is not positive, the largest diagonal
    // element picks x, y or z instead, which keeps the divisor s at 1 or more. A half turn about
    // x, diagonal (1, -1, -1), gives s = 2 and x = 1.
    if (trace > 0.0) {
        double s = std::sqrt(trace + 1.0);
        q.w = s / 2.0;
        s = 0.5 / s;
        q.x = (r1.z - r2.y) * s;
        q.y = (r2.x - r0.z) * s;
        q.z = (r0.y - r1.x) * s;
    } else if (r0.x > r1.y && r0.x > r2.z) {
        double s = std::sqrt(r0.x - r1.y - r2.z + 1.0);
        q.x = s / 2.0;
        s = 0.5 / s;
        q.y = (r1.x + r0.y) * s;
        q.z = (r2.x + r0.z) * s;
        q.w = (r1.z - r2.y) * s;
    } else if (r1.y > r2.z) {
        double s = std::sqrt(r1.y - r0.x - r2.z + 1.0);
        q.y = s / 2.0;
        s = 0.5 / s;
        q.x = (r0.y + r1.x) * s;
        q.z = (r2.y + r1.z) * s;
        q.w = (r2.x - r0.z) * s;
    } else {
        double s = std::sqrt(r2.z - r0.x - r1.y + 1.0);
        q.z = s / 2.0;
        s = 0.5 / s;
        q.x = (r2.x + r0.z) * s;
        q.y = (r2.y + r1.z) * s;
        q.w = (r0.y - r1.x) * s;
    }
    return q;
}

double DQuat::Length() const { return std::sqrt(LengthSq()); }
double DQuat::LengthSq() const { return Dot(*this, *this); }

void DQuat::Normalize()
{
    double length = Length();
    // A zero length would otherwise give an infinite inverse.
    if (std::fabs(length) <= kTinyLength)
        return;
    double inverse = 1.0 / length;
    x *= inverse;
    y *= inverse;
    z *= inverse;
    w *= inverse;
}

void DQuat::Nlerp(const DQuat& to, double t)
{
    // q and -q are the same rotation, so flipping the start takes the shorter way round. t is not
    // clamped.
    if (Dot(*this, to) < 0.0)
        *this = -*this;
    x = (to.x - x) * t + x;
    y = (to.y - y) * t + y;
    z = (to.z - z) * t + z;
    w = (to.w - w) * t + w;
    Normalize();
}

bool DQuat::Read(Stream& stream) { return ReadDoubles(stream, &x, 4); }
bool DQuat::Write(Stream& stream) const { return WriteDoubles(stream, &x, 4); }

}  // namespace Geom
