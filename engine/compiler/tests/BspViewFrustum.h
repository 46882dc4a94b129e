#pragma once
// A view frustum for the visible-polygon query tests.
#include <cmath>
#include <cstdint>

#include "geom/Frustum.h"
#include "geom/Vec3.h"

namespace BspTest {

// A symmetric view from eye along forward: planes near, left, right, top,
// bottom, far, facing out; corners and bounds of the near and far faces.
inline Geom::Frustum ViewFrustum(Geom::Vec3 eye, Geom::Vec3 forward, Geom::Vec3 up, float halfAngleDegrees,
                                 float nearDistance = 0.05f, float farDistance = 100.0f)
{
    const Geom::Vec3 d = forward.Normalized();
    const Geom::Vec3 r = Geom::Cross(d, up).Normalized();
    const Geom::Vec3 u = Geom::Cross(r, d);
    const float t = std::tan(halfAngleDegrees * 3.14159265f / 180.0f);
    auto through = [](Geom::Vec3 normal, Geom::Vec3 p) {
        normal.Normalize();
        return Geom::Plane3(normal, -Geom::Dot(normal, p));
    };
    Geom::Frustum f;
    f.Init();
    f.planes[0] = through(-d, eye + d * nearDistance);
    f.planes[1] = through(-r - d * t, eye);
    f.planes[2] = through(r - d * t, eye);
    f.planes[3] = through(u - d * t, eye);
    f.planes[4] = through(-u - d * t, eye);
    f.planes[5] = through(d, eye + d * farDistance);
    const float sx[4] = {-1.0f, 1.0f, 1.0f, -1.0f}, sy[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    f.bounds.Clear();
    for (int32_t k = 0; k < 8; ++k) {
        const float dist = k < 4 ? nearDistance : farDistance;
        f.corners[k] = eye + d * dist + r * (sx[k % 4] * dist * t) + u * (sy[k % 4] * dist * t);
        f.bounds.AddPoint(f.corners[k]);
    }
    return f;
}

}  // namespace BspTest
