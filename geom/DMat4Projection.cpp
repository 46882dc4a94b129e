// DMat4's projection builders and the field-of-view helpers.
#include <cmath>

#include "geom/Angle.h"
#include "geom/DMat4.h"
#include "geom/DPlane3.h"

namespace Geom {

namespace {

// Zero needs its own result: a plane with no x or y component favours neither side in
// ObliqueNearPlane.
double Sign(double v) { return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0); }

}  // namespace

void DMat4::SetOrtho(double left, double top, double right, double bottom, double zNear, double zFar)
{
    *this = Identity;
    // An empty extent would divide by zero below, so the matrix stays the identity and the caller
    // gets no other signal.
    if (left == right || top == bottom || zNear == zFar)
        return;
    rows[0].x = 2.0 / (right - left);
    rows[1].y = 2.0 / (top - bottom);
    rows[2].z = 2.0 / (zFar - zNear);
    rows[3].x = -(left + right) / (right - left);
    rows[3].y = -(top + bottom) / (top - bottom);
    // With zNear 1 and zFar 3 depth becomes z - 2, so 1 maps to -1 and 3 to 1.
    rows[3].z = -(zNear + zFar) / (zFar - zNear);
}

void DMat4::SetFrustum(double left, double top, double right, double bottom, double zNear, double zFar)
{
    *this = Identity;
    if (zNear <= 0.0 || zFar <= 0.0 || left == right || top == bottom || zNear == zFar)
        return;
    rows[0].x = (zNear + zNear) / (right - left);
    rows[1].y = (zNear + zNear) / (top - bottom);
    rows[2].x = (left + right) / (right - left);
    rows[2].y = (top + bottom) / (top - bottom);
    rows[2].z = (zNear + zFar) / (zFar - zNear);
    // Copies z into w', so the later divide by w' shrinks distant points.
    rows[2].w = 1.0;
    // With zNear 1 and zFar 3, z' is 2z - 3: z = 1 gives -1 / 1 = -1 and z = 3 gives 3 / 3 = 1.
    rows[3].z = -2.0 * zFar * zNear / (zFar - zNear);
    // Clears the 1 left by the identity, so that w' is z alone.
    rows[3].w = 0.0;
}

void DMat4::SetPerspective(double fovX, double aspect, double zNear, double zFar)
{
    // h is half the height at the near plane. For 90 degrees, aspect 2 and zNear 1 the half width
    // is 1, so h is 0.5.
    double h = std::tan(fovX * 0.5 * DDegToRad) * zNear / aspect;
    SetFrustum(-h * aspect, h, h * aspect, -h, zNear, zFar);
}

void DMat4::SetPerspectiveVertical(double fovY, double aspect, double zNear, double zFar)
{
    // The angle fixes the height here: 90 degrees, aspect 2 and zNear 1 give h = 1 and a half
    // width of 2.
    double h = std::tan(fovY * 0.5 * DDegToRad) * zNear;
    SetFrustum(-h * aspect, h, h * aspect, -h, zNear, zFar);
}

DMat4 DMat4::ObliqueNearPlane(const DVec4& clip) const
{
    // The plane must face away from the eye: its w is made non-positive.
    DVec4 c = clip.w < 0.0 ? clip : DVec4(-clip.x, -clip.y, -clip.z, -clip.w);
    double qx = (Sign(c.x) + rows[2].x) / rows[0].x;
    double qy = (Sign(c.y) + rows[2].y) / rows[1].y;
    double qw = (1.0 - rows[2].z) / rows[3].z;
    // Scales the plane so that its product with (qx, qy, 1, qw) is 2; subtracting w' = 1 below
    // gives that point depth 1.
    double k = 2.0 / (c.x * qx + c.y * qy + c.z + c.w * qw);
    DMat4 result = *this;
    // Only the z column changes, so x', y' and w' are untouched. Since w' is z in a SetFrustum
    // matrix, z' becomes k(c · v) - w', and points on the plane get depth -1.
    result.rows[0].z = k * c.x;
    result.rows[1].z = k * c.y;
    result.rows[2].z = k * c.z - 1.0;
    result.rows[3].z = k * c.w;
    return result;
}

DMat4 DMat4::ObliqueNearPlaneFromPlane(const DPlane3& clip) const
{
    return ObliqueNearPlane(DVec4::FromDVec3(clip.n, clip.d));
}

// For a = 4 and b = 3 the quotient is 1, giving 90 degrees.
double DFovFromRatio(double a, double b) { return 2.0 * std::atan(3.0 * a / (4.0 * b)) * DRadToDeg; }

double DFovFromScale(double, double b) { return 2.0 * std::atan(3.0 / (4.0 * b)) * DRadToDeg; }

}  // namespace Geom
