// The backdrop (sky) view: when a sky poly shows, the scene around the
// backdrop actor is drawn first, seen from there with the main view's
// orientation, inside the sky polys' screen rectangle; the main scene then
// draws over a cleared depth. Also the screen rectangles of the sky and of
// a box.
#include <cmath>

#include "app/render/CommandBufferBase.h"
#include "app/render/RenderDevice.h"
#include "engine/objects/Light.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/map/MapFile.h"
#include "geom/Box2.h"
#include "geom/Vec4.h"

namespace {

constexpr int32_t kAllTargetsButFirst = 14;
constexpr int32_t kAllTargets = 15;
constexpr int32_t kClearAll = 7;                     // colour, depth, stencil

// Box corner i takes the maximum on x for bit 0, y for bit 1, z for bit 2.
constexpr int32_t kBoxFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                     {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};

// The polygon's points on screen, when enough of it survives the frustum.
void AddClippedToScreen(Geom::Polygon3& polygon, const Geom::Frustum& frustum, const Geom::Mat4& viewProjection,
                        const Rect& viewport, Geom::Box2& screen)
{
    frustum.ClipPolygon(polygon);
    if (polygon.points.count < 3)
        return;
    for (Geom::Vec3 point : polygon.points)
        if (RenderDevice::ProjectToViewport(point, viewProjection, viewport))
            screen.AddPoint(Geom::Vec2(point.x, point.y));
}

int32_t ClampToSpan(int32_t value, int32_t start, int32_t extent)
{
    const int32_t low = value > start ? value : start;
    return low < start + extent ? low : start + extent;
}

}  // namespace

void MapRenderer::RenderBackdrop(const RenderView& view)
{
    if (!backdropVisible || !backdropActor || backdropDepth != 0)
        return;
    Rect rect;
    ComputeBackdropScissor(rect, view.frustum, view.viewport, view.viewProjection);
    if (rect.w <= 0 || rect.h <= 0)
        return;
    ++backdropDepth;
    if (foliagePrepareJob)
        foliagePrepareJob->Wait();
    // The backdrop scene fills sets of its own.
    materialBuckets.Swap(savedMaterialBuckets);
    visibleActors.Swap(savedVisibleActors);
    foliageTris.Swap(savedFoliageTris);

    RenderCamera camera;
    camera.eye = backdropActor->origin;
    Geom::Mat4 placement = view.viewMatrix.Inverted();
    placement.rows[3] = Geom::Vec4(camera.eye.x, camera.eye.y, camera.eye.z, 1.0f);
    camera.viewMatrix = placement.Inverted();
    camera.projection = view.projection;
    camera.cameraExtra = view.cameraExtra;
    camera.nearPlane = view.nearPlane;
    camera.farPlane = view.farPlane;
    CommandBufferBase* commandBuffer = GetCommandBuffer();
    if (commandBuffer) {
        commandBuffer->CommitScissor();
        commandBuffer->PushScissor(rect);
    }
    renderer->RenderScene(camera, view.viewport, view.flags & RenderViewFlags::kOpaqueWorldOnly);
    if (commandBuffer) {
        commandBuffer->CommitScissor();
        commandBuffer->PopScissor();
        // The backdrop stays in the first target; the rest is the main scene's.
        commandBuffer->SetDrawBuffers(kAllTargetsButFirst);
        commandBuffer->SetDepthWrite(true);
        commandBuffer->Clear(kClearAll);
        commandBuffer->SetDrawBuffers(kAllTargets);
    }

    materialBuckets.Swap(savedMaterialBuckets);
    visibleActors.Swap(savedVisibleActors);
    foliageTris.Swap(savedFoliageTris);
    // The backdrop's visibility ran on its own camera.
    cullEye = view.eye;
    cullFrustum = view.frustum;
    --backdropDepth;
}

void MapRenderer::ComputeBackdropScissor(Rect& out, const Geom::Frustum& frustum, const Rect& viewport,
                                         const Geom::Mat4& viewProjection)
{
    if (!mapFile) {
        out = viewport;
        return;
    }
    const MapFile& map = *mapFile;
    Geom::Box2 screen;
    for (const int32_t p : visibleSkyPolys) {
        const MapPoly& poly = map.polys[p];
        for (int32_t t = poly.firstTriangle; t < poly.firstTriangle + poly.numTriangles; ++t) {
            clipPolygon.Clear();
            for (const int32_t vertex : map.triangles[t].vertices)
                clipPolygon.points.Add(map.positions[map.packedVertices[vertex].position]);
            AddClippedToScreen(clipPolygon, frustum, viewProjection, viewport, screen);
        }
    }
    if (screen.IsEmpty()) {
        out = Rect(0, 0, 0, 0);
        return;
    }
    const int32_t x0 = ClampToSpan(int32_t(screen.minv.x), viewport.x, viewport.w);
    const int32_t x1 = ClampToSpan(int32_t(screen.maxv.x + 1.0f), viewport.x, viewport.w);
    const int32_t y0 = ClampToSpan(int32_t(screen.minv.y), viewport.y, viewport.h);
    const int32_t y1 = ClampToSpan(int32_t(screen.maxv.y + 1.0f), viewport.y, viewport.h);
    out = Rect(x0, y0, x1 - x0, y1 - y0);
}

bool MapRenderer::ComputeBoxScissor(const Geom::Vec3& point, const Geom::Frustum& frustum, const Geom::Box3& box,
                                    const Geom::Mat4& viewProjection, const Rect& viewport, Rect& out)
{
    if (box.IsEmpty())
        return false;
    if (box.ContainsPoint(point, 0.0f)) {
        out = viewport;
        return true;
    }
    Geom::Vec3 corners[8];
    for (int32_t i = 0; i < 8; ++i)
        corners[i] = Geom::Vec3((i & 1) ? box.maxv.x : box.minv.x, (i & 2) ? box.maxv.y : box.minv.y,
                                (i & 4) ? box.maxv.z : box.minv.z);
    Geom::Box2 screen;
    for (const auto& face : kBoxFaces) {
        clipPolygon.Clear();
        for (const int32_t corner : face)
            clipPolygon.points.Add(corners[corner]);
        AddClippedToScreen(clipPolygon, frustum, viewProjection, viewport, screen);
    }
    if (screen.IsEmpty()) {
        out = Rect(0, 0, 0, 0);
        return false;
    }
    const int32_t x0 = int32_t(std::floor(screen.minv.x));
    const int32_t y0 = int32_t(std::floor(screen.minv.y));
    out = Rect(x0, y0, int32_t(std::ceil(screen.maxv.x)) - x0 + 1, int32_t(std::ceil(screen.maxv.y)) - y0 + 1);
    out.Intersect(viewport);
    return !out.IsEmpty();
}
