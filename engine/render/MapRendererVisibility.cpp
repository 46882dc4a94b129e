// Visibility's driver: the frame stamp, the view handed to the visibility
// job, the choice of the collection mode, and the actors of mode 0.
#include "core/object/Package.h"
#include "core/system/CVarTable.h"
#include "core/system/Profiler.h"
#include "core/system/Stopwatch.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/Actor.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/map/MapFile.h"

namespace {

constexpr int32_t kFlagsWithoutCulling = RenderViewFlags::kShadowView | RenderViewFlags::kOpaqueWorldOnly;

// The stamps never reach the sign bit: past 0x7FFFFFFF they start again at 1.
constexpr uint32_t kStampLimit = 0x80000000u;

}  // namespace

// The host renders this view next with kVisibilityStarted, so RenderMap only
// waits for the job.
void MapRenderer::SetView(const RenderView& view)
{
    AdvanceFrameStamp();
    if (!visibilityJob)
        return;
    visibilityJob->Wait();                           // a job is never submitted twice
    pendingView = view;
    visibilityJob->SetBody(Job::Body::FromMethod(this, &MapRenderer::VisibilityJob));
    JobSystem::Global()->Add(visibilityJob.Get(), Job::kFlagWorkerThreads);
}

void MapRenderer::VisibilityJob(Job*)
{
    Visibility(pendingView);
}

void MapRenderer::AdvanceFrameStamp()
{
    const uint32_t next = uint32_t(frameStamp) + 1;
    if (next < kStampLimit) {
        frameStamp = int32_t(next);
        return;
    }
    polyStamps.Fill(0);
    for (PortalScreenCache& cache : portalScreenCache)
        cache.stamp = 0;
    for (LeafScreenInfo& leaf : leafScreen)
        leaf.stamp = 0;
    // An actor keeping a stamp of the old run would count as seen by a view
    // of the new one.
    if (mapFile && mapFile->mapHeap)
        for (Core::Object* object : mapFile->mapHeap->children)
            if (Engine::Actor* actor = Engine::AsActor(object))
                actor->renderInfo.visibilityStamp = 0;
    frameStamp = 1;
    // The latch of the old run would turn away every stamp of the new one
    // until the frame ends; the cleared stamps (0) still fall below it.
    lastFrameStamp = 1;
}

void MapRenderer::LatchFrameStamp()
{
    lastFrameStamp = frameStamp;
}

// The visibility job starts the foliage query, so it is waited for first.
void MapRenderer::WaitForJobs()
{
    for (Job* job : {visibilityJob.Get(), foliagePrepareJob.Get(), foliageCullJob.Get(), decalJob.Get(),
                     particleJob.Get()})
        if (job)
            job->Wait();
}

void MapRenderer::ResetVisibility()
{
    WaitForJobs();
    pvsMode = 0;
    eyeLeaf = -1;
}

void MapRenderer::Visibility(const RenderView& view)
{
    ProfileScope scope("RenderMap::Visibility");
    if (!(view.flags & kFlagsWithoutCulling)) {
        cullEye = view.eye;
        cullFrustum = view.frustum;
        // A job may be queued once at a time: a view whose frame never
        // waited for the last query (visibility alone) waits here.
        if (foliagePrepareJob) {
            foliagePrepareJob->Wait();
            // Without foliage the query only empties its lists: not worth
            // waking a worker for, every view.
            if (foliageTriTree.root < 0)
                PrepareFoliage(cullEye, cullFrustum);
            else
                JobSystem::Global()->Add(foliagePrepareJob.Get(), Job::kFlagWorkerThreads);
        }
    }
    backdropVisible = false;
    visibleSkyPolys.Clear();
    for (MaterialBucket& bucket : materialBuckets) {
        bucket.visibleCount = 0;
        for (Array<int32_t>& list : bucket.drawLists)
            list.Clear();
    }
    visibleActors.Clear();
    visibleLeaves.Clear();                           // mode 0 lists no leaf
    eyeLeaf = mapFile ? mapFile->FindLeaf(view.eye) : -1;
    cullView = view;

    if (eyeLeaf < 0) {
        pvsMode = 0;
        if (!mapFile)
            return;
        PreciseStopwatch stopwatch;
        stopwatch.Start();
        const int32_t worldPolys = mapFile->groups.IsEmpty() ? mapFile->polys.count : mapFile->groups[0].polyCount;
        for (int32_t poly = 0; poly < worldPolys; ++poly) {
            CollectPoly(poly, view.eye, view.frustum);
            polyStamps[poly] = frameStamp;
        }
        if (renderer)
            renderer->frameStats.Add64(RenderFrameStats::kVisibilityTimeUs, stopwatch.Elapsed());
        return;
    }
    if (mapFile->leafs[eyeLeaf].visPortalCount == 0) {
        BeginPVSPlain(eyeLeaf, view, view.frustum);
        return;
    }
    if (CVars::r_dynamicpvs.value != 0) {
        if (view.flags & RenderViewFlags::kShadowView) {
            CollectPVSShadowSimple(eyeLeaf, view, view.frustum);
            return;
        }
        if (!(view.flags & RenderViewFlags::kOpaqueWorldOnly)) {
            CollectPVSDynamic(eyeLeaf, view, view.frustum);
            return;
        }
    }
    if (CVars::r_refinepvs.value != 0)
        CollectPVSRefined(eyeLeaf, view, view.frustum);
    else
        BeginPVSPlain(eyeLeaf, view, view.frustum);
}

void MapRenderer::FinishVisibility()
{
    if (visibilityJob)
        visibilityJob->Wait();
    switch (pvsMode) {
    case 0: CollectVisibleActors(); break;
    case 1: FinalizePVSPlain(); break;
    case 2: FinalizePVSRefined(); break;
    case 3: FinalizePVSDynamic(); break;
    default: break;
    }
}

// The shadow flood finishes here too, after its leaves already listed their
// actors: an actor stamped by this view is not listed again, and every actor
// listed here is stamped.
void MapRenderer::CollectVisibleActors()
{
    if (!mapFile || !mapFile->mapHeap)
        return;
    PreciseStopwatch stopwatch;
    stopwatch.Start();
    const Geom::Frustum& frustum = cullView.frustum;
    for (Core::Object* object : mapFile->mapHeap->children) {
        Engine::Actor* actor = Engine::AsActor(object);
        if (!actor || actor->renderInfo.visibilityStamp == frameStamp)
            continue;
        if (!frustum.IntersectsBox(actor->renderInfo.box))
            continue;
        actor->renderInfo.visibilityStamp = frameStamp;
        visibleActors.Add(VisibleActor{actor, 0.0f});
    }
    if (renderer)
        renderer->frameStats.Add64(RenderFrameStats::kVisibilityTimeUs, stopwatch.Elapsed());
}
