// The collection modes over the compiled map's visibility sets: the plain
// PVS of the eye's leaf, the PVS refined through the eye leaf's visportals,
// and the shadow views' flood. Closed zone portals do not stop any of them.
#include <utility>

#include "core/system/Stopwatch.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/map/MapFile.h"

namespace {

// An eye this close to a visportal's plane sees through all of it.
constexpr float kPortalPlaneTolerance = 0.1f;
// How far behind the eye the refined mode's frustum starts.
constexpr float kRefinedEyeBackOff = 0.1f;
// How far behind the eye the shadow flood's near plane moves.
constexpr float kShadowEyeBackOff = 1.0f / 144.0f;

// The visportal's plane, facing its source leaf.
Geom::Plane3 VisPortalPlane(const MapFile& map, const MapVisPortal& visPortal)
{
    const Geom::Plane3& plane = map.planes[map.portals[visPortal.portal].plane];
    return visPortal.side != 0 ? -plane : plane;
}

bool BehindAllPlanes(const Array<Geom::Plane3>& planes, const Geom::Box3& box)
{
    for (const Geom::Plane3& plane : planes)
        if (Geom::BoxInFrontOfPlane(plane, box))
            return false;
    return true;
}

void AddPvsTime(Renderer* renderer, RenderFrameStats::Word word, uint64_t microseconds)
{
    if (renderer)
        renderer->frameStats.Add64(word, microseconds);
}

}  // namespace

// The walk waits for the finishing step, which runs on the main thread.
void MapRenderer::BeginPVSPlain(int32_t, const RenderView&, const Geom::Frustum&)
{
    pvsMode = 1;
}

void MapRenderer::FinalizePVSPlain()
{
    PreciseStopwatch stopwatch;
    stopwatch.Start();
    visibleLeaves.Clear();
    if (!mapFile || eyeLeaf < 0)
        return;
    DrawLeafPortals(eyeLeaf);
    const uint64_t beforeWalk = stopwatch.Elapsed();
    const MapLeaf& camera = mapFile->leafs[eyeLeaf];
    PvsIterator pvs = mapFile->BeginPvs(camera.pvsOffset, camera.pvsLength);
    for (int32_t leaf = pvs.Next(); leaf >= 0; leaf = pvs.Next())
        CollectLeafClipped(cullView, cullView.frustum, leaf, frameStamp);
    if (renderer)
        renderer->frameStats.Add(RenderFrameStats::kVisibleLeafCount, uint32_t(visibleLeaves.count));
    AddPvsTime(renderer, RenderFrameStats::kVisibilityTimeUs, stopwatch.Elapsed());
    AddPvsTime(renderer, RenderFrameStats::kPvsTimeUs, beforeWalk);
}

void MapRenderer::CollectPVSRefined(int32_t cameraLeaf, const RenderView& view, const Geom::Frustum& frustum)
{
    PreciseStopwatch stopwatch;
    stopwatch.Start();
    pvsMode = 2;
    visibleLeaves.Clear();
    const int32_t leafCount = mapFile ? mapFile->leafs.count : 0;
    for (BitSet* set : {&pvsWork, &pvsReached, &pvsCandidates}) {
        set->Resize(leafCount);
        set->ClearAll();
    }
    if (!mapFile)
        return;
    const MapFile& map = *mapFile;
    const Geom::Vec3& eye = view.eye;

    // The frustum's sides and near plane moved back to pass through a point
    // behind the eye, so portals right at the eye are not cut away.
    Geom::Frustum widened = frustum;
    const Geom::Vec3 behindEye = eye + frustum.planes[0].n * kRefinedEyeBackOff;
    for (int32_t i = 0; i < 5; ++i)
        widened.planes[i].d = -Geom::Dot(widened.planes[i].n, behindEye);
    widened.bounds.AddPoint(behindEye);

    pvsReached.Set(cameraLeaf);
    DrawLeafPortals(cameraLeaf);
    const MapLeaf& camera = map.leafs[cameraLeaf];
    PvsIterator pvs = map.BeginPvs(camera.pvsOffset, camera.pvsLength);
    for (int32_t leaf = pvs.Next(); leaf >= 0; leaf = pvs.Next())
        if (widened.IntersectsBox(map.leafs[leaf].bounds))
            pvsCandidates.Set(leaf);

    // Each visportal of the eye's leaf lets through the candidates of its
    // own PVS that lie inside the frustum of its clipped winding.
    for (int32_t v = camera.firstVisPortal; v < camera.firstVisPortal + camera.visPortalCount; ++v) {
        const MapVisPortal& visPortal = map.visPortals[v];
        const Geom::Plane3 plane = VisPortalPlane(map, visPortal);
        const float side = plane.Distance(eye);
        if (side < -kPortalPlaneTolerance)
            continue;
        PvsIterator through = map.BeginPvs(visPortal.pvsOffset, visPortal.pvsLength);
        if (side <= kPortalPlaneTolerance) {
            for (int32_t leaf = through.Next(); leaf >= 0; leaf = through.Next())
                pvsReached.Set(leaf);
            continue;
        }
        const MapPortal& portal = map.portals[visPortal.portal];
        if (!widened.IntersectsBox(portal.bounds))
            continue;
        clipPolygon.Clear();
        for (int32_t k = 0; k < portal.pointCount; ++k)
            clipPolygon.points.Add(map.positions[map.indices[portal.firstPoint + k]]);
        widened.ClipPolygon(clipPolygon);
        const int32_t pointCount = clipPolygon.points.count;
        if (pointCount < 3)
            continue;
        portalPlanes.Clear();
        portalPlanes.Add(plane);
        for (int32_t k = 0; k < pointCount; ++k) {
            const Geom::Vec3& from = clipPolygon.points[k];
            const Geom::Vec3& to = clipPolygon.points[k + 1 < pointCount ? k + 1 : 0];
            Geom::Vec3 normal = Geom::Cross(eye - from, to - from);
            normal.Normalize();                      // a degenerate edge keeps its zero normal and rejects nothing
            const Geom::Plane3 edge(normal, -Geom::Dot(normal, from));
            portalPlanes.Add(visPortal.side != 0 ? -edge : edge);
        }
        for (int32_t leaf = through.Next(); leaf >= 0; leaf = through.Next())
            if (pvsCandidates.Test(leaf) && !pvsReached.Test(leaf) &&
                BehindAllPlanes(portalPlanes, map.leafs[leaf].bounds))
                pvsReached.Set(leaf);
    }
    pvsReached.And(pvsCandidates);
    std::swap(pvsReached, pvsCandidates);
    pvsReached.ClearAll();

    // What the portals let through is kept only where a chain of visportals
    // facing the eye leads to it from the eye's leaf.
    pvsWork.Set(cameraLeaf);
    pvsReached.Set(cameraLeaf);
    for (int32_t from = pvsWork.FindNext(0); from >= 0; from = pvsWork.FindNext(0)) {
        const MapLeaf& record = map.leafs[from];
        for (int32_t v = record.firstVisPortal; v < record.firstVisPortal + record.visPortalCount; ++v) {
            const MapVisPortal& visPortal = map.visPortals[v];
            const int32_t target = visPortal.toLeaf;
            if (!pvsCandidates.Test(target) || pvsReached.Test(target) ||
                VisPortalPlane(map, visPortal).Distance(eye) < -kPortalPlaneTolerance ||
                !widened.IntersectsBox(map.portals[visPortal.portal].bounds))
                continue;
            pvsReached.Set(target);
            pvsWork.Set(target);
        }
        pvsWork.Clear(from);
    }
    std::swap(pvsReached, pvsCandidates);
    AddPvsTime(renderer, RenderFrameStats::kVisibilityTimeUs, stopwatch.Elapsed());
    AddPvsTime(renderer, RenderFrameStats::kPvsTimeUs, stopwatch.Elapsed());
}

void MapRenderer::FinalizePVSRefined()
{
    PreciseStopwatch stopwatch;
    stopwatch.Start();
    if (mapFile)
        for (int32_t leaf = pvsCandidates.FindNext(0); leaf >= 0; leaf = pvsCandidates.FindNext(leaf + 1))
            CollectLeaf(cullView, cullView.frustum, leaf, frameStamp);
    AddPvsTime(renderer, RenderFrameStats::kVisibilityTimeUs, stopwatch.Elapsed());
    if (renderer)
        renderer->frameStats.Add(RenderFrameStats::kVisibleLeafCount, uint32_t(visibleLeaves.count));
}

// A leaf is marked when it is taken from the stack, so one pushed through
// two visportals before that is listed and counted twice; the stamps keep
// its polys and actors single.
void MapRenderer::CollectPVSShadowSimple(int32_t cameraLeaf, const RenderView& view, const Geom::Frustum& frustum)
{
    PreciseStopwatch stopwatch;
    stopwatch.Start();
    pvsMode = 0;
    visibleLeaves.Clear();
    const MapFile& map = *mapFile;
    pvsWork.Resize(map.leafs.count);
    pvsWork.ClearAll();

    Geom::Frustum widened = frustum;
    const Geom::Vec3 normal = frustum.planes[0].n;
    const Geom::Vec3 behindEye = view.eye + normal * kShadowEyeBackOff;
    widened.planes[0].d = -Geom::Dot(normal, behindEye);
    widened.bounds.AddPoint(behindEye);

    Array<int32_t> stack;
    stack.Add(cameraLeaf);
    uint32_t popped = 0;
    while (!stack.IsEmpty()) {
        const int32_t leaf = stack.Last();
        stack.SetCount(stack.count - 1);
        ++popped;
        pvsWork.Set(leaf);
        CollectLeaf(view, frustum, leaf, frameStamp);
        const MapLeaf& record = map.leafs[leaf];
        for (int32_t v = record.firstVisPortal; v < record.firstVisPortal + record.visPortalCount; ++v) {
            const MapVisPortal& visPortal = map.visPortals[v];
            const int32_t target = visPortal.toLeaf;
            if (!pvsWork.Test(target) && VisPortalPlane(map, visPortal).Distance(behindEye) >= 0.0f &&
                widened.IntersectsBox(map.portals[visPortal.portal].bounds))
                stack.Add(target);
        }
    }
    if (renderer)
        renderer->frameStats.Add(RenderFrameStats::kVisibleLeafCount, popped);
    AddPvsTime(renderer, RenderFrameStats::kVisibilityTimeUs, stopwatch.Elapsed());
    AddPvsTime(renderer, RenderFrameStats::kPvsTimeUs, stopwatch.Elapsed());
}
