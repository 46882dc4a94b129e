// The map render frame: one view drawn in a fixed order. Visibility first
// (its job waited for, its mode's actor list finished), actors too small on
// screen dropped, the backdrop scene, the debug capsules, the movable
// brushes filed after visibility, the jobs of the effect passes started,
// then the sorted depth prepass and world passes with the model and effect
// passes between them, and particles and coronas last.
#include <cstring>

#include "app/render/CommandBufferBase.h"
#include "core/containers/Hash.h"
#include "core/containers/Sort.h"
#include "core/object/Package.h"
#include "core/system/CVarTable.h"
#include "core/system/Profiler.h"
#include "core/system/Stopwatch.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/Brush.h"
#include "engine/objects/Model.h"
#include "engine/objects/ParticleEffect.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/map/MapFile.h"
#include "geom/Vec4.h"

namespace {

constexpr float kMinScreenFraction = 0.006666667f;   // 1/150 of the screen
constexpr uint32_t kBrushBoxColour = 0xffffffffu;
constexpr uint32_t kActorBoxColour = 0xff00ffffu;
constexpr uint32_t kCapsuleColour = 0xff4080ffu;     // 0xAARRGGBB

// A 0xAARRGGBB value as the colour word of a debug primitive (bytes r, g, b, a).
uint32_t ArgbToColourWord(uint32_t argb)
{
    const uint32_t r = (argb >> 16) & 0xffu;
    const uint32_t g = (argb >> 8) & 0xffu;
    const uint32_t b = argb & 0xffu;
    return r | g << 8 | b << 16 | (argb & 0xff000000u);
}

void SubmitFrameJob(Job* job)
{
    if (JobSystem* system = JobSystem::Global())
        system->Add(job, Job::kFlagWorkerThreads);
}

void WaitForFrameJob(Job* job)
{
    if (job)
        job->Wait();
}

bool ActorIsA(const Engine::Actor* actor, ClassDesc* type)
{
    return type && actor->IsA(type);
}

}  // namespace

// Without Init (no owner) there is nothing to draw with.
void MapRenderer::RenderMap(const RenderView& sourceView)
{
    if (!renderer)
        return;
    ProfileScope scope("MapRenderer::RenderMap");
    PreciseStopwatch stopwatch;
    stopwatch.Start();
    if ((sourceView.flags & RenderViewFlags::kVisibilityStarted) == 0) {
        AdvanceFrameStamp();
        Visibility(sourceView);
    }
    FinishVisibility();
    RenderFrameStats& stats = renderer->frameStats;
    stats.Add64(RenderFrameStats::kVisibilityWaitTimeUs, stopwatch.Stop());
    const RenderView view = sourceView;
    const bool shadowView = (view.flags & RenderViewFlags::kShadowView) != 0;
    const bool effectPasses = (view.flags & (RenderViewFlags::kShadowView | RenderViewFlags::kOpaqueWorldOnly)) == 0;

    CullSmallActors(view);
    if (shadowView)
        backdropVisible = false;
    stats.Add(RenderFrameStats::kBackdropViews, backdropVisible ? 1u : 0u);
    stats.Add(RenderFrameStats::kVisibleActorCount, uint32_t(visibleActors.count));
    const int32_t stamp = frameStamp;

    RenderBackdrop(view);
    if (CVars::r_collision.value)
        AddCollisionShapes();
    CollectVisibleBrushes(view, stamp, shadowView);

    CommandBufferBase* commandBuffer = GetCommandBuffer();
    if (commandBuffer)
        commandBuffer->SetVertexBuffer(nullptr);
    UpdateLightmapCells();
    WaitForFrameJob(foliagePrepareJob.Get());
    if (effectPasses)
        StartFoliageCull(view);
    SortVisibleActors(view.eye);
    if (effectPasses)
        StartEffectJobs(stamp, view);

    const int32_t worldPolyCount = mapFile && mapFile->groups.count > 0 ? mapFile->groups[0].polyCount : 0;
    SortDrawLists();
    SortModels(view);
    const bool wantsModelPrepass = CVars::r_depth_prepass_models.value != 0;
    const bool prepassDrawn =
        CVars::r_depth_prepass.value && !shadowView && RenderDepthPrepass(view, wantsModelPrepass);
    const bool prepassModels = prepassDrawn && wantsModelPrepass;

    RenderWorldPass(view, 0, worldPolyCount, prepassDrawn);
    if (commandBuffer)
        commandBuffer->SetDepthWrite(true);
    const bool opaqueWorldOnly = (view.flags & RenderViewFlags::kOpaqueWorldOnly) != 0;
    if (!opaqueWorldOnly)
        RenderModels(view, (shadowView ? ModelPassFlags::kDepthOnly : 0) |
                               (prepassModels ? ModelPassFlags::kOverDepth : 0));
    if (!shadowView) {
        if (commandBuffer) {
            commandBuffer->BindDynamicVertexBuffer();
            commandBuffer->BindDynamicIndexBuffer();
        }
        if (!opaqueWorldOnly) {
            RenderFoliage(view);
            RenderDynamicLightsDeferred(stamp, view);
            RenderDecals(view);
            RenderFog(view);
            RenderModels(view, ModelPassFlags::kTranslucent);
            RenderWorldPass(view, 1, worldPolyCount, prepassDrawn);
        }
    }
    if (effectPasses) {
        RenderParticles(view);
        RenderCoronas(view);
    }
}

bool MapRenderer::IsContributionCulled(const Geom::Vec3& eye, const Geom::Box3& box, const Geom::Mat4& projection)
{
    const Geom::Vec3 centre = box.Center();
    const float distance = (centre - eye).Length();
    const float radius = (box.maxv - centre).Length();
    const Geom::Vec4 p = Geom::Vec4(radius, radius, distance > 1.0f ? distance : 1.0f, 1.0f) * projection;
    const float extent = p.x > p.y ? p.x : p.y;
    return 2.0f * extent / p.w < kMinScreenFraction;
}

// A culled entry takes the last one's place, which is tested in its turn.
void MapRenderer::CullSmallActors(const RenderView& view)
{
    ProfileScope scope("Contribution culling");
    for (int32_t i = 0; i < visibleActors.count;) {
        if (IsContributionCulled(view.eye, visibleActors[i].actor->renderInfo.box, view.projection)) {
            visibleActors[i] = visibleActors[visibleActors.count - 1];
            visibleActors.SetCount(visibleActors.count - 1);
        } else {
            ++i;
        }
    }
}

// Every view, shadow views included: the capsules belong to the physics,
// not to what the camera sees.
void MapRenderer::AddCollisionShapes()
{
    if (!mapFile || !mapFile->mapHeap)
        return;
    const Ref<Core::Package> heap = mapFile->mapHeap;
    for (Core::Object* object : heap->children) {
        if (!object || !object->IsA(Engine::PhysActor::StaticClass()))
            continue;
        auto* actor = static_cast<Engine::PhysActor*>(object);
        const uint32_t argb =
            CVars::r_colorize_islands.value ? HashInt(uint32_t(actor->islandIndex)) | 0xff000000u : kCapsuleColour;
        renderer->DebugCollisionShape(actor, ArgbToColourWord(argb));
    }
}

// Movable brushes are filed into the draw lists here, after visibility, from
// the geometry they have now.
void MapRenderer::CollectVisibleBrushes(const RenderView& view, int32_t stamp, bool shadowView)
{
    const bool wireframe = CVars::r_wireframe.value && !shadowView;
    for (int32_t i = 0; i < visibleActors.count; ++i) {
        Engine::Actor* actor = visibleActors[i].actor;
        if (ActorIsA(actor, Engine::Brush::StaticClass()) && static_cast<Engine::Brush*>(actor)->IsVisibleNonCsg()) {
            if (wireframe)
                renderer->DebugBox(actor->renderInfo.box, kBrushBoxColour);
            const int32_t region = static_cast<Engine::Brush*>(actor)->mapBrush;
            if (!mapFile || region < 0 || region >= mapFile->groups.count)
                continue;
            MapGroup& group = mapFile->groups[region];
            if (group.dirty) {
                group.dirty = 0;
                UpdateRegionGeometry(actor->localToWorld, region);
            }
            for (int32_t p = group.firstPoly; p < group.firstPoly + group.polyCount; ++p) {
                CollectPoly(p, view.eye, view.frustum);
                polyStamps[p] = stamp;
            }
        } else if (wireframe && (ActorIsA(actor, Engine::Model::StaticClass()) ||
                                 ActorIsA(actor, Engine::ParticleEffect::StaticClass()))) {
            renderer->DebugBox(actor->renderInfo.box, kActorBoxColour);
        }
    }
}

void MapRenderer::StartFoliageCull(const RenderView&)
{
    if (!foliageCullJob)
        return;
    foliageCullJob->Wait();                      // queued once at a time
    if (!foliageTris.IsEmpty())
        SubmitFrameJob(foliageCullJob.Get());
    else
        plantDrawList.Clear();
}

// The bodies get this view's copy; the passes that use the jobs' results
// wait for them.
void MapRenderer::StartEffectJobs(int32_t stamp, const RenderView& view)
{
    if (!decalJob)
        return;
    WaitForFrameJob(decalJob.Get());
    WaitForFrameJob(particleJob.Get());
    decalJob->SetBody(Job::Body::FromLambda([this, stamp, view](Job*) { PrepareDecals(stamp, view); }));
    if (particleJob)
        particleJob->SetBody(Job::Body::FromLambda([this, view](Job*) { ParticleJob(view); }));
    SubmitFrameJob(decalJob.Get());
    visibleParticleEffects.Clear();
    for (const VisibleActor& entry : visibleActors)
        if (ActorIsA(entry.actor, Engine::ParticleEffect::StaticClass()))
            visibleParticleEffects.Add(entry.actor);
    if (particleJob && !visibleParticleEffects.IsEmpty())
        SubmitFrameJob(particleJob.Get());
}

// Farthest first. The keys are non-negative, so their bit patterns read as
// unsigned integers order as the floats do.
void MapRenderer::SortVisibleActors(const Geom::Vec3& eye)
{
    ProfileScope scope("Sort visActors");
    for (VisibleActor& entry : visibleActors)
        entry.sortKey = (entry.actor->origin - eye).LengthSq();
    const auto bits = [](float key) {
        uint32_t pattern;
        std::memcpy(&pattern, &key, sizeof(pattern));
        return pattern;
    };
    QuickSort(visibleActors.items, 0, visibleActors.count - 1,
              [&bits](const VisibleActor& a, const VisibleActor& b) { return bits(a.sortKey) > bits(b.sortKey); });
}
