// What every visibility mode shares: a world poly filed into its material's
// draw list, and a leaf's polys and actors collected once per stamp.
#include "engine/editor/PolyFlags.h"
#include "engine/objects/Actor.h"
#include "engine/render/MapRenderer.h"
#include "engine/resources/map/MapFile.h"

namespace {

// A poly this far behind its plane still counts as facing the eye.
constexpr float kBackFaceTolerance = 0.1f;

}  // namespace

void MapRenderer::CollectPoly(int32_t poly, const Geom::Vec3& eye, const Geom::Frustum& frustum)
{
    const MapPoly& record = mapFile->polys[poly];
    const uint32_t flags = record.flags;
    if (flags & PF_INVISIBLE)
        return;
    if (!(flags & (PF_NO_PLANE | PF_BOTHSIDED)) &&
        mapFile->planes[record.planeIndex].Distance(eye) < -kBackFaceTolerance)
        return;
    if (!frustum.IntersectsBox(record.bounds))
        return;
    FilePoly(poly);
}

void MapRenderer::FilePoly(int32_t poly)
{
    const MapPoly& record = mapFile->polys[poly];
    // Inside the backdrop view a sky poly is an ordinary one.
    if (backdropDepth == 0 && (record.flags & PF_SKY)) {
        visibleSkyPolys.Add(poly);
        backdropVisible = true;
        return;
    }
    MaterialBucket& bucket = materialBuckets[record.materialIndex];
    ++bucket.visibleCount;
    const int32_t bufferCount = mapFile->vertexBufferSizes.count;
    bucket.drawLists[(record.lightmapPage + 1) * bufferCount + record.vertexBuffer].Add(poly);
}

bool MapRenderer::CollectLeaf(const RenderView& view, const Geom::Frustum& frustum, int32_t leaf, int32_t stamp)
{
    visibleLeaves.Add(leaf);
    const MapLeaf& record = mapFile->leafs[leaf];
    for (int32_t i = 0; i < record.polyCount; ++i) {
        const int32_t poly = int32_t(mapFile->indices[record.polyListFirst + i]);
        if (polyStamps[poly] == stamp)
            continue;
        polyStamps[poly] = stamp;
        CollectPoly(poly, view.eye, frustum);
    }
    // Stamped before the test: an actor that fails here stays out for the
    // view even when a later leaf holds it too.
    for (Engine::Actor* actor : leafActors[leaf]) {
        Engine::Actor::RenderInfo& info = actor->renderInfo;
        if (info.visibilityStamp == stamp)
            continue;
        info.visibilityStamp = stamp;
        if (frustum.IntersectsBox(info.box))
            visibleActors.Add(VisibleActor{actor, 0.0f});
    }
    return true;
}

bool MapRenderer::CollectLeafClipped(const RenderView& view, const Geom::Frustum& frustum, int32_t leaf,
                                     int32_t stamp)
{
    if (!frustum.IntersectsBox(mapFile->leafs[leaf].bounds))
        return false;
    return CollectLeaf(view, frustum, leaf, stamp);
}
