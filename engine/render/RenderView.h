#pragma once
// The camera the host hands to the renderer, and the view record that every
// render pass reads.
//
// Matrices are row-vector (v' = v x M). viewAxes is viewMatrix x the device's
// basis matrix (engine axes to view axes), viewProjection is viewAxes x
// projection and is what the passes upload as "proj"; the frustum is built
// from viewProjection.
#include <cstdint>

#include "geom/Frustum.h"
#include "geom/Mat4.h"
#include "geom/Vec3.h"
#include "image/Rect.h"

// The host's camera: what the view and scene entries are given.
struct RenderCamera {
    Geom::Vec3 eye{0.0f, 0.0f, 0.0f};
    Geom::Mat4 viewMatrix;
    Geom::Mat4 projection;
    Geom::Mat4 cameraExtra;                          // a second projection, passed through
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
};

namespace RenderViewFlags {
constexpr int32_t kShadowView = 1;                   // shadow materials, no backdrop, overlay or effect passes
constexpr int32_t kOpaqueWorldOnly = 4;              // the opaque world polys and nothing else
constexpr int32_t kVisibilityStarted = 8;            // Renderer::SetView already started visibility
}  // namespace RenderViewFlags

// One view of the map, as every pass reads it.
struct RenderView {
    Geom::Vec3 eye{0.0f, 0.0f, 0.0f};
    Geom::Mat4 viewMatrix;
    Geom::Mat4 viewAxes;                             // viewMatrix x the device's basis matrix
    Geom::Mat4 projection;
    Geom::Mat4 cameraExtra;
    Geom::Mat4 viewProjection;                       // viewAxes x projection: the "proj" uniform
    Geom::Frustum frustum;                           // from viewProjection
    Rect viewport;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    int32_t flags = 0;                               // RenderViewFlags
};

// The view of a camera. basis turns engine axes into the device's view axes;
// without one (no device) the view matrix is used as it stands.
RenderView MakeRenderView(const RenderCamera& camera, const Geom::Mat4* basis, const Rect& viewport, int32_t flags);
