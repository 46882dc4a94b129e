/*
 * Builds plane quadrics as outer products and evaluates them at a point.
 */
#include "engine/model/PlaneQuadric.h"

Geom::Mat4 PlaneQuadric(const Geom::Vec4& plane)
{
    const float p[4] = {plane.x, plane.y, plane.z, plane.w};
    Geom::Mat4 q;
    for (int32_t row = 0; row < 4; ++row)
        q.rows[row] = Geom::Vec4(p[row] * p[0], p[row] * p[1], p[row] * p[2], p[row] * p[3]);
    return q;
}

float EvaluateQuadric(const Geom::Mat4& q, const Geom::Vec3& point)
{
    const float x = point.x, y = point.y, z = point.z;
    const Geom::Vec4* r = q.rows;
    // The doubled terms stand in for the lower triangle. Plane (0, 0, 1, -2) at z = 5 gives 25 -
    // 20 + 4 = 9, the distance 3 squared.
    return x * x * r[0].x + 2.0f * x * y * r[0].y + 2.0f * x * z * r[0].z + 2.0f * x * r[0].w + y * y * r[1].y +
           2.0f * y * z * r[1].z + 2.0f * y * r[1].w + z * z * r[2].z + 2.0f * z * r[2].w + r[3].w;
}
