// The fog pass: one quad over the lit scene whose shader rebuilds each
// pixel's distance from the eye out of the scene depth and blends the map's
// fog colour in by it; and the view-ray uniforms that this pass and the
// other deferred passes rebuild view-space positions with.
#include "app/render/CommandBufferBase.h"
#include "core/system/Profiler.h"
#include "core/text/HashedName.h"
#include "engine/objects/MapInfo.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/ViewRayUniformNames.h"
#include "engine/resources/map/MapFile.h"
#include "geom/Vec2.h"

namespace {

const HashedName kFogRange("fogRange");
const HashedName kFogColor("fogColor");
const HashedName kFogPower("fogPower");

}  // namespace

void MapRenderer::ComputeViewRayUniforms(Geom::Vec4& ofs, Geom::Vec3& corner, Geom::Vec3& cornerDelta,
                                         const Geom::Mat4& projection, const Geom::Frustum& frustum,
                                         const Rect& viewport)
{
    const float w = float(viewport.w);
    const float h = float(viewport.h);
    const Geom::Vec3& c0 = frustum.corners[0];
    const Geom::Vec3& c2 = frustum.corners[2];
    ofs = Geom::Vec4(1.0f / w, 1.0f / h, -(projection.rows[2].z + 1.0f) * 0.5f, projection.rows[3].z * 0.5f);
    corner = Geom::Vec3(c0.x / c0.z, -(c0.y / c0.z), c0.z / c0.z);
    cornerDelta = Geom::Vec3((c2.x / c2.z - corner.x) / w, (-(c2.y / c2.z) - corner.y) / h, 0.0f);
}

// The fog colour's alpha only switches the pass: the shader's weight is
// the blend factor.
void MapRenderer::RenderFog(const RenderView& view)
{
    if (backdropDepth != 0 || !fogProgram || !mapFile || !mapFile->mapInfo || mapFile->mapInfo->fogColor.a == 0)
        return;
    CommandBufferBase* commandBuffer = GetCommandBuffer();
    if (!commandBuffer)
        return;
    ProfileScope scope("MapRenderer::RenderFog");
    const Engine::MapInfo& info = *mapFile->mapInfo;
    CommandBufferBase& cb = *commandBuffer;
    cb.BindDynamicVertexBuffer();
    cb.BindDynamicIndexBuffer();
    cb.SetViewport(view.viewport);
    cb.SetBlendMode(Render::kBlendAlpha);
    cb.SetDepthTest(false);
    cb.SetCullMode(Render::kCullOff);
    cb.SetDepthWrite(false);

    Geom::Frustum frustum;
    Geom::Frustum::FromViewProjection(frustum, view.projection);
    Geom::Vec4 ofs;
    Geom::Vec3 corner, cornerDelta;
    ComputeViewRayUniforms(ofs, corner, cornerDelta, view.projection, frustum, view.viewport);
    Geom::Mat4 screen;
    screen.SetOrtho(0.0f, 0.0f, float(view.viewport.w), float(view.viewport.h), 0.0f, 1.0f);
    const Geom::Vec2 range(info.fogNear, info.fogFar);
    const Geom::Vec3 colour(float(info.fogColor.r) / 255.0f, float(info.fogColor.g) / 255.0f,
                            float(info.fogColor.b) / 255.0f);
    cb.SetProgram(fogProgram.Get());
    cb.SetUniformMat4(ViewRayUniforms::kProj, &screen.rows[0].x);
    cb.SetUniformVec4(ViewRayUniforms::kOfs, &ofs.x);
    cb.SetUniformVec2(kFogRange, &range.x);
    cb.SetUniformVec3(kFogColor, &colour.x);
    cb.SetUniformFloat(kFogPower, info.fogPower);
    cb.SetUniformVec3(ViewRayUniforms::kCorner, &corner.x);
    cb.SetUniformVec3(ViewRayUniforms::kCornerDelta, &cornerDelta.x);
    RenderTexture* depth = renderer ? renderer->depthTexture : nullptr;
    cb.BindTexture(depth ? depth->GetKind() : Render::kTexture2D, 0, depth);
    // The viewport as one opaque white fan; nothing for an empty viewport.
    const Geom::Vec2 noUv(0.0f, 0.0f);
    cb.DrawTexturedQuad(view.viewport, Image::Color(255, 255, 255, 255), noUv, noUv);
    cb.SetDepthWrite(true);
    cb.SetDepthTest(true);
}
