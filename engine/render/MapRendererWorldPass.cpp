// The world polys of a view: the draw lists sorted, the depth prepass, and
// the opaque and blended passes, material by material. Each draw list is
// one multi-draw: its polys share a vertex buffer and a lightmap page, and
// neighbouring poly numbers are neighbouring index ranges, merged.
#include <cstdint>

#include "app/render/CommandBufferBase.h"
#include "app/render/RenderDevice.h"
#include "app/render/RenderTypes.h"
#include "core/containers/Sort.h"
#include "core/system/CVarTable.h"
#include "core/system/Profiler.h"
#include "core/text/HashedName.h"
#include "engine/objects/Brush.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/Material.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"
#include "geom/Mat3.h"
#include "geom/Vec4.h"

namespace {

// Depth only: row-vector matrices are uploaded untransposed, so GLSL sees
// the transpose and proj * v is the product.
const char kDepthPrepassVertexText[] =
    "#version 140\n"
    "in vec3 pos;\n"
    "uniform mat4 proj;\n"
    "void main() { gl_Position = proj * vec4(pos, 1.0); }\n";
const char kDepthPrepassFragmentText[] =
    "#version 140\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4(0.0); }\n";

constexpr int32_t kNoColour = 0;
constexpr int32_t kAllColour = 15;
constexpr int32_t kDepthLess = 1;
constexpr int32_t kNoPageBound = INT32_MIN;          // before a pass's first list: any page binds
constexpr uint32_t kWireframeColour = 0xff20ff20u;
const HashedName kShaderParam("shader_param");
const float kZero4[4] = {0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace

template <typename PerPoly>
void MapRenderer::BuildDrawRanges(const Array<int32_t>& list, PerPoly perPoly)
{
    drawStarts.Clear();
    drawCounts.Clear();
    for (const int32_t p : list) {
        perPoly(p);
        const int32_t start = polyFirstIndex[p];
        const int32_t n = 3 * int32_t(mapFile->polys[p].numTriangles);
        const int32_t last = drawStarts.count - 1;
        if (last >= 0 && drawStarts[last] + drawCounts[last] == start) {
            drawCounts[last] += n;
        } else {
            drawStarts.Add(start);
            drawCounts.Add(n);
        }
    }
}

// Ascending poly numbers make neighbouring polys continuous index ranges.
void MapRenderer::SortDrawLists()
{
    ProfileScope scope("Sort wpoly indices");
    for (MaterialBucket& bucket : materialBuckets) {
        if (bucket.visibleCount == 0)
            continue;
        for (Array<int32_t>& list : bucket.drawLists)
            if (list.count > 1)
                QuickSort(list.items, 0, list.count - 1, [](int32_t a, int32_t b) { return a < b; });
    }
}

bool MapRenderer::MakeDepthPrepassProgram()
{
    if (depthPrepassProgram)
        return true;
    if (!device)
        return false;
    depthPrepassProgram = Ref<RenderProgram>(device->CreateProgram());
    if (depthPrepassProgram &&
        !depthPrepassProgram->CompileAndLink(*device, kDepthPrepassVertexText, kDepthPrepassFragmentText))
        depthPrepassProgram = Ref<RenderProgram>();
    return bool(depthPrepassProgram);
}

namespace {

// The buffers of the list's vertex buffer bound; false when there is no
// record for it (the map's buffers were never made) or it has no buffers.
bool BindListBuffers(CommandBufferBase& commandBuffer, const Array<MapBufferRecord>& records, int32_t vertexBuffer)
{
    if (vertexBuffer >= records.count)
        return false;
    const MapBufferRecord& record = records[vertexBuffer];
    if (!record.vertexBuffer || !record.indexBuffer)
        return false;
    commandBuffer.SetVertexBuffer(record.vertexBuffer.Get());
    commandBuffer.SetIndexBuffer(record.indexBuffer.Get());
    return true;
}

bool TakesPrepass(const Material& material)
{
    return material.blendMode == MaterialBlend::kNone && (material.flags & MaterialFlags::kNoPrepass) == 0;
}

}  // namespace

bool MapRenderer::RenderDepthPrepass(const RenderView& view, bool prepassModels)
{
    CommandBufferBase* commandBuffer = GetCommandBuffer();
    if (!commandBuffer || !mapFile || !materials || !MakeDepthPrepassProgram())
        return false;
    CommandBufferBase& cb = *commandBuffer;
    cb.SetProgram(depthPrepassProgram.Get());
    cb.SetUniformMat4("proj", &view.viewProjection.rows[0].x);
    cb.SetCullMode(Render::kCullFront);
    cb.SetPolygonOffset(0.0f, 0.0f);
    cb.SetDepthFunc(kDepthLess);
    cb.SetDepthTest(true);
    cb.SetDepthWrite(true);
    cb.SetColorMask(kNoColour);
    cb.SetDrawBuffers(kNoColour);
    for (const MaterialBucket& bucket : materialBuckets) {
        if (bucket.visibleCount == 0)
            continue;
        const Material* material = materials->FindMaterial(mapFile->strings[bucket.materialIndex]);
        if (!material || !TakesPrepass(*material))
            continue;
        for (const Array<int32_t>& list : bucket.drawLists) {
            if (list.IsEmpty() || !BindListBuffers(cb, mapBuffers, mapFile->polys[list[0]].vertexBuffer))
                continue;
            BuildDrawRanges(list, [](int32_t) {});
            cb.MultiDrawIndexed(Render::kTriangles, drawStarts.items, drawCounts.items, drawStarts.count);
        }
    }
    if (prepassModels)
        RenderModels(view, ModelPassFlags::kDepthOnly);
    cb.SetColorMask(kAllColour);
    cb.SetDrawBuffers(kAllColour);
    return true;
}

// Pass 0 draws the opaque materials, pass 1 the others. Buckets go in the
// order of the map's material names, lists in list order (by lightmap page,
// then vertex buffer).
void MapRenderer::RenderWorldPass(const RenderView& view, int32_t pass, int32_t worldPolyCount, bool prepassDrawn)
{
    CommandBufferBase* commandBuffer = GetCommandBuffer();
    if (!commandBuffer || !mapFile || !materials)
        return;
    CommandBufferBase& cb = *commandBuffer;
    const MapFile& map = *mapFile;
    const bool shadowView = (view.flags & RenderViewFlags::kShadowView) != 0;
    const bool wireframe = pass == 0 && CVars::r_wireframe.value && !shadowView;
    RenderFrameStats& stats = renderer->frameStats;
    for (const MaterialBucket& bucket : materialBuckets) {
        if (bucket.visibleCount == 0)
            continue;
        if (pass == 0) {
            stats.Add(RenderFrameStats::kVisibleWorldPolys, uint32_t(bucket.visibleCount));
            stats.Add(RenderFrameStats::kMaterialBatches, 1);
        }
        Material* material = materials->FindMaterial(map.strings[bucket.materialIndex]);
        if (!material || (material->blendMode == MaterialBlend::kNone) != (pass == 0))
            continue;
        Material* used = shadowView ? material->shadowMaterial : material;
        if (!used)
            continue;
        if (used->copyUnit >= 0 && renderer->copyTexture) {
            cb.BindTexture(renderer->copyTexture->GetKind(), used->copyUnit, renderer->copyTexture);
            cb.SetActiveTextureUnit(used->copyUnit);
            cb.CopyToTexture(0, -1);
        }
        if (used->depthUnit >= 0 && renderer->depthTexture)
            cb.BindTexture(renderer->depthTexture->GetKind(), used->depthUnit, renderer->depthTexture);
        // Over the prepass's depth the material binds the equal test without
        // depth writes itself: binding its own state and switching it after
        // would change the depth state twice per bucket.
        const bool overPrepass =
            !shadowView && prepassDrawn && pass == 0 && (material->flags & MaterialFlags::kNoPrepass) == 0;
        if (!used->Bind(cb, overPrepass ? MaterialPass::kOverFinalDepth : MaterialPass::kBase, material))
            continue;
        const bool shaderParam = used->HasParam(kShaderParam);
        if (shaderParam)
            cb.SetUniformVec4(kShaderParam, kZero4);
        cb.SetUniformMat4("view", &view.viewMatrix.rows[0].x);
        cb.SetUniformMat4("proj", &view.viewProjection.rows[0].x);
        cb.SetUniformMat4("model", &Geom::Mat4::Identity.rows[0].x);
        cb.SetUniformMat3("model_vector", &Geom::Mat3::Identity.rows[0].x);
        cb.SetUniformMat4("model_view", &view.viewMatrix.rows[0].x);
        if (shadowView)
            cb.SetDepthFunc(kDepthLess);

        int32_t boundPage = kNoPageBound;
        for (const Array<int32_t>& list : bucket.drawLists) {
            if (list.IsEmpty())
                continue;
            const MapPoly& first = map.polys[list[0]];
            if (!BindListBuffers(cb, mapBuffers, first.vertexBuffer))
                continue;
            if (first.lightmapPage != boundPage) {
                boundPage = first.lightmapPage;
                BindLightmaps(&cb, used, boundPage);
            }
            BuildDrawRanges(list, [&](int32_t p) {
                if (shaderParam && p >= worldPolyCount)
                    SetBrushShaderParam(cb, p);
                if (wireframe && p < worldPolyCount)
                    AddWireframe(p);
            });
            cb.MultiDrawIndexed(Render::kTriangles, drawStarts.items, drawCounts.items, drawStarts.count);
        }
    }
}

// The shader parameter of the brush that owns the poly's group; nothing for
// a group without one.
void MapRenderer::SetBrushShaderParam(CommandBufferBase& commandBuffer, int32_t poly)
{
    const MapFile& map = *mapFile;
    const int32_t region = poly < map.polyGroup.count ? map.polyGroup[poly] : -1;
    if (region < 0 || region >= map.groups.count)
        return;
    Core::Object* owner = map.groups[region].owner.Get();
    if (owner && owner->IsA(Engine::Brush::StaticClass()))
        commandBuffer.SetUniformVec4(kShaderParam, &static_cast<Engine::Brush*>(owner)->shaderParam.x);
}

// One closed line strip per triangle of the poly.
void MapRenderer::AddWireframe(int32_t poly)
{
    const MapFile& map = *mapFile;
    const MapPoly& record = map.polys[poly];
    for (int32_t t = record.firstTriangle; t < record.firstTriangle + record.numTriangles; ++t) {
        const MapTriangle& triangle = map.triangles[t];
        Geom::Vec3 corners[4];
        for (int32_t i = 0; i < 4; ++i)
            corners[i] = map.positions[map.packedVertices[triangle.vertices[i % 3]].position];
        renderer->AddDebugPrimitive(Render::kLineStrip, corners, 4, kWireframeColour);
    }
}
