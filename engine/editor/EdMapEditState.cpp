/*
 * Changes the tool settings, resetting tool progress where earlier points no longer apply, and
 * derives the plane.
 */
#include "engine/editor/EdMapEditState.h"

#include <utility>

void EdMapEditState::SetEditMode(int32_t newMode)
{
    if (newMode == mode)
        return;
    mode = newMode;
    toolItem = -1;
    toolStep = 0;
    onModeChanged.Invoke(newMode);
}

void EdMapEditState::FlipPlanePoints()
{
    // Swapping the end points reverses the winding, so GetPlane's normal points the other way.
    std::swap(planePoints[0], planePoints[2]);
    toolStep = 0;
}

Geom::Plane3 EdMapEditState::GetPlane() const
{
    if (toolItem < 1)
        return Geom::Plane3(Geom::Vec3(0.0f, 0.0f, 0.0f), 0.0f);
    return Geom::Plane3::FromPoints(planePoints[0], planePoints[1], planePoints[2]);
}
