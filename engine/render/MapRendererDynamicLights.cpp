// The dynamic lights, added in screen space from the deferred targets. Each
// light is a volume drawn over the scene (depth test "greater", so only the
// pixels in front of its back faces light up) whose shader rebuilds every
// pixel's view-space position from the scene depth. Plain point lights are
// instanced spheres, 22 to a draw; the others are drawn one by one, spot
// lights as the hull of their frustum after their shadow maps were rendered
// through nested shadow views. A spot light wider than the widest cone a
// perspective can hold keeps clamped matrices and is drawn with the sphere,
// its cone shaped by the shader alone.
#include <algorithm>

#include "app/render/CommandBufferBase.h"
#include "app/render/ImmediateGeometry.h"
#include "app/render/RenderDevice.h"
#include "app/render/RenderTypes.h"
#include "core/system/Profiler.h"
#include "core/text/HashedName.h"
#include "core/threads/Job.h"
#include "engine/objects/DynamicLight.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/ViewRayUniformNames.h"
#include "engine/resources/Material.h"
#include "engine/resources/MaterialCache.h"
#include "geom/Mat3.h"
#include "geom/Vec4.h"

namespace {

constexpr int32_t kDepthLessEqual = 3;
constexpr int32_t kDepthGreater = 4;
constexpr int32_t kAllColour = 15;
constexpr int32_t kShadowUnit = 5;                   // "tex6"
constexpr int32_t kWhite = 1;                        // the device's default texture colours
constexpr float kShadowNear = 0.1f;
constexpr float kSpotlightNear = 0.1025f;
constexpr float kKeepFaceSlack = 0.1f;               // faces this close to facing the eye stay

// Engine view axes (x ahead, y left, z up) to the projections' (x right, y up, z ahead).
const Geom::Mat4 kViewAxes{{0.0f, 0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f},
                           {0.0f, 0.0f, 0.0f, 1.0f}};
// Clip space -1..1 to texture space 0..1.
const Geom::Mat4 kBias{{0.5f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.5f, 0.0f},
                       {0.5f, 0.5f, 0.5f, 1.0f}};

const char kInstancedMaterialName[] = "dynamic_light_instanced";
const HashedName kWorldToView("world_to_view");
const HashedName kView("view");
const HashedName kModel("model");
const HashedName kModelVector("model_vector");
const HashedName kModelView("model_view");
const HashedName kLightRadius("light_radius");
const HashedName kLightColour("light_color");
const HashedName kLightPosView("light_pos_view");
const HashedName kLightPos("light_pos");
const HashedName kSpotDirView("spot_dir_view");
const HashedName kSpotlightMatrix("spotlight_projection_matrix");
const HashedName kLightDirection("light_direction");
const HashedName kShadowSampler("tex6");

// What every light of the view shares.
struct LightViewUniforms {
    Geom::Mat3 worldToView;
    Geom::Mat4 viewProjection;                       // viewAxes x projection
    Geom::Vec4 ofs;
    Geom::Vec3 corner;
    Geom::Vec3 cornerDelta;
};

bool IsSpotLight(const Engine::DynamicLight& light)
{
    return light.outerConeAngle < 180.0f;
}

bool IsPlainPointLight(const Engine::DynamicLight& light)
{
    return !IsSpotLight(light) && light.projectedMaterialName.IsEmpty() && !light.castShadows;
}

// Spot lights a perspective can hold are drawn as their frustum's hull and
// culled by it; wider ones, and point lights, are spheres.
bool IsDrawnAsHull(const Engine::DynamicLight& light)
{
    return IsSpotLight(light) && light.outerConeAngle <= MapRenderer::kMaxSpotConeAngle;
}

bool IsCulled(const Engine::DynamicLight& light, const RenderView& view)
{
    return IsDrawnAsHull(light) && MapRenderer::IsSpotLightCulled(view.frustum, light.frustum);
}

float ConeFieldOfView(const Engine::DynamicLight& light)
{
    return 2.0f * std::min(light.outerConeAngle, MapRenderer::kMaxSpotConeAngle);
}

Geom::Vec3 ConeAxis(const Engine::DynamicLight& light)
{
    return light.coneDirection.Normalized();
}

// The unit sphere scaled to the light's radius and moved to its origin, then viewed.
Geom::Mat4 SphereProjection(const Engine::DynamicLight& light, const Geom::Mat4& viewProjection)
{
    const float r = light.radius;
    const Geom::Mat4 place{{r, 0.0f, 0.0f, 0.0f},
                           {0.0f, r, 0.0f, 0.0f},
                           {0.0f, 0.0f, r, 0.0f},
                           {light.origin.x, light.origin.y, light.origin.z, 1.0f}};
    return place * viewProjection;
}

void BindIfUnit(CommandBufferBase& commandBuffer, int32_t unit, RenderTexture* texture)
{
    if (unit >= 0 && texture)
        commandBuffer.BindTexture(texture->GetKind(), unit, texture);
}

void BindDeferredTextures(CommandBufferBase& commandBuffer, const Material& material, const Renderer& renderer)
{
    BindIfUnit(commandBuffer, material.depthUnit, renderer.depthTexture);
    BindIfUnit(commandBuffer, material.deferredDiffuseUnit, renderer.sceneTargetTextures[1]);
    BindIfUnit(commandBuffer, material.deferredNormalUnit, renderer.sceneTargetTextures[2]);
    BindIfUnit(commandBuffer, material.deferredSpecularUnit, renderer.sceneTargetTextures[3]);
}

void SetViewRayUniforms(CommandBufferBase& commandBuffer, const LightViewUniforms& shared)
{
    commandBuffer.SetUniformMat3(kWorldToView, &shared.worldToView.rows[0].x);
    commandBuffer.SetUniformVec3(ViewRayUniforms::kCorner, &shared.corner.x);
    commandBuffer.SetUniformVec3(ViewRayUniforms::kCornerDelta, &shared.cornerDelta.x);
    commandBuffer.SetUniformVec4(ViewRayUniforms::kOfs, &shared.ofs.x);
}

// The material ready to bind: found, loaded on first use; null when the
// cache does not know it.
Material* FindLightMaterial(MaterialCache& cache, RenderDevice* device, const String& name)
{
    Material* material = cache.FindMaterial(name);
    if (material && !material->loaded && device)
        cache.LoadMaterial(*device, *material, false);
    return material;
}

}  // namespace

bool MapRenderer::IsSpotLightCulled(const Geom::Frustum& viewFrustum, const Geom::Frustum& lightFrustum)
{
    const auto allInFront = [](const Geom::Plane3& plane, const Geom::Vec3* corners) {
        for (int32_t i = 0; i < 8; ++i)
            if (Geom::Dot(plane.n, corners[i]) + plane.d < 0.0f)
                return false;
        return true;
    };
    for (int32_t p = 0; p < viewFrustum.planeCount; ++p)
        if (allInFront(viewFrustum.planes[p], lightFrustum.corners))
            return true;
    for (int32_t p = 0; p < lightFrustum.planeCount; ++p)
        if (allInFront(lightFrustum.planes[p], viewFrustum.corners))
            return true;
    return false;
}

// The light looks along its cone axis; "up" is world z unless the axis is
// vertical. A cone wider than kMaxSpotConeAngle keeps the clamped view.
void MapRenderer::PrepareDynamicLight(Engine::DynamicLight& light, const RenderView& view)
{
    if (light.radius <= 0.0f || !IsSpotLight(light))
        return;
    ProfileScope scope("PrepareDynamicLight", 3);
    const Geom::Vec3 axis = ConeAxis(light);
    const Geom::Vec3 up = axis.x == 0.0f && axis.y == 0.0f ? Geom::Vec3(1.0f, 0.0f, 0.0f) : Geom::Vec3(0.0f, 0.0f, 1.0f);
    const float fieldOfView = ConeFieldOfView(light);
    light.shadowProjection.SetPerspective(fieldOfView, 1.0f, kShadowNear, light.radius);
    const Geom::Mat4 aim = Geom::Mat4::FromMat3(Geom::Mat3::FromAxesXZ(axis, up));
    light.shadowView = (aim * light.localToWorld).InvertedAffine();
    Geom::Frustum::FromViewProjection(light.frustum, light.shadowView * kViewAxes * light.shadowProjection);
    Geom::Mat4 lookup;
    lookup.SetPerspective(fieldOfView, 1.0f, kSpotlightNear, 2.0f * light.radius);
    light.spotlightMatrix = (view.viewMatrix * kViewAxes).Inverted() * light.shadowView * kViewAxes * lookup * kBias;
}

// Far corners white, near corners black; only the faces turned away from
// the eye (or nearly edge-on) are drawn, so each pixel is lit once.
void MapRenderer::DrawFrustumVolume(const RenderView& view, const Geom::Frustum& frustum,
                                    CommandBufferBase& commandBuffer)
{
    static constexpr int32_t kCornerOrder[8] = {5, 4, 6, 7, 1, 0, 2, 3};
    static constexpr int32_t kQuads[6][4] = {{5, 4, 0, 1}, {3, 2, 6, 7}, {6, 2, 0, 4},
                                             {3, 7, 5, 1}, {2, 3, 1, 0}, {7, 6, 4, 5}};
    commandBuffer.BindDynamicVertexBuffer();
    commandBuffer.BindDynamicIndexBuffer();
    PosColorUvVertex vertices[8];
    Geom::Vec3 points[8];
    for (int32_t i = 0; i < 8; ++i) {
        points[i] = frustum.corners[kCornerOrder[i]];
        PosColorUvVertex& vertex = vertices[i];
        vertex.x = points[i].x;
        vertex.y = points[i].y;
        vertex.z = points[i].z;
        const uint8_t shade = i < 4 ? 255 : 0;
        vertex.color[0] = vertex.color[1] = vertex.color[2] = vertex.color[3] = shade;
        vertex.u = vertex.v = 0;
    }
    uint16_t indices[36];
    int32_t count = 0;
    const auto addTriangle = [&](int32_t i0, int32_t i1, int32_t i2) {
        Geom::Vec3 normal = Geom::Cross(points[i0] - points[i2], points[i1] - points[i2]);
        normal.Normalize();
        if (Geom::Dot(normal, view.eye - points[i2]) > kKeepFaceSlack)
            return;
        indices[count++] = uint16_t(i0);
        indices[count++] = uint16_t(i1);
        indices[count++] = uint16_t(i2);
    };
    for (const auto& quad : kQuads) {
        addTriangle(quad[0], quad[1], quad[2]);
        addTriangle(quad[0], quad[2], quad[3]);
    }
    if (count == 0)
        return;
    if (void* out = commandBuffer.BeginIndexedPrimitive(Render::kTriangles, 8, int32_t(sizeof(PosColorUvVertex)),
                                                        indices, count))
        commandBuffer.WriteVertices(out, vertices, int32_t(sizeof(vertices)));
}

void MapRenderer::DrawLightVolume(const RenderView& view, const Engine::DynamicLight& light,
                                  CommandBufferBase& commandBuffer)
{
    if (IsDrawnAsHull(light)) {
        DrawFrustumVolume(view, light.frustum, commandBuffer);
        return;
    }
    if (!lightVolumeVertexBuffer || !lightVolumeIndexBuffer)
        return;
    commandBuffer.SetVertexBuffer(lightVolumeVertexBuffer.Get());
    commandBuffer.SetIndexBuffer(lightVolumeIndexBuffer.Get());
    commandBuffer.DrawIndexed(Render::kTriangles, 0, kLightVolumeIndexCount);
}

void MapRenderer::FlushLightInstances(CommandBufferBase& commandBuffer)
{
    LightInstanceBatch& batch = lightInstances;
    if (batch.count == 0)
        return;
    commandBuffer.SetUniformMat4Array(ViewRayUniforms::kProj, &batch.projections[0].rows[0].x, batch.count);
    commandBuffer.SetUniformVec4Array(kLightRadius, &batch.radii[0].x, batch.count);
    commandBuffer.SetUniformVec4Array(kLightColour, &batch.colours[0].x, batch.count);
    commandBuffer.SetUniformVec3Array(kLightPosView, &batch.positions[0].x, batch.count);
    commandBuffer.DrawIndexedInstanced(Render::kTriangles, 0, kLightVolumeIndexCount, batch.count);
    batch.count = 0;
}

namespace {

// Every plain point light through the instanced material, kCapacity to a
// draw. False (nothing drawn) without that material or its program.
bool DrawInstancedLights(MapRenderer& map, CommandBufferBase& commandBuffer, const Array<Engine::DynamicLight*>& lights,
                         int32_t count, const LightViewUniforms& shared, const Geom::Mat4& viewAxes)
{
    Material* material = FindLightMaterial(*map.materials, map.device, String(kInstancedMaterialName));
    if (!material || !material->Bind(commandBuffer, MaterialPass::kBase, nullptr))
        return false;
    commandBuffer.SetDepthFunc(kDepthGreater);
    SetViewRayUniforms(commandBuffer, shared);
    BindDeferredTextures(commandBuffer, *material, *map.renderer);
    commandBuffer.SetVertexBuffer(map.lightVolumeVertexBuffer.Get());
    commandBuffer.SetIndexBuffer(map.lightVolumeIndexBuffer.Get());
    LightInstanceBatch& batch = map.lightInstances;
    batch.count = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Engine::DynamicLight& light = *lights[i];
        batch.projections[batch.count] = SphereProjection(light, shared.viewProjection);
        batch.radii[batch.count] = Geom::Vec4(light.radius, light.innerRadius, 0.0f, 0.0f);
        batch.colours[batch.count] = light.color;
        batch.positions[batch.count] = viewAxes.TransformPoint(light.origin);
        if (++batch.count == LightInstanceBatch::kCapacity)
            map.FlushLightInstances(commandBuffer);
    }
    map.FlushLightInstances(commandBuffer);
    return true;
}

// The texture a light's shader compares against: its shadow map, or white
// (nothing in shadow) for a light without one.
RenderTexture* ShadowTextureOf(const MapRenderer& map, const Engine::DynamicLight& light)
{
    const bool hasMap = light.castShadows && IsSpotLight(light) && light.renderIndex >= 0 &&
                        light.renderIndex < MapRenderer::kShadowTargetCount;
    if (hasMap)
        return map.shadowTargets[light.renderIndex].texture.Get();
    return map.device ? map.device->GetDefaultTexture(Render::kTexture2D, kWhite) : nullptr;
}

// The nested shadow views file their own polys and actors: the view's lists
// are set aside meanwhile. The decal job reads the poly stamps these views
// write, so it must be done before the first of them.
void RenderLightShadowMaps(MapRenderer& map, CommandBufferBase& cb, const RenderView& view)
{
    Array<Engine::DynamicLight*>& passLights = map.passLights;
    Renderer* renderer = map.renderer;
    map.materialBuckets.Swap(map.shadowSavedBuckets);
    map.visibleActors.Swap(map.shadowSavedActors);
    int32_t shadowCount = 0;
    for (Engine::DynamicLight* light : passLights) {
        if (!IsSpotLight(*light) || !light->castShadows || IsCulled(*light, view))
            continue;
        if (shadowCount == 0 && map.decalJob)
            map.decalJob->Wait();
        const int32_t slot = shadowCount % MapRenderer::kShadowTargetCount;
        ++shadowCount;
        light->renderIndex = slot;
        cb.BindFrameBuffer(map.shadowTargets[slot].frameBuffer.Get());
        RenderCamera camera;
        camera.eye = light->origin;
        camera.viewMatrix = light->shadowView;
        camera.projection = light->shadowProjection;
        camera.cameraExtra = Geom::Mat4::Identity;
        camera.nearPlane = kShadowNear;
        camera.farPlane = light->radius;
        renderer->RenderScene(camera, Rect(0, 0, MapRenderer::kShadowMapSize, MapRenderer::kShadowMapSize), RenderViewFlags::kShadowView);
    }
    cb.SetViewport(view.viewport);
    cb.SetDepthRange(0.0f, 1.0f);
    cb.SetProgram(nullptr);
    cb.BindFrameBuffer(renderer->mainFrameBuffer);
    cb.SetColorMask(kAllColour);
    cb.SetDrawBuffers(1);
    map.materialBuckets.Swap(map.shadowSavedBuckets);
    map.visibleActors.Swap(map.shadowSavedActors);
}

// The lights from firstLight on, in order; the material is bound again
// only when it changes. Returns the lights drawn.
int32_t DrawLightsOneByOne(MapRenderer& map, CommandBufferBase& cb, const RenderView& view, int32_t firstLight,
                           const LightViewUniforms& shared)
{
    const Array<Engine::DynamicLight*>& passLights = map.passLights;
    const Material* bound = nullptr;
    int32_t drawn = 0;
    for (int32_t i = firstLight; i < passLights.count; ++i) {
        Engine::DynamicLight& light = *passLights[i];
        if (IsCulled(light, view))
            continue;
        const String& name = light.projectedMaterialName.IsEmpty() ? map.dynamicLightMaterialName : light.projectedMaterialName;
        Material* material = FindLightMaterial(*map.materials, map.device, name);
        // Without its material's program a light volume would be drawn with
        // whatever program the last draw left: such a light is skipped.
        if (!material)
            continue;
        if (material != bound) {
            if (!material->Bind(cb, MaterialPass::kBase, nullptr)) {
                bound = nullptr;
                continue;
            }
            bound = material;
            cb.SetDepthFunc(kDepthGreater);
            cb.SetUniformMat3(kWorldToView, &shared.worldToView.rows[0].x);
            cb.SetUniformMat4(kView, &view.viewMatrix.rows[0].x);
            cb.SetUniformMat4(ViewRayUniforms::kProj, &view.viewProjection.rows[0].x);
            cb.SetUniformMat4(kModel, &Geom::Mat4::Identity.rows[0].x);
            cb.SetUniformMat3(kModelVector, &Geom::Mat3::Identity.rows[0].x);
            cb.SetUniformMat4(kModelView, &view.viewMatrix.rows[0].x);
            cb.SetUniformVec3(ViewRayUniforms::kCorner, &shared.corner.x);
            cb.SetUniformVec3(ViewRayUniforms::kCornerDelta, &shared.cornerDelta.x);
            cb.SetUniformVec4(ViewRayUniforms::kOfs, &shared.ofs.x);
            BindDeferredTextures(cb, *material, *map.renderer);
        }
        ++drawn;
        if (!IsDrawnAsHull(light)) {
            const Geom::Mat4 projection = SphereProjection(light, shared.viewProjection);
            cb.SetUniformMat4(ViewRayUniforms::kProj, &projection.rows[0].x);
        }
        if (light.castShadows) {
            cb.SetUniformInt(kShadowSampler, kShadowUnit);
            BindIfUnit(cb, kShadowUnit, ShadowTextureOf(map, light));
        } else if (bound->shadowmapUnit >= 0) {
            BindIfUnit(cb, bound->shadowmapUnit, ShadowTextureOf(map, light));
        }
        const Geom::Vec3 positionInView = view.viewAxes.TransformPoint(light.origin);
        const Geom::Vec3 axisInView = view.viewAxes.TransformDirection(ConeAxis(light));
        cb.SetUniformVec4(kLightColour, &light.color.x);
        cb.SetUniformVec3(kLightPos, &light.origin.x);
        cb.SetUniformVec3(kLightPosView, &positionInView.x);
        cb.SetUniformVec3(kSpotDirView, &axisInView.x);
        if (IsSpotLight(light))
            cb.SetUniformMat4(kSpotlightMatrix, &light.spotlightMatrix.rows[0].x);
        const Geom::Vec4 radius(light.radius, light.innerRadius, light.cosOuterCone, light.cosInnerCone);
        cb.SetUniformVec4(kLightRadius, &radius.x);
        cb.SetUniformVec3(kLightDirection, &light.coneDirection.x);
        map.DrawLightVolume(view, light, cb);
    }
    return drawn;
}

}  // namespace

void MapRenderer::RenderDynamicLightsDeferred(int32_t, const RenderView& view)
{
    ProfileScope scope("MapRenderer::RenderDynamicLightsDeferred");
    CommandBufferBase* commandBuffer = GetCommandBuffer();
    if (!commandBuffer || !mapFile || !materials)
        return;
    CommandBufferBase& cb = *commandBuffer;

    passLights.Clear();
    for (const VisibleActor& entry : visibleActors) {
        Engine::Actor* actor = entry.actor;
        if (Engine::DynamicLight::StaticClass() && actor->IsA(Engine::DynamicLight::StaticClass()) &&
            static_cast<Engine::DynamicLight*>(actor)->radius > 0.0f)
            passLights.Add(static_cast<Engine::DynamicLight*>(actor));
    }
    if (passLights.IsEmpty())
        return;
    Engine::DynamicLight** const first = passLights.items;
    Engine::DynamicLight** const last = passLights.items + passLights.count;
    Engine::DynamicLight** const spots =
        std::partition(first, last, [](const Engine::DynamicLight* light) { return !IsSpotLight(*light); });
    const int32_t plainCount = int32_t(
        std::partition(first, spots, [](const Engine::DynamicLight* light) { return IsPlainPointLight(*light); }) -
        first);
    for (Engine::DynamicLight* light : passLights)
        PrepareDynamicLight(*light, view);

    RenderLightShadowMaps(*this, cb, view);

    cb.SetViewport(view.viewport);
    cb.SetBlendMode(Render::kBlendAlpha);
    cb.SetDepthTest(true);
    cb.SetDepthFunc(kDepthGreater);
    cb.SetDepthWrite(false);
    cb.SetCullMode(Render::kCullOff);
    LightViewUniforms shared;
    shared.worldToView = view.viewAxes.ToMat3();
    shared.viewProjection = view.viewAxes * view.projection;
    Geom::Frustum projectionFrustum;
    Geom::Frustum::FromViewProjection(projectionFrustum, view.projection);
    ComputeViewRayUniforms(shared.ofs, shared.corner, shared.cornerDelta, view.projection, projectionFrustum,
                           view.viewport);

    // Without the instanced material the plain point lights join the others.
    const int32_t instanced =
        plainCount > 0 && DrawInstancedLights(*this, cb, passLights, plainCount, shared, view.viewAxes) ? plainCount : 0;
    const int32_t oneByOne = DrawLightsOneByOne(*this, cb, view, instanced, shared);

    cb.BindDynamicVertexBuffer();
    cb.BindDynamicIndexBuffer();
    cb.SetDepthFunc(kDepthLessEqual);
    cb.SetDepthWrite(true);
    cb.SetCullMode(Render::kCullFront);
    renderer->frameStats.Add(RenderFrameStats::kDynamicLightsDrawn, uint32_t(instanced + oneByOne));
}

