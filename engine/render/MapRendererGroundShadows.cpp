// Ground shadows: the casters drawn black from straight above into the
// cells of one white atlas, which is blurred and then multiplied into the
// frame through a box under each caster, projected from the box's top.
#include <algorithm>

#include "app/render/CommandBufferBase.h"
#include "app/render/RenderDevice.h"
#include "core/system/Profiler.h"
#include "engine/model/ModelDrawParams.h"
#include "engine/model/ModelFile.h"
#include "engine/objects/Model.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"

namespace {

constexpr int32_t kAtlasCellsPerRow = 10;
constexpr int32_t kAtlasCellSize = 51;               // pixels; the model fills the middle 43
constexpr int32_t kAtlasCellInset = 4;
constexpr int32_t kAtlasModelSize = 43;
constexpr float kShadowBoxGrowth = 1.2294118f;       // the half extent of the box under a caster over its bounds
constexpr float kAtlasNear = 0.01f;
constexpr float kAtlasFar = 1024.0f;
constexpr int32_t kShadowBlendOff = 0;
constexpr int32_t kShadowBlendAlpha = 1;
constexpr int32_t kShadowBlendMultiply = 3;
constexpr int32_t kShadowDepthLess = 1;
constexpr int32_t kShadowDepthGreater = 4;
constexpr int32_t kShadowFirstTarget = 1;
constexpr int32_t kShadowAllTargets = 15;
constexpr Image::Color kAtlasWhite{255, 255, 255, 255};
const Rect kAtlasRect{0, 0, MapRenderer::kGroundShadowSize, MapRenderer::kGroundShadowSize};

// A camera looking straight down (its x axis along -z), as a local-to-world matrix.
const Geom::Mat4 kLookDown{{0.0f, 0.0f, -1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                           {0.0f, 0.0f, 0.0f, 1.0f}};
// Engine axes to view axes (x right, y up, z ahead).
const Geom::Mat4 kViewAxes{{0.0f, 0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                           {0.0f, 0.0f, 0.0f, 1.0f}};
// Clip space to texture space.
const Geom::Mat4 kClipToTexture{{0.5f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.5f, 0.0f},
                                {0.5f, 0.5f, 0.5f, 1.0f}};

Rect AtlasViewport(int32_t cell)
{
    return Rect((cell % kAtlasCellsPerRow) * kAtlasCellSize + kAtlasCellInset,
                (cell / kAtlasCellsPerRow) * kAtlasCellSize + kAtlasCellInset, kAtlasModelSize, kAtlasModelSize);
}

// The part of the atlas that this frame's cells and the blur read: the rows
// and columns in use and a border wider than the blur's reach into it, as a
// scissor (rows counted from the top). The rest keeps older frames' cells,
// which no cell's lookup reaches.
Rect AtlasAreaInUse(int32_t cells)
{
    constexpr int32_t kBlurBorder = 8;
    const int32_t size = MapRenderer::kGroundShadowSize;
    const int32_t columns = cells < kAtlasCellsPerRow ? cells : kAtlasCellsPerRow;
    const int32_t rows = (cells + kAtlasCellsPerRow - 1) / kAtlasCellsPerRow;
    const int32_t w = std::min(size, columns * kAtlasCellSize + kBlurBorder);
    const int32_t h = std::min(size, rows * kAtlasCellSize + kBlurBorder);
    return Rect(0, size - h, w, h);
}

Geom::Vec4 AtlasCellUv(int32_t cell)
{
    const float size = float(kAtlasCellSize) / float(MapRenderer::kGroundShadowSize);
    return Geom::Vec4(float(cell % kAtlasCellsPerRow) * size, float(cell / kAtlasCellsPerRow) * size, size, size);
}

Geom::Box3 TranslatedBox(const Geom::Box3& box, const Geom::Vec3& offset)
{
    return Geom::Box3(box.minv + offset, box.maxv + offset);
}

// The orthographic projection over the box's x and y, y up.
Geom::Mat4 TopDownOrtho(const Geom::Box3& box, float farPlane)
{
    Geom::Mat4 projection;
    projection.SetOrtho(box.minv.x, box.maxv.y, box.maxv.x, box.minv.y, kAtlasNear, farPlane);
    return projection;
}

}  // namespace

// The view's scissor is put aside: the atlas's own limits the clear and the
// blur to the cells in use, and the cells are drawn without one.
void MapRenderer::RenderGroundShadowModels(const ModelEntry* casters, int32_t count)
{
    CommandBufferBase* commandBuffer = GetCommandBuffer();
    if (count == 0 || !commandBuffer || !device || !groundShadowTarget)
        return;
    ProfileScope scope("RenderGroundShadowModels");
    CommandBufferBase& cb = *commandBuffer;
    const Rect inUse = AtlasAreaInUse(count);
    Rect savedScissor;
    cb.GetScissor(savedScissor);
    cb.BindFrameBuffer(groundShadowTarget.Get());
    cb.AttachTexture(Render::kAttachColor0, groundShadowTextures[0].Get(), 0, Render::kFace2D);
    cb.PushViewport(kAtlasRect);
    cb.SetScissor(inUse);
    cb.SetClearColor(&kAtlasWhite.r);
    cb.Clear(Render::kClearColor);
    cb.SetScissor(Rect(0, 0, 0, 0));

    const Geom::Mat4 base = kLookDown.InvertedAffine() * device->GetBasisMatrix();
    ModelViewData viewData;
    ModelDrawParams params;
    params.view = &viewData;
    for (int32_t i = 0; i < count; ++i) {
        const Engine::Model& model = *casters[i].model;
        const Geom::Box3 bounds = TranslatedBox(model.renderInfo.box, -model.origin);
        viewData.camera = base;
        viewData.camera.rows[3] = Geom::Vec4(0.0f, 0.0f, bounds.maxv.z + 1.0f, 1.0f);
        viewData.proj = viewData.camera * TopDownOrtho(bounds, kAtlasFar);
        params.world[0] = model.localToWorld;
        params.world[0].rows[3] = Geom::Vec4(0.0f, 0.0f, 0.0f, 1.0f);
        params.lightmapOffsets[0] = model.renderInfo.lightmapOffset;
        params.pose = model.model->bones.count != 0 ? &model.pose : nullptr;
        params.materials = model.overrideMaterials.IsEmpty() ? nullptr : &model.overrideMaterials;
        params.lightmapArgument = model.renderInfo.lightmapIndex;
        cb.PushViewport(AtlasViewport(i));
        for (int32_t s = 0; s < model.model->submeshes.count; ++s)
            model.model->DrawSubmesh(s, cb, params);
        cb.PopViewport();
    }

    // The blur, one axis at a time: atlas 0 into 1, then 1 back into 0.
    Geom::Mat4 quadProjection;
    quadProjection.SetOrtho(0.0f, 0.0f, float(kGroundShadowSize), float(kGroundShadowSize), 0.0f, 1.0f);
    cb.SetScissor(inUse);
    cb.SetBlendMode(kShadowBlendOff);
    cb.SetCullMode(Render::kCullOff);
    const struct {
        RenderProgram* program;
        RenderTexture* target;
        RenderTexture* source;
    } blurs[2] = {{groundShadowBlurH.Get(), groundShadowTextures[1].Get(), groundShadowTextures[0].Get()},
                  {groundShadowBlurV.Get(), groundShadowTextures[0].Get(), groundShadowTextures[1].Get()}};
    for (const auto& blur : blurs) {
        if (!blur.program)
            continue;
        cb.AttachTexture(Render::kAttachColor0, blur.target, 0, Render::kFace2D);
        cb.BindTexture(Render::kTexture2D, 0, blur.source);
        cb.SetProgram(blur.program);
        cb.SetUniformMat4("proj", &quadProjection.rows[0].x);
        cb.BindDynamicVertexBuffer();
        cb.BindDynamicIndexBuffer();
        cb.DrawTexturedQuad(kAtlasRect, kAtlasWhite, Geom::Vec2(0.0f, 1.0f), Geom::Vec2(1.0f, 0.0f));
    }
    cb.PopViewport();
    cb.SetScissor(savedScissor);
    cb.BindFrameBuffer(renderer ? renderer->mainFrameBuffer : nullptr);
}

// The frame is multiplied by the shader's colour through the back faces of
// each box, with the scene's depth detached so that it can be sampled.
void MapRenderer::RenderGroundShadowsDeferred(const ModelEntry* casters, int32_t count, const RenderView& view,
                                              const Geom::Mat4& viewMatrix, const Geom::Mat4& projection,
                                              const Rect& viewport)
{
    CommandBufferBase* commandBuffer = GetCommandBuffer();
    if (count == 0 || !commandBuffer || !renderer || !groundShadowProgram)
        return;
    ProfileScope scope("RenderGroundShadowsDeferred");
    CommandBufferBase& cb = *commandBuffer;
    const Geom::Mat4 worldToView = viewMatrix * kViewAxes;
    const Geom::Mat4 viewProjection = worldToView * projection;
    const Geom::Mat4 viewToWorld = worldToView.Inverted();
    const Geom::Mat4& axes = device ? device->GetBasisMatrix() : Geom::Mat4::Identity;

    cb.AttachTexture(Render::kAttachDepth, nullptr, 0, Render::kFace2D);
    cb.SetProgram(groundShadowProgram.Get());
    cb.SetBlendMode(kShadowBlendMultiply);
    cb.SetDepthTest(true);
    cb.SetDepthFunc(kShadowDepthGreater);
    cb.SetDepthWrite(false);
    cb.SetCullMode(Render::kCullOff);
    cb.BindTexture(Render::kTexture2D, 0, groundShadowTextures[0].Get());
    cb.BindTexture(Render::kTexture2D, 1, renderer->sceneTargetTextures[2]);
    cb.BindTexture(Render::kTexture2D, 2, renderer->depthTexture);
    Geom::Frustum frustum;
    Geom::Frustum::FromViewProjection(frustum, projection);
    Geom::Vec4 ofs;
    Geom::Vec3 corner;
    Geom::Vec3 cornerDelta;
    ComputeViewRayUniforms(ofs, corner, cornerDelta, projection, frustum, viewport);
    cb.SetUniformVec3("corner", &corner.x);
    cb.SetUniformVec3("cornerDelta", &cornerDelta.x);
    cb.SetUniformVec4("ofs", &ofs.x);
    cb.SetUniformMat4("proj", &viewProjection.rows[0].x);
    cb.SetDrawBuffers(kShadowFirstTarget);

    for (int32_t i = 0; i < count; ++i) {
        const Engine::Model& model = *casters[i].model;
        const float top = model.model->groundShadow[0];
        const float bottom = model.model->groundShadow[1];
        const Geom::Vec3& origin = model.origin;
        Geom::Box3 box = model.renderInfo.box;
        const Geom::Vec3 growth = box.Size() * (0.5f * (kShadowBoxGrowth - 1.0f));   // of the half extent
        box.minv -= growth;
        box.maxv += growth;
        box.minv.z = origin.z + bottom;
        box.maxv.z = origin.z + top;
        const Geom::Vec4 cellUv = AtlasCellUv(i);
        cb.SetUniformVec4("uv_offset", &cellUv.x);

        Geom::Mat4 shadowCamera = kLookDown;
        shadowCamera.rows[3] =
            Geom::Vec4((box.minv.x + box.maxv.x) * 0.5f, (box.minv.y + box.maxv.y) * 0.5f, box.maxv.z, 1.0f);
        const Geom::Mat4 shadowView = shadowCamera.InvertedAffine();
        const Geom::Mat4 shadowProjection = TopDownOrtho(TranslatedBox(box, -origin), top - bottom);
        Geom::Frustum volume;
        Geom::Frustum::FromViewProjection(volume, shadowView * axes * shadowProjection);
        const Geom::Mat4 toAtlas = viewToWorld * shadowView * kViewAxes * shadowProjection * kClipToTexture;
        cb.SetUniformMat4("shadow_projection_matrix", &toAtlas.rows[0].x);
        DrawFrustumVolume(view, volume, cb);
    }

    cb.SetDrawBuffers(kShadowAllTargets);
    cb.SetDepthFunc(kShadowDepthLess);
    cb.SetDepthWrite(true);
    cb.SetCullMode(Render::kCullFront);
    cb.SetBlendMode(kShadowBlendAlpha);
    cb.AttachTexture(Render::kAttachDepth, renderer->depthTexture, 0, Render::kFace2D);
}
