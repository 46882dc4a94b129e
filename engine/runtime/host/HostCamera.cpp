/*
 * Builds the renderer's camera for one target size from the host's eye, angles and lens.
 */
#include "engine/runtime/host/HostCamera.h"

#include "geom/Mat3.h"

RenderCamera HostCamera::ToRenderCamera(int32_t width, int32_t height) const
{
    RenderCamera camera;
    camera.eye = eye;
    const Geom::Mat3 rotation = Geom::Mat3::FromAngles(yaw, pitch, roll);
    // Eye and rotation place the camera in the world, so the view matrix is their inverse.
    camera.viewMatrix = Geom::Mat4::FromMat3Translation(rotation, eye).InvertedAffine();
    camera.projection.SetPerspective(fov, float(width) / float(height), nearPlane, farPlane);
    camera.cameraExtra = camera.projection;
    camera.nearPlane = nearPlane;
    camera.farPlane = farPlane;
    return camera;
}
