// The view record built from the host's camera.
#include "engine/render/RenderView.h"

RenderView MakeRenderView(const RenderCamera& camera, const Geom::Mat4* basis, const Rect& viewport, int32_t flags)
{
    RenderView view;
    view.eye = camera.eye;
    view.viewMatrix = camera.viewMatrix;
    // Row vectors meet the left matrix first, so the basis applies after the camera's view matrix;
    // swapping the factors would change the result.
    view.viewAxes = basis ? camera.viewMatrix * *basis : camera.viewMatrix;
    view.projection = camera.projection;
    view.cameraExtra = camera.cameraExtra;
    view.viewProjection = view.viewAxes * camera.projection;
    // Needs viewProjection already set, so that culling planes match the matrix the passes draw
    // with.
    Geom::Frustum::FromViewProjection(view.frustum, view.viewProjection);
    view.viewport = viewport;
    view.nearPlane = camera.nearPlane;
    view.farPlane = camera.farPlane;
    view.flags = flags;
    return view;
}
