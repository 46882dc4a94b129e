// The frame's decals. The decal job collects those whose poly visibility
// stamped this frame and that pass the view's culling: the permanent ones in
// parallel batches merged in array order, then the ring in ring order. The
// decal pass draws them as faded triangle fans, binding a material only when
// it changes along the list.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/render/CommandBufferBase.h"
#include "app/render/ImmediateGeometry.h"
#include "app/render/RenderTypes.h"
#include "core/containers/StackArray.h"
#include "core/system/Profiler.h"
#include "core/threads/JobSystem.h"
#include "core/threads/ParallelFor.h"
#include "engine/objects/Brush.h"
#include "engine/render/MapRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/resources/MaterialCache.h"
#include "engine/resources/map/MapFile.h"

namespace {

using Decal = Engine::MapInfo::Decal;

constexpr int32_t kDecalGrain = 5000;
constexpr int32_t kDecalListInline = 5000;
constexpr float kDecalBehindPlaneTolerance = -1.0f / 144.0f;
constexpr int32_t kDecalCullMode = 0;

// Decal records come from map files and save games: one whose fields would
// index past the vertices, the material names or the groups is none.
bool IsWholeDecal(const Decal& decal, const Engine::MapInfo& info, const MapFile& map)
{
    return decal.vertexCount > 0 && decal.vertexCount <= Engine::MapInfo::kDecalVertices && decal.mi >= 0 &&
           decal.mi < info.decalMaterials.count && decal.bi >= -1 && decal.bi < map.groups.count;
}

// The brush carrying a group's decals, or null.
Engine::Brush* GroupBrush(const MapFile& map, int32_t group)
{
    if (group < 0 || group >= map.groups.count)
        return nullptr;
    Core::Object* owner = map.groups[group].owner.Get();
    return owner && owner->IsA(Engine::Brush::StaticClass()) ? static_cast<Engine::Brush*>(owner) : nullptr;
}

// Whether a stamp is the frame's or later, across the counter's wrap.
bool StampedSince(int32_t polyStamp, int32_t stamp)
{
    return int32_t(uint32_t(polyStamp) - uint32_t(stamp)) >= 0;
}

uint8_t DecalAlpha(const Decal& decal)
{
    float alpha = decal.lifetime < decal.lifetimeMin ? decal.lifetime / decal.lifetimeMin : 1.0f;
    if (!(alpha > 0.0f))
        alpha = 0.0f;                                // NaN too
    return uint8_t(std::round(std::min(alpha, 1.0f) * 255.0f));
}

// A sorted run inserted where it keeps the list ordered by address.
void MergeByAddress(Array<Decal*>& list, const Array<Decal*>& run)
{
    const uintptr_t first = uintptr_t(run[0]);
    int32_t low = 0, high = list.count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (uintptr_t(list[middle]) < first)
            low = middle + 1;
        else
            high = middle;
    }
    const int32_t oldCount = list.count;
    if (!list.SetCount(oldCount + run.count))
        return;
    std::memmove(list.items + low + run.count, list.items + low, size_t(oldCount - low) * sizeof(Decal*));
    std::memcpy(list.items + low, run.items, size_t(run.count) * sizeof(Decal*));
}

// The test in order: a whole decal, its poly stamped this frame, then for a
// world decal the eye in front of its plane (filled on first use), for a
// brush decal its box carried by the brush; then the frustum and the
// contribution test.
bool IsDecalShown(MapRenderer& mapRenderer, Decal& decal, int32_t stamp, const RenderView& view)
{
    const MapFile& map = *mapRenderer.mapFile;
    if (!IsWholeDecal(decal, *map.mapInfo, map))
        return false;
    if (uint32_t(decal.pi) >= uint32_t(mapRenderer.polyStamps.count) ||
        !StampedSince(mapRenderer.polyStamps[decal.pi], stamp))
        return false;
    Geom::Box3 box = decal.box;
    if (decal.bi < 0) {
        if (decal.plane.w == 0.0f)
            decal.plane =
                Geom::Plane3::FromPoints(decal.vertex[0].pos, decal.vertex[1].pos, decal.vertex[2].pos).ToVec4();
        const Geom::Vec3 normal(decal.plane.x, decal.plane.y, decal.plane.z);
        if (Dot(normal, view.eye) + decal.plane.w < kDecalBehindPlaneTolerance)
            return false;
    } else {
        const Engine::Brush* brush = GroupBrush(map, decal.bi);
        if (!brush)
            return false;
        box.Transform(brush->localToWorld);
    }
    return view.frustum.IntersectsBox(box) && !MapRenderer::IsContributionCulled(view.eye, box, view.projection);
}

void CollectShownDecals(MapRenderer& mapRenderer, Array<Decal>& decals, int32_t begin, int32_t end,
                               int32_t stamp, const RenderView& view, Array<Decal*>& out)
{
    for (int32_t i = begin; i < end; ++i)
        if (IsDecalShown(mapRenderer, decals[i], stamp, view))
            out.Add(&decals[i]);
}

}  // namespace

void MapRenderer::PrepareDecals(int32_t stamp, const RenderView& view)
{
    ProfileScope scope("MapRenderer::PrepareDecals", 3);
    decalDrawList.Clear();
    if (!mapFile || !mapFile->mapInfo)
        return;
    ProfileScope collect("collect decals", 3);
    Engine::MapInfo& info = *mapFile->mapInfo;
    int32_t permanent = info.permanentDecals.count;
    if (backdropDepth > 0)
        permanent = std::min(permanent, std::max(0, info.permanentDecalsBackdrop));
    const JobSystem::RangeBody batch =
        JobSystem::RangeBody::FromLambda([this, &info, stamp, &view](int32_t begin, int32_t end, int32_t) {
            ProfileScope batchScope("collect decal batch", 9);
            StackArray<Decal*, kDecalListInline> shown;
            CollectShownDecals(*this, info.permanentDecals, begin, end, stamp, view, shown);
            if (shown.IsEmpty())
                return;
            SpinLockScope lock(decalLock);
            MergeByAddress(decalDrawList, shown);
        });
    if (permanent > 0)
        JobSystem::ParallelForRange(batch, permanent, kDecalGrain);
    CollectRingDecals(stamp, view);
}

// The ring after the batches, in pieces on the workers too, each into a list
// of its own, appended in piece order: the list one pass in ring order gives,
// where that pass alone would leave every other worker idle.
void MapRenderer::CollectRingDecals(int32_t stamp, const RenderView& view)
{
    Array<Decal>& ring = mapFile->mapInfo->decals;
    if (ring.count == 0)
        return;
    const JobSystem* jobs = JobSystem::Global();
    const int32_t grain = ParallelForDefaultGrain(ring.count, jobs ? jobs->GetThreadCount() : 1);
    if (!decalRingPieces.Resize((ring.count + grain - 1) / grain))
        return;
    const JobSystem::RangeBody piece =
        JobSystem::RangeBody::FromLambda([this, &ring, grain, stamp, &view](int32_t begin, int32_t end, int32_t) {
            Array<Decal*>& shown = decalRingPieces[begin / grain];
            shown.Clear();
            CollectShownDecals(*this, ring, begin, end, stamp, view, shown);
        });
    JobSystem::ParallelForRange(piece, ring.count, grain);
    for (const Array<Decal*>& shown : decalRingPieces)
        decalDrawList.Append(shown.items, shown.count);
}

void MapRenderer::RenderDecals(const RenderView& view)
{
    ProfileScope scope("MapRenderer::RenderDecals");
    if (decalJob)
        decalJob->Wait();
    if (decalDrawList.IsEmpty())
        return;
    renderer->frameStats.Add(RenderFrameStats::kVisibleDecals, uint32_t(decalDrawList.count));
    CommandBufferBase* commandBuffer = GetCommandBuffer();
    if (!commandBuffer || !materials || !mapFile || !mapFile->mapInfo)
        return;
    CommandBufferBase& cb = *commandBuffer;
    const MapFile& map = *mapFile;
    const Engine::MapInfo& info = *map.mapInfo;
    cb.SetViewport(view.viewport);
    cb.SetBlendMode(Render::kBlendAlpha);
    cb.SetDepthTest(true);
    cb.SetCullMode(kDecalCullMode);
    cb.BindDynamicVertexBuffer();
    cb.BindDynamicIndexBuffer();
    Material* bound = nullptr;
    for (const Decal* decal : decalDrawList) {
        if (!IsWholeDecal(*decal, info, map))
            continue;
        Material* material = materials->FindMaterial(info.decalMaterials[decal->mi]);
        if (!material)
            continue;
        if (material != bound && !(bound = BindImmediateMaterial(cb, *material, view)))
            continue;
        const Engine::Brush* brush = decal->bi >= 0 ? GroupBrush(map, decal->bi) : nullptr;
        if (decal->bi >= 0 && !brush)
            continue;
        auto* vertices = static_cast<PosColorUvVertex*>(
            cb.BeginPrimitive(Render::kTriangleFan, decal->vertexCount, int32_t(sizeof(PosColorUvVertex))));
        if (!vertices)
            continue;
        const uint8_t alpha = DecalAlpha(*decal);
        for (int32_t i = 0; i < decal->vertexCount; ++i) {
            const Geom::Vec3 position = brush ? brush->LocalToWorld(decal->vertex[i].pos) : decal->vertex[i].pos;
            const Unorm16x2 uv = PackUnorm16x2(decal->vertex[i].uv.x, decal->vertex[i].uv.y);
            PosColorUvVertex& out = vertices[i];
            out.x = position.x;
            out.y = position.y;
            out.z = position.z;
            out.color[0] = out.color[1] = out.color[2] = 255;
            out.color[3] = alpha;
            out.u = uv.u;
            out.v = uv.v;
        }
        cb.EndPrimitive();
    }
    cb.SetPolygonOffset(0.0f, 0.0f);
}
