#pragma once
// HostCamera: where the headless host looks from, and the matrices it hands
// to the runtime's view and scene entries.
//
// Conventions (tests project their own geometry with these, in double, and
// never take an expected pixel from the engine's matrices):
// - engine axes: +x forward, +y left, +z up;
// - rotation: Geom::Mat3::FromAngles (yaw, pitch, roll), in degrees;
// - view matrix: the inverse of that rotation with the eye as translation
//   (row vectors, v' = v x M, row 3 the translation); the renderer turns the
//   engine axes into view axes itself (RenderDevice::GetBasisMatrix);
// - projection: Geom::Mat4::SetPerspective (horizontal fov, W / H, near,
//   far), looking along +z with clip w = +z; the extra matrix equals it;
// - viewport {0, 0, W, H}.
// A point whose NDC is (x, y) falls on column (x + 1) / 2 x W and on row
// (1 - y) / 2 x H counted from the top, the row order of
// HeadlessHost::ReadPixels.
#include <cstdint>

#include "engine/render/Renderer.h"
#include "geom/Vec3.h"
#include "image/Rect.h"

struct HostCamera {
    Geom::Vec3 eye{0.0f, 0.0f, 0.0f};
    float yaw = 0.0f;                                // degrees
    float pitch = 0.0f;
    float roll = 0.0f;
    float fov = 90.0f;                               // horizontal, degrees
    float nearPlane = 1.0f;
    float farPlane = 4096.0f;

    RenderCamera ToRenderCamera(int32_t width, int32_t height) const;
    static Rect Viewport(int32_t width, int32_t height) { return Rect(0, 0, width, height); }
};
