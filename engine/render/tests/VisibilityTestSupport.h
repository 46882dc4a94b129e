#pragma once
// What the visibility tests share: views made from a host camera as the
// renderer makes them on the GL device, and the collected sets as sorted
// lists.
#include <algorithm>
#include <vector>

#include "core/containers/Array.h"
#include "engine/render/MapRenderer.h"
#include "engine/runtime/host/HostCamera.h"

namespace VisibilityTestSupport {

inline constexpr int32_t kViewWidth = 64;
inline constexpr int32_t kViewHeight = 48;

// Room centres of the fixture "rooms" at height 128.
inline const Geom::Vec3 kRoomsCentre[4] = {{0, 0, 128}, {512, 0, 128}, {1024, 0, 128}, {1024, 512, 128}};

// The GL device's basis: engine axes (+x forward, +y left, +z up) to view axes.
inline const Geom::Mat4 kGlBasis(Geom::Vec4(0, 0, 1, 0), Geom::Vec4(-1, 0, 0, 0), Geom::Vec4(0, 1, 0, 0),
                                 Geom::Vec4(0, 0, 0, 1));

inline HostCamera LookingAlongX(const Geom::Vec3& eye)
{
    HostCamera camera;
    camera.eye = eye;
    return camera;
}

inline RenderView MakeView(const HostCamera& host, int32_t flags, int32_t width = kViewWidth,
                           int32_t height = kViewHeight)
{
    const RenderCamera camera = host.ToRenderCamera(width, height);
    return MakeRenderView(camera, &kGlBasis, HostCamera::Viewport(width, height), flags);
}

inline std::vector<int32_t> AsVector(const Array<int32_t>& values)
{
    return std::vector<int32_t>(values.begin(), values.end());
}

// The polys filed into the buckets and the sky list, ascending; a poly filed
// twice comes twice.
inline std::vector<int32_t> VisiblePolys(const MapRenderer& map)
{
    std::vector<int32_t> polys(map.visibleSkyPolys.begin(), map.visibleSkyPolys.end());
    for (const MaterialBucket& bucket : map.materialBuckets)
        for (const Array<int32_t>& list : bucket.drawLists)
            polys.insert(polys.end(), list.begin(), list.end());
    std::sort(polys.begin(), polys.end());
    return polys;
}

}  // namespace VisibilityTestSupport
