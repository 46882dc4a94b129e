// The screen-space portal flow of views that are neither shadow views nor
// opaque-only ones: walks of the 64 tiles (MapRendererTileWalk.cpp), merged
// per leaf into the rectangle and the tiles through which it shows; the
// finishing step collects each found leaf against sub-frusta through those
// rectangles, and files what the workers found in order. Both loops go to
// jobs only when their work pays for waking the workers; their results do
// not depend on which worker ran what.
#include "app/render/RenderDevice.h"
#include "core/system/CVarTable.h"
#include "core/system/Profiler.h"
#include "core/system/Stopwatch.h"
#include "core/threads/Atomic.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/PolyFlags.h"
#include "engine/objects/Actor.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/TileMaskRects.h"
#include "engine/resources/map/MapFile.h"

namespace {

constexpr int32_t kTilesPerSide = 8;
// A poly this far behind its plane still counts as facing the eye.
constexpr float kFacingTolerance = 0.1f;

// The plane through the eye with the given normal, normalised unless 0 (a
// degenerate edge keeps its zero normal and rejects nothing).
Geom::Plane3 PlaneThroughEye(Geom::Vec3 normal, const Geom::Vec3& eye)
{
    normal.Normalize();
    return Geom::Plane3(normal, -Geom::Dot(normal, eye));
}

}  // namespace

void MapRenderer::CollectPVSDynamic(int32_t cameraLeaf, const RenderView& view, const Geom::Frustum& frustum)
{
    ProfileScope scope("CollectPVSDynamic");
    PreciseStopwatch stopwatch;
    stopwatch.Start();
    pvsMode = 3;
    visibleLeaves.Clear();
    if (!mapFile) {
        dynamicLeaves.Clear();
        return;
    }
    const MapFile& map = *mapFile;
    const int32_t leafCount = map.leafs.count;
    pvsWork.Resize(leafCount);
    DrawLeafPortals(cameraLeaf);
    pvsWorkers.Resize(JobSystem::Global()->GetThreadCount());
    portalScreenCache.Resize(map.visPortals.count);

    // Column 7 and row 7 take what the division leaves over.
    const Rect& viewport = view.viewport;
    const int32_t tileW = viewport.w / kTilesPerSide, tileH = viewport.h / kTilesPerSide;
    int32_t x[kTilesPerSide], w[kTilesPerSide], y[kTilesPerSide], h[kTilesPerSide];
    for (int32_t i = 0; i < kTilesPerSide; ++i) {
        x[i] = viewport.x + i * tileW;
        y[i] = viewport.y + i * tileH;
        w[i] = tileW;
        h[i] = tileH;
    }
    w[kTilesPerSide - 1] = viewport.w - (kTilesPerSide - 1) * tileW;
    h[kTilesPerSide - 1] = viewport.h - (kTilesPerSide - 1) * tileH;
    for (int32_t row = 0; row < kTilesPerSide; ++row)
        for (int32_t column = 0; column < kTilesPerSide; ++column)
            tileRects[row * kTilesPerSide + column] = Rect(x[column], y[row], w[column], h[row]);

    for (PvsWorker& worker : pvsWorkers) {
        AtomicExchange(&worker.needsInit, 1);
        AtomicExchange(&worker.hasResults, 0);
    }
    const int32_t caller = JobSystem::Global()->GetCurrentWorkerIndex();
    int32_t walkTiles[kTileCount];
    const int32_t walkCount =
        FoldTilesWithoutPortals(caller, cameraLeaf, view.eye, frustum, viewport, view.viewProjection, walkTiles);
    const auto walk = [&](int32_t item, int32_t worker) {
        const int32_t tile = walkTiles[item];
        CollectPVSDynamicInternal(worker, tile, cameraLeaf, view.eye, frustum, tileRects[tile], viewport,
                                  view.viewProjection);
    };
    if (walkCount > 0) {
        // The first walk, on the caller, tells what the others will cost.
        walk(0, caller);
        const int64_t work = int64_t(pvsWorkers[caller].walkSteps) * (walkCount - 1);
        if (work < dynamicSerialWork) {
            for (int32_t item = 1; item < walkCount; ++item)
                walk(item, caller);
        } else {
            JobSystem::ParallelFor(JobSystem::IndexBody::FromLambda([&](int32_t item, int32_t worker) {
                                       walk(item + 1, worker);
                                   }),
                                   walkCount - 1, 1);
        }
    }

    leafScreen.Resize(leafCount);
    dynamicLeaves.Clear();
    bool first = true;
    for (PvsWorker& worker : pvsWorkers) {
        if (AtomicLoad(&worker.hasResults) == 0)
            continue;
        if (first)
            pvsWork = worker.accumLeaves;
        else
            pvsWork.Or(worker.accumLeaves);
        first = false;
        for (int32_t leaf = worker.accumLeaves.FindNext(0); leaf >= 0; leaf = worker.accumLeaves.FindNext(leaf + 1)) {
            LeafScreenInfo& info = leafScreen[leaf];
            if (info.stamp != frameStamp) {
                info = LeafScreenInfo{};
                info.stamp = frameStamp;
            }
            const PvsWorker::LeafState& seen = worker.leaves[leaf];
            if (seen.outside)
                continue;
            info.bounds.Union(seen.accumBounds);
            info.tileMask[0] |= seen.tileMask[0];
            info.tileMask[1] |= seen.tileMask[1];
        }
    }
    for (int32_t leaf = pvsWork.FindNext(0); leaf >= 0; leaf = pvsWork.FindNext(leaf + 1))
        dynamicLeaves.Add(leaf);
    if (renderer) {
        renderer->frameStats.Add64(RenderFrameStats::kVisibilityTimeUs, stopwatch.Elapsed());
        renderer->frameStats.Add64(RenderFrameStats::kPvsTimeUs, stopwatch.Elapsed());
    }
}

void MapRenderer::FinalizePVSDynamic()
{
    ProfileScope scope("CollectPVSDynamic [Finalize]");
    PreciseStopwatch stopwatch;
    stopwatch.Start();
    if (!mapFile)
        return;
    cullInverseViewProjection = cullView.viewProjection.Inverted();
    if (CVars::r_refinepvs.value != 0) {
        // The workers' lists are made ready here, where they are used: the
        // variable may have changed since the tile walks.
        for (PvsWorker& worker : pvsWorkers) {
            worker.polyStamps.Resize(polyStamps.count);
            worker.polys.Clear();
            worker.actors.Clear();
            worker.NextStamp();
        }
        // The polys and actors the sub-frusta will test.
        int64_t work = 0;
        for (int32_t leaf : dynamicLeaves)
            work += mapFile->leafs[leaf].polyCount + leafActors[leaf].count;
        if (work < dynamicSerialWork) {
            const int32_t caller = JobSystem::Global()->GetCurrentWorkerIndex();
            for (int32_t item = 0; item < dynamicLeaves.count; ++item)
                BuildFrusta(item, caller);
        } else {
            JobSystem::ParallelFor(JobSystem::IndexBody::FromMethod(this, &MapRenderer::BuildFrusta),
                                   dynamicLeaves.count, 1);
        }
        visibleLeaves = dynamicLeaves;
        // The workers' lists hold a poly or actor once per worker; the
        // frame's stamps keep them single over all workers.
        for (PvsWorker& worker : pvsWorkers) {
            for (int32_t poly : worker.polys) {
                if (polyStamps[poly] == frameStamp)
                    continue;
                polyStamps[poly] = frameStamp;
                FilePoly(poly);
            }
            for (Engine::Actor* actor : worker.actors) {
                if (actor->renderInfo.visibilityStamp == frameStamp)
                    continue;
                actor->renderInfo.visibilityStamp = frameStamp;
                visibleActors.Add(VisibleActor{actor, 0.0f});
            }
        }
    } else {
        for (int32_t leaf : dynamicLeaves)
            CollectLeaf(cullView, cullView.frustum, leaf, frameStamp);
    }
    if (renderer) {
        renderer->frameStats.Add(RenderFrameStats::kVisibleLeafCount, uint32_t(visibleLeaves.count));
        renderer->frameStats.Add64(RenderFrameStats::kVisibilityTimeUs, stopwatch.Elapsed());
    }
}

// The corners are unprojected through cullView's own viewport: the device's
// is whatever the last replay left, and jobs must not read device state.
void MapRenderer::BuildFrusta(int32_t item, int32_t worker)
{
    ProfileScope scope("buildFrusta [vis]");
    const int32_t leaf = dynamicLeaves[item];
    const LeafScreenInfo& info = leafScreen[leaf];
    PvsWorker& state = pvsWorkers[worker];
    const uint64_t mask = uint64_t(info.tileMask[0]) | uint64_t(info.tileMask[1]) << 32;
    TileMaskRects(tileRects, mask, state.tiles);

    const bool masked = CVars::r_maskrefinepvs.value != 0;
    const Geom::Vec3& eye = cullView.eye;
    for (const Rect& rect : state.tiles) {
        if (rect.w <= 0 || rect.h <= 0)
            continue;
        ScreenBounds bounds = info.bounds;
        if (masked)
            bounds.Intersect(ScreenBounds{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h});
        Geom::Frustum sub = cullView.frustum;
        if (!bounds.IsEmpty()) {
            Geom::Vec3 c[4] = {{float(bounds.x0), float(bounds.y0), 0.0f},
                               {float(bounds.x1), float(bounds.y0), 0.0f},
                               {float(bounds.x1), float(bounds.y1), 0.0f},
                               {float(bounds.x0), float(bounds.y1), 0.0f}};
            for (Geom::Vec3& corner : c)
                RenderDevice::UnprojectFromViewport(corner, cullInverseViewProjection, cullView.viewport);
            sub.planes[1] = PlaneThroughEye(Geom::Cross(c[0] - eye, c[3] - eye), eye);
            sub.planes[2] = PlaneThroughEye(Geom::Cross(c[2] - eye, c[1] - eye), eye);
            sub.planes[3] = PlaneThroughEye(Geom::Cross(c[1] - eye, c[0] - eye), eye);
            sub.planes[4] = PlaneThroughEye(Geom::Cross(c[3] - eye, c[2] - eye), eye);
        }
        CollectLeafForWorker(worker, eye, sub, leaf);
        if (!masked)
            break;
    }
}

// A poly is stamped only once it passes a sub-frustum, so one that fails
// this rectangle may still pass the next.
void MapRenderer::CollectLeafForWorker(int32_t worker, const Geom::Vec3& eye, const Geom::Frustum& frustum,
                                       int32_t leaf)
{
    PvsWorker& state = pvsWorkers[worker];
    const int32_t stamp = state.stamp;
    const MapLeaf& record = mapFile->leafs[leaf];
    for (int32_t i = 0; i < record.polyCount; ++i) {
        const int32_t poly = int32_t(mapFile->indices[record.polyListFirst + i]);
        if (state.polyStamps[poly] == stamp)
            continue;
        const MapPoly& polyRecord = mapFile->polys[poly];
        if (!frustum.IntersectsBox(polyRecord.bounds))
            continue;
        state.polyStamps[poly] = stamp;
        const uint32_t flags = polyRecord.flags;
        if (flags & PF_INVISIBLE)
            continue;
        if (!(flags & (PF_NO_PLANE | PF_BOTHSIDED)) &&
            mapFile->planes[polyRecord.planeIndex].Distance(eye) < -kFacingTolerance)
            continue;
        state.polys.Add(poly);
    }
    ProfileScope scope("VisActors");
    for (Engine::Actor* actor : leafActors[leaf])
        if (frustum.IntersectsBox(actor->renderInfo.box))
            state.actors.Add(actor);
}
