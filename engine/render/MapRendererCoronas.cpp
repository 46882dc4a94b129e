// The coronas: a camera-facing glow quad at the origin of every visible actor
// whose corona names a material. An occlusion job casts a ray from each
// corona to the eye and sets its target fade (0 when blocked, 1 otherwise);
// the actor's tick moves the current fade towards it, and the quad is drawn
// with the current fade, so a corona fades rather than pops. The quads go in
// material order, each material bound once per run.
#include <cmath>

#include "app/render/CommandBufferBase.h"
#include "app/render/ImmediateGeometry.h"
#include "app/render/RenderTypes.h"
#include "core/containers/Sort.h"
#include "core/system/Profiler.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/Actor.h"
#include "engine/objects/ActorWorld.h"
#include "engine/render/MapRenderer.h"
#include "engine/resources/MaterialCache.h"

namespace {

constexpr uint32_t kCoronaRayFlags = 7;

// A fade as a colour scale: round(f x 255) halves away from zero, clamped,
// plus 1 (1..256), so a fade of 1 keeps the colour and one near 0 clears it.
int32_t FadeScale(float fade)
{
    const float scaled = fade * 255.0f;
    const float rounded = scaled + (scaled < 0.0f ? -0.5f : 0.5f);
    const int32_t v = !(rounded > 0.0f) ? 0 : rounded >= 255.0f ? 255 : int32_t(rounded);
    return v + 1;
}

// fadeTo of each corona in the range: 0 when the way to the eye is blocked.
void TestCoronaOcclusion(Array<Engine::Actor*>& coronas, int32_t first, int32_t end, const Geom::Vec3& eye)
{
    ProfileScope scope("corona visibility", 3);
    Engine::ActorWorld* world = Engine::ActorWorld::Current();
    for (int32_t i = first; i < end; ++i) {
        Engine::Actor& actor = *coronas[i];
        const bool blocked = world && world->Raycast(actor.origin, eye - actor.origin, 1.0f, kCoronaRayFlags, nullptr).hit;
        actor.corona.fadeTo = blocked ? 0.0f : 1.0f;
    }
}

}  // namespace

void MapRenderer::RenderCoronas(const RenderView& view)
{
    ProfileScope scope("MapRenderer::RenderCoronas");
    Array<Engine::Actor*> coronas;
    for (const VisibleActor& entry : visibleActors)
        if (!entry.actor->corona.material.IsEmpty())
            coronas.Add(entry.actor);
    CommandBufferBase* commandBuffer = GetCommandBuffer();
    if (coronas.IsEmpty() || !commandBuffer)
        return;
    CommandBufferBase& cb = *commandBuffer;
    cb.BindDynamicVertexBuffer();
    cb.BindDynamicIndexBuffer();
    cb.SetViewport(view.viewport);
    cb.SetBlendMode(Render::kBlendAlpha);
    cb.SetDepthTest(false);
    cb.SetCullMode(0);
    cb.SetDepthTest(false);

    const Geom::Mat4 inverse = view.viewMatrix.Inverted();
    const Geom::Vec3 axisA = inverse.rows[1].Xyz(), axisB = inverse.rows[2].Xyz();
    if (coronas.count > 1)
        QuickSort(coronas.items, 0, coronas.count - 1, [](const Engine::Actor* a, const Engine::Actor* b) {
            return a->corona.material < b->corona.material;
        });

    const Geom::Vec3 eye = view.eye;
    JobSystem::RangeBody body;
    body.BindLambda([&coronas, &eye](int32_t first, int32_t end, int32_t) {
        TestCoronaOcclusion(coronas, first, end, eye);
    });
    JobSystem::ParallelForRange(body, coronas.count, 0);

    const Material* bound = nullptr;
    for (Engine::Actor* actor : coronas) {
        const Engine::Actor::Corona& corona = actor->corona;
        const float fade = corona.fadeOut;
        if (fade <= 0.0f)
            continue;
        const float distance = (actor->origin - eye).Length();
        if (distance > corona.range)
            continue;
        // At the eye the size is the near one, also for a range of 0.
        const float along = distance > 0.0f ? distance / corona.range : 0.0f;
        const float half = along * (corona.farSize - corona.nearSize) + corona.nearSize;
        Material* material = materials ? materials->FindMaterial(corona.material) : nullptr;
        if (!material)
            continue;
        if (material != bound) {
            if (!material->loaded && device)
                materials->LoadMaterial(*device, *material, false);
            if (!material->Bind(cb, MaterialPass::kBase, nullptr))
                continue;
            bound = material;
            cb.SetUniformMat4("proj", &view.viewProjection.rows[0].x);
        }
        auto* quad = static_cast<PosColorUvVertex*>(cb.BeginQuad(sizeof(PosColorUvVertex)));
        if (!quad)
            continue;
        const int32_t k = FadeScale(fade);
        const uint8_t colour[4] = {uint8_t(corona.color.r * k >> 8), uint8_t(corona.color.g * k >> 8),
                                   uint8_t(corona.color.b * k >> 8), uint8_t(corona.color.a * k >> 8)};
        const Geom::Vec3 a = axisA * half, b = axisB * half;
        const Geom::Vec3 corners[4] = {actor->origin + a + b, actor->origin - a + b, actor->origin - a - b,
                                       actor->origin + a - b};
        const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int32_t v = 0; v < 4; ++v) {
            PosColorUvVertex vertex;
            vertex.x = corners[v].x;
            vertex.y = corners[v].y;
            vertex.z = corners[v].z;
            for (int32_t c = 0; c < 4; ++c)
                vertex.color[c] = colour[c];
            const Unorm16x2 uv = PackUnorm16x2(uvs[v][0], uvs[v][1]);
            vertex.u = uv.u;
            vertex.v = uv.v;
            cb.WriteVertices(quad + v, &vertex, sizeof(vertex));
        }
        cb.EndPrimitive();
    }
    cb.SetDepthTest(true);
}
