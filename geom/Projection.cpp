// Projection builders of Mat4. All look along +z: clip w is the view-space z
// for the perspective kinds, and depth maps near to -1 and far to +1.
#include <cmath>

#include "geom/Angle.h"
#include "geom/Mat4.h"

namespace Geom {

namespace {

float Sign(float v)
{
    return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f);
}

}  // namespace

void Mat4::SetOrtho(float left, float top, float right, float bottom, float zNear, float zFar)
{
    *this = Identity;
    if (left == right || top == bottom || zNear == zFar)
        return;
    rows[0].x = 2.0f / (right - left);
    rows[1].y = 2.0f / (top - bottom);
    rows[2].z = 2.0f / (zFar - zNear);
    rows[3].x = -(left + right) / (right - left);
    rows[3].y = -(top + bottom) / (top - bottom);
    rows[3].z = -(zNear + zFar) / (zFar - zNear);
}

void Mat4::SetFrustum(float left, float top, float right, float bottom, float zNear, float zFar)
{
    *this = Identity;
    if (zNear <= 0.0f || zFar <= 0.0f || left == right || top == bottom || zNear == zFar)
        return;
    rows[0].x = (zNear + zNear) / (right - left);
    rows[1].y = (zNear + zNear) / (top - bottom);
    // The off-centre shift is subtracted: with clip w = +z (not -z) that is what
    // maps x = left and y = bottom at the near plane to -1, as SetOrtho does.
    rows[2].x = -(left + right) / (right - left);
    rows[2].y = -(top + bottom) / (top - bottom);
    rows[2].z = (zNear + zFar) / (zFar - zNear);
    rows[2].w = 1.0f;
    rows[3].z = -2.0f * zFar * zNear / (zFar - zNear);
    rows[3].w = 0.0f;
}

void Mat4::SetPerspective(float fovX, float aspect, float zNear, float zFar)
{
    const float tangent = static_cast<float>(std::tan(static_cast<double>(fovX * 0.5f * DegToRad)));
    const float h = tangent * zNear / aspect;
    SetFrustum(-h * aspect, h, h * aspect, -h, zNear, zFar);
}

void Mat4::SetPerspectiveVertical(float fovY, float aspect, float zNear, float zFar)
{
    const float tangent = static_cast<float>(std::tan(static_cast<double>(fovY * 0.5f * DegToRad)));
    const float h = tangent * zNear;
    SetFrustum(-h * aspect, h, h * aspect, -h, zNear, zFar);
}

Mat4 Mat4::ObliqueNearPlane(const Vec4& clip) const
{
    // The clip plane's w is made non-positive so that the camera lies behind it.
    const Vec4 c = clip.w < 0.0f ? clip : -clip;
    const Vec4 q((Sign(c.x) + rows[2].x) / rows[0].x, (Sign(c.y) + rows[2].y) / rows[1].y, 1.0f,
                 (1.0f - rows[2].z) / rows[3].z);
    const float k = 2.0f / (((c.x * q.x + c.y * q.y) + c.z) + c.w * q.w);
    Mat4 out = *this;
    out.rows[0].z = k * c.x;
    out.rows[1].z = k * c.y;
    out.rows[2].z = k * c.z - 1.0f;
    out.rows[3].z = k * c.w;
    return out;
}

Mat4 Mat4::ObliqueNearPlaneFromPlane(const Plane3& clip) const
{
    return ObliqueNearPlane(clip.ToVec4());
}

float FovFromRatio(float a, float b)
{
    return 2.0f * static_cast<float>(std::atan(static_cast<double>(3.0f * a / (4.0f * b)))) * RadToDeg;
}

float FovFromScale(float, float b)
{
    return 2.0f * static_cast<float>(std::atan(static_cast<double>(3.0f / (4.0f * b)))) * RadToDeg;
}

}  // namespace Geom
