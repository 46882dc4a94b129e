// The particle pass. The frame's particle job sorts the visible effects far
// to near, simulates them and turns their particles into camera-facing
// quads on three nested levels of the job system: effects in ranges,
// emitters one per job, particles in batches of 128 whose quads take slots
// of the emitter's vertex array by an atomic counter (so the quads of an
// emitter come in the order the batches finish). Effects wholly inside the
// frustum skip the per-particle culling. RenderParticles waits for the job
// and draws each emitter with its material as one indexed draw over a shared
// quad index list, or quad by quad when that cannot be had.
#include <cstring>

#include "app/render/CommandBufferBase.h"
#include "app/render/RenderTypes.h"
#include "core/containers/Sort.h"
#include "core/system/Profiler.h"
#include "core/threads/Atomic.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/ParticleQuads.h"
#include "engine/render/Renderer.h"
#include "engine/resources/MaterialCache.h"

namespace {

constexpr int32_t kParticleBatch = 128;
constexpr int32_t kFloatsPerVertex = int32_t(sizeof(PosColorUvVertex) / sizeof(float));
constexpr int32_t kVertexBytes = int32_t(sizeof(PosColorUvVertex));
static_assert(kVertexBytes == 20 && kFloatsPerVertex * int32_t(sizeof(float)) == kVertexBytes);

Engine::ParticleEffect& EffectOf(Engine::Actor* actor)
{
    return *static_cast<Engine::ParticleEffect*>(actor);
}

}  // namespace

void MapRenderer::ParticleJob(const RenderView& view)
{
    PrepareParticles(view);
}

void MapRenderer::PrepareParticles(const RenderView& view)
{
    ProfileScope scope("MapRenderer::PrepareParticles");
    const Geom::Mat4 inverse = view.viewMatrix.Inverted();
    const ParticleQuadAxes axes{inverse.rows[0].Xyz(), inverse.rows[1].Xyz(), inverse.rows[2].Xyz()};
    if (visibleParticleEffects.IsEmpty())
        return;
    {
        ProfileScope sortScope("SortVisParticles");
        SortVisibleParticleEffects(visibleParticleEffects, 0, visibleParticleEffects.count - 1, view);
    }
    JobSystem::RangeBody body;
    body.BindLambda([this, &axes, &view](int32_t first, int32_t end, int32_t) {
        PrepareParticleRange(first, end, axes, view);
    });
    JobSystem::ParallelForRange(body, visibleParticleEffects.count, 0);
}

// Farthest first by the squared distance of the origins from the eye.
void MapRenderer::SortVisibleParticleEffects(Array<Engine::Actor*>& effects, int32_t first, int32_t last,
                                             const RenderView& view)
{
    const Geom::Vec3 eye = view.eye;
    QuickSort(effects.items, first, last, [&eye](const Engine::Actor* a, const Engine::Actor* b) {
        return (a->origin - eye).LengthSq() > (b->origin - eye).LengthSq();
    });
}

void MapRenderer::PrepareParticleRange(int32_t first, int32_t end, const ParticleQuadAxes& axes,
                                       const RenderView& view)
{
    {
        ProfileScope scope("SimulateParticles", 3);
        for (int32_t i = first; i < end; ++i)
            EffectOf(visibleParticleEffects[i]).Simulate();
    }
    ProfileScope scope("PrepareParticleVerts", 3);
    for (int32_t i = first; i < end; ++i) {
        Engine::ParticleEffect& effect = EffectOf(visibleParticleEffects[i]);
        Geom::Box3 box = effect.renderInfo.localBox;
        box.Transform(effect.localToWorld);
        const bool fullyInside = IsBoxInsideFrustum(box, view.frustum);
        JobSystem::IndexBody body;
        body.BindLambda([&effect, &axes, &view, fullyInside](int32_t emitter, int32_t) {
            PrepareEmitterVertices(effect.emitters[emitter], axes, view.frustum, fullyInside);
        });
        JobSystem::ParallelFor(body, effect.emitters.count, 1);
    }
}

void MapRenderer::PrepareEmitterVertices(Engine::ParticleEffect::EmitterState& emitter, const ParticleQuadAxes& axes,
                                         const Geom::Frustum& frustum, bool fullyInside)
{
    if (!emitter.vertices.SetCount(4 * kFloatsPerVertex * emitter.particles.count)) {
        emitter.vertices.Clear();
        return;
    }
    volatile int32_t emitted = 0;
    JobSystem::RangeBody body;
    body.BindLambda([&](int32_t first, int32_t end, int32_t) {
        PrepareParticleBatch(emitter, first, end, axes, frustum, fullyInside, emitted);
    });
    JobSystem::ParallelForRange(body, emitter.particles.count, kParticleBatch);
    emitter.vertices.SetCount(AtomicLoad(&emitted) * kFloatsPerVertex);
}

void MapRenderer::PrepareParticleBatch(Engine::ParticleEffect::EmitterState& emitter, int32_t first, int32_t end,
                                       const ParticleQuadAxes& axes, const Geom::Frustum& frustum, bool fullyInside,
                                       volatile int32_t& emitted)
{
    ProfileScope scope("Prepare particle batch", 9);
    for (int32_t i = first; i < end; ++i) {
        const Engine::ParticleEffect::Particle& particle = emitter.particles[i];
        Geom::Vec3 corners[4];
        ParticleQuadCorners(particle, emitter.stretch, axes, corners);
        if (!fullyInside) {
            Geom::Box3 box;
            box.Clear();
            for (const Geom::Vec3& corner : corners)
                box.AddPoint(corner);
            if (!frustum.IntersectsBox(box))
                continue;
        }
        PosColorUvVertex quad[4];
        WriteParticleQuad(particle, corners, quad);
        const int32_t slot = AtomicFetchAdd(&emitted, 4);
        std::memcpy(emitter.vertices.items + slot * kFloatsPerVertex, quad, sizeof(quad));
    }
}

// Quad k: 4k, 4k + 1, 4k + 3 and 4k + 1, 4k + 2, 4k + 3.
void MapRenderer::BuildParticleQuadIndices()
{
    if (!particleQuadIndices.SetCount(6 * kParticleQuadsPerDraw))
        return;
    for (int32_t k = 0; k < kParticleQuadsPerDraw; ++k) {
        const uint16_t base = uint16_t(4 * k);
        uint16_t* out = particleQuadIndices.items + 6 * k;
        out[0] = base;
        out[1] = uint16_t(base + 1);
        out[2] = uint16_t(base + 3);
        out[3] = uint16_t(base + 1);
        out[4] = uint16_t(base + 2);
        out[5] = uint16_t(base + 3);
    }
}

// A material that fails to bind leaves the one bound before as the bound
// one, so the next emitter of the failed material tries again rather than
// drawing with another material's state.
void MapRenderer::RenderParticles(const RenderView& view)
{
    ProfileScope scope("MapRenderer::RenderParticles");
    if (particleQuadIndices.IsEmpty())
        BuildParticleQuadIndices();
    if (particleJob)
        particleJob->Wait();
    // Without effects the frame's state is left as it is.
    CommandBufferBase* commandBuffer = GetCommandBuffer();
    if (!commandBuffer || !materials || visibleParticleEffects.IsEmpty())
        return;
    CommandBufferBase& cb = *commandBuffer;
    cb.BindDynamicVertexBuffer();
    cb.BindDynamicIndexBuffer();
    cb.SetViewport(view.viewport);
    const Material* bound = nullptr;
    uint32_t quads = 0;
    for (Engine::Actor* actor : visibleParticleEffects) {
        Engine::ParticleEffect& effect = EffectOf(actor);
        for (const Engine::ParticleEffect::EmitterState& emitter : effect.emitters) {
            const int32_t n = emitter.vertices.count / kFloatsPerVertex;
            if (n == 0)
                continue;
            Material* material = materials->FindMaterial(emitter.material);
            if (!material)
                continue;
            if (material != bound && !(bound = BindImmediateMaterial(cb, *material, view)))
                continue;
            const int32_t indexCount = n * 6 / 4;
            void* block = indexCount <= particleQuadIndices.count
                              ? cb.BeginIndexedPrimitive(Render::kTriangles, n, kVertexBytes,
                                                         particleQuadIndices.items, indexCount)
                              : nullptr;
            if (block) {
                cb.WriteVertices(block, emitter.vertices.items, n * kVertexBytes);
                cb.EndPrimitive();
                quads += uint32_t(n / 4);
                continue;
            }
            for (int32_t q = 0; q < n / 4; ++q) {
                void* fan = cb.BeginQuad(kVertexBytes);
                if (!fan)
                    continue;
                cb.WriteVertices(fan, emitter.vertices.items + q * 4 * kFloatsPerVertex, 4 * kVertexBytes);
                cb.EndPrimitive();
                ++quads;
            }
        }
        effect.UpdateRenderTransform();
    }
    cb.SetPolygonOffset(0.0f, 0.0f);
    renderer->frameStats.Add(RenderFrameStats::kParticleQuadsDrawn, quads);
}
