// Interim body of the frustum hull the deferred passes share, until the
// light-volume file defines it (this file then goes).
#include "app/render/CommandBufferBase.h"
#include "app/render/ImmediateGeometry.h"
#include "engine/render/MapRenderer.h"

namespace {

constexpr float kFacingEyeTolerance = 0.1f;
// The hull's vertices: the far corners 5, 4, 6, 7, then the near corners 1, 0, 2, 3.
constexpr int32_t kHullCorners[8] = {5, 4, 6, 7, 1, 0, 2, 3};
constexpr int32_t kHullQuads[6][4] = {{5, 4, 0, 1}, {3, 2, 6, 7}, {6, 2, 0, 4},
                                      {3, 7, 5, 1}, {2, 3, 1, 0}, {7, 6, 4, 5}};

}  // namespace

// Faces turned toward the eye are left out, so each pixel behind the
// volume is covered once, whether the eye is outside or inside.
void MapRenderer::DrawFrustumVolume(const RenderView& view, const Geom::Frustum& frustum,
                                    CommandBufferBase& commandBuffer)
{
    commandBuffer.BindDynamicVertexBuffer();
    commandBuffer.BindDynamicIndexBuffer();
    PosColorUvVertex vertices[8];
    Geom::Vec3 points[8];
    for (int32_t i = 0; i < 8; ++i) {
        points[i] = frustum.corners[kHullCorners[i]];
        const uint8_t shade = i < 4 ? 255 : 0;
        vertices[i] = PosColorUvVertex{points[i].x, points[i].y, points[i].z, {shade, shade, shade, shade}, 0, 0};
    }
    uint16_t indices[36];
    int32_t count = 0;
    for (const auto& quad : kHullQuads) {
        const int32_t triangles[2][3] = {{quad[0], quad[1], quad[2]}, {quad[0], quad[2], quad[3]}};
        for (const auto& t : triangles) {
            const Geom::Vec3& p2 = points[t[2]];
            const Geom::Vec3 normal = Cross(points[t[0]] - p2, points[t[1]] - p2).Normalized();
            if (Dot(normal, view.eye - p2) > kFacingEyeTolerance)
                continue;
            for (const int32_t corner : t)
                indices[count++] = uint16_t(corner);
        }
    }
    if (count == 0)
        return;
    if (void* out = commandBuffer.BeginIndexedPrimitive(Render::kTriangles, 8, int32_t(sizeof(PosColorUvVertex)),
                                                        indices, count))
        commandBuffer.WriteVertices(out, vertices, int32_t(sizeof(vertices)));
}
