#include "engine/lightmap/LightmapPlaneNormal.h"

#include "geom/DVec3.h"

namespace {

// Below this sine of the angle between the edges the double cross product is
// rounding noise: float work at an ordinary scale gives such edges a zero
// cross product (its rounding stays under 2^-21 of the edges' product).
constexpr double kLightmapCollinearSine = 0x1p-18;

}  // namespace

bool LightmapPlaneNormalInDouble(const Geom::Vec3* corners, Geom::Vec3& normal)
{
    // Non-finite corners would reach the tree build's sorts as NaN boxes.
    if (!IsFiniteLightmapPoint(corners[0]) || !IsFiniteLightmapPoint(corners[1]) || !IsFiniteLightmapPoint(corners[2]))
        return false;
    const Geom::DVec3 p0 = Geom::DVec3::FromVec3(corners[0]);
    const Geom::DVec3 e1 = Geom::DVec3::FromVec3(corners[1]) - p0;
    const Geom::DVec3 e2 = Geom::DVec3::FromVec3(corners[2]) - p0;
    Geom::DVec3 n = Cross(e1, e2);
    const double noise = kLightmapCollinearSine * kLightmapCollinearSine * e1.LengthSq() * e2.LengthSq();
    if (!(n.LengthSq() > noise))
        return false;
    n.Normalize();
    normal = Geom::Vec3::FromDVec3(n);
    return true;
}
