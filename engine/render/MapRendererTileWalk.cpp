// One tile of the dynamic visibility, run as a job: a walk outward from the
// eye's leaf through the visportals, carrying the screen rectangle through
// which each leaf shows in the tile and narrowing it at every portal. The
// portals' screen rectangles are projected once per frame into a cache that
// every tile job shares. Tiles in which no portal of the eye's leaf shows
// need no walk: they are taken before the jobs start.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

#include "app/render/RenderDevice.h"
#include "core/system/Profiler.h"
#include "core/threads/Atomic.h"
#include "engine/render/MapRenderer.h"
#include "engine/resources/map/MapFile.h"

namespace {

// How far the walk's near planes sit from the eye, in front (the portals'
// clip) and behind it (the portal and leaf box tests).
constexpr float kEyeOffset = 1.0f / 144.0f;
// An eye this close to a portal's plane stands in it.
constexpr float kOnPortalPlane = 17.0f / 1152.0f;
constexpr float kClipEpsilon = 1.0f / 1152.0f;
constexpr int32_t kTilesPerSide = 8;
constexpr uint64_t kFirstColumn = 0x0101010101010101ull;   // a bit in every row

ScreenBounds AsScreenBounds(const Rect& rect)
{
    return ScreenBounds{rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
}

bool HasArea(const ScreenBounds& bounds)
{
    return bounds.x0 < bounds.x1 && bounds.y0 < bounds.y1;
}

bool BoxesOverlap(const Geom::Box3& a, const Geom::Box3& b)
{
    for (int32_t axis = 0; axis < 3; ++axis)
        if (a.maxv[axis] < b.minv[axis] || b.maxv[axis] < a.minv[axis])
            return false;
    return true;
}

// The box wholly inside the frustum: its corner farthest along every
// plane's normal is behind that plane.
bool BoxInsideFrustum(const Geom::Frustum& frustum, const Geom::Box3& box)
{
    if (!BoxesOverlap(frustum.bounds, box))
        return false;
    for (int32_t i = 0; i < frustum.planeCount; ++i) {
        const Geom::Plane3& plane = frustum.planes[i];
        Geom::Vec3 corner;
        for (int32_t axis = 0; axis < 3; ++axis)
            corner[axis] = plane.n[axis] > 0.0f ? box.maxv[axis] : box.minv[axis];
        if (!(plane.Distance(corner) < 0.0f))
            return false;
    }
    return true;
}

// A blockable zone portal that no brush holds open.
bool IsClosedZonePortal(const MapFile& map, int32_t zonePortal)
{
    if (zonePortal < 0 || zonePortal >= map.zonePortals.count)
        return false;
    const uint8_t blockable = map.zonePortals[zonePortal].spare[0], openCount = map.zonePortals[zonePortal].spare[1];
    return blockable != 0 && openCount == 0;
}

// The frustum with plane 0 through the point, its bounds grown to hold grown.
Geom::Frustum WithNearPlaneThrough(const Geom::Frustum& frustum, const Geom::Vec3& point, const Geom::Vec3& grown)
{
    Geom::Frustum moved = frustum;
    moved.planes[0].d = -Geom::Dot(moved.planes[0].n, point);
    moved.bounds.AddPoint(grown);
    return moved;
}

// The cache entry is shared by the tile jobs, which may fill it at once with
// equal values: the bounds are stored before the stamp that publishes them
// (release), and read after the stamp was seen (acquire).
bool ReadPortalCache(PortalScreenCache& cache, int32_t frameStamp, ScreenBounds& out)
{
    if (std::atomic_ref<int32_t>(cache.stamp).load(std::memory_order_acquire) != frameStamp)
        return false;
    out.x0 = std::atomic_ref<int32_t>(cache.bounds.x0).load(std::memory_order_relaxed);
    out.y0 = std::atomic_ref<int32_t>(cache.bounds.y0).load(std::memory_order_relaxed);
    out.x1 = std::atomic_ref<int32_t>(cache.bounds.x1).load(std::memory_order_relaxed);
    out.y1 = std::atomic_ref<int32_t>(cache.bounds.y1).load(std::memory_order_relaxed);
    return true;
}

void WritePortalCache(PortalScreenCache& cache, int32_t frameStamp, const ScreenBounds& bounds)
{
    std::atomic_ref<int32_t>(cache.bounds.x0).store(bounds.x0, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(cache.bounds.y0).store(bounds.y0, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(cache.bounds.x1).store(bounds.x1, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(cache.bounds.y1).store(bounds.y1, std::memory_order_relaxed);
    std::atomic_ref<int32_t>(cache.stamp).store(frameStamp, std::memory_order_release);
}

// What every tile of the frame shares is made at the worker's first: portals
// are clipped just in front of the eye, boxes are tested against a near
// plane just behind it, so nothing at the eye is lost.
void PrepareWalkWorker(PvsWorker& state, const MapFile& map, const Geom::Vec3& eye, const Geom::Frustum& frustum)
{
    if (AtomicLoad(&state.needsInit) == 0)
        return;
    ProfileScope init("CollectPVSDynamicInternal [dyn init]");
    AtomicExchange(&state.needsInit, 0);
    state.BeginFrame(map.leafs.count);
    state.portals.Resize(map.visPortals.count);
    const Geom::Vec3& normal = frustum.planes[0].n;
    state.clipFrustum = WithNearPlaneThrough(frustum, eye - normal * kEyeOffset, eye);
    const Geom::Vec3 behindEye = eye + normal * kEyeOffset;
    state.testFrustum = WithNearPlaneThrough(frustum, behindEye, behindEye);
}

// What projecting a visportal's screen rectangle takes in this frame.
struct PortalFrame {
    PortalFrame(const MapFile& map, PortalScreenCache* cache, int32_t frameStamp, const Geom::Vec3& eye,
                const Geom::Frustum& frustum, const Rect& viewport, const Geom::Mat4& viewProjection)
        : map(map),
          cache(cache),
          frameStamp(frameStamp),
          eye(eye),
          frustum(frustum),
          viewBounds(AsScreenBounds(viewport)),
          screenTransform(float(viewport.x) + float(viewport.w) * 0.5f, float(viewport.y) + float(viewport.h) * 0.5f,
                          float(viewport.w) * 0.5f, float(viewport.h) * -0.5f),
          viewProjection(viewProjection)
    {
    }

    const MapFile& map;
    PortalScreenCache* cache;                        // per visportal, shared by the frame's tiles
    int32_t frameStamp;
    const Geom::Vec3& eye;
    const Geom::Frustum& frustum;
    ScreenBounds viewBounds;
    Geom::Vec4 screenTransform;
    const Geom::Mat4& viewProjection;
};

// The visportal's screen rectangle in this frame, from the cache or projected
// into it with the worker's walk frusta; false for a closed zone portal, which
// the cache never holds.
bool ShownThroughVisPortal(const PortalFrame& frame, PvsWorker& state, int32_t v, ScreenBounds& shown)
{
    PortalScreenCache& cache = frame.cache[v];
    if (ReadPortalCache(cache, frame.frameStamp, shown))
        return true;
    const MapFile& map = frame.map;
    const MapVisPortal& visPortal = map.visPortals[v];
    const MapPortal& portal = map.portals[visPortal.portal];
    if (IsClosedZonePortal(map, portal.zonePortal))
        return false;
    const Geom::Plane3& stored = map.planes[portal.plane];
    const Geom::Plane3 plane = visPortal.side != 0 ? -stored : stored;
    shown = ScreenBounds{};
    if (plane.Distance(frame.eye) > -kEyeOffset && state.testFrustum.IntersectsBox(portal.bounds)) {
        const bool fullyInside = BoxInsideFrustum(frame.frustum, portal.bounds);
        Geom::Polygon3& polygon = state.scratch;
        polygon.Clear();
        for (int32_t k = 0; k < portal.pointCount; ++k)
            polygon.points.Add(map.positions[map.indices[portal.firstPoint + k]]);
        polygon.plane = plane;
        shown = MapRenderer::ProjectPortalRect(polygon, frame.eye, state.clipFrustum.planes, frame.viewBounds,
                                               frame.screenTransform, frame.viewProjection, fullyInside);
    }
    WritePortalCache(cache, frame.frameStamp, shown);
    return true;
}

// The tiles (bit t for tile t) in which the rectangle has area as the walk
// narrows it by the tile; tiles of a row share their y range, tiles of a
// column their x range. Tiles without width are left out.
uint64_t TilesWithArea(const Rect* tileRects, const ScreenBounds& shown)
{
    uint32_t columns = 0, rows = 0;
    for (int32_t i = 0; i < kTilesPerSide; ++i) {
        const Rect& column = tileRects[i];
        if (std::max(shown.x0, column.x) < std::min(shown.x1, column.x + column.w))
            columns |= 1u << i;
        const Rect& row = tileRects[i * kTilesPerSide];
        if (std::max(shown.y0, row.y) < std::min(shown.y1, row.y + row.h))
            rows |= 1u << i;
    }
    uint64_t tiles = 0;
    for (int32_t row = 0; row < kTilesPerSide; ++row)
        if (rows & (1u << row))
            tiles |= uint64_t(columns) << (row * kTilesPerSide);
    return tiles;
}

}  // namespace

void MapRenderer::CollectPVSDynamicInternal(int32_t worker, int32_t tile, int32_t cameraLeaf, const Geom::Vec3& eye,
                                            const Geom::Frustum& frustum, const Rect& tileRect, const Rect& viewport,
                                            const Geom::Mat4& viewProjection)
{
    ProfileScope scope("MapRenderer::CollectPVSDynamicInternal");
    const MapFile& map = *mapFile;
    PvsWorker& state = pvsWorkers[worker];
    const uint32_t tileBit[2] = {tile < 32 ? 1u << tile : 0u, tile >= 32 ? 1u << (tile - 32) : 0u};
    PrepareWalkWorker(state, map, eye, frustum);
    const Geom::Frustum& testFrustum = state.testFrustum;
    const ScreenBounds tileBounds = AsScreenBounds(tileRect);
    state.queue.Clear();
    state.queueHead = 0;
    const int32_t stamp = state.NextStamp();

    PvsWorker::LeafState& camera = state.leaves[cameraLeaf];
    camera.stamp = stamp;
    camera.queued = 1;
    camera.tileBounds = tileBounds;
    camera.accumBounds.Union(tileBounds);
    camera.tileMask[0] = camera.tileMask[1] = 0xFFFFFFFFu;
    state.queue.Add(cameraLeaf);
    camera.outside = 0;
    state.accumLeaves.Set(cameraLeaf);

    const PortalFrame frame(map, portalScreenCache.items, frameStamp, eye, frustum, viewport, viewProjection);
    while (state.queueHead < state.queue.count) {
        const int32_t from = state.queue[state.queueHead++];
        state.leaves[from].queued = 0;
        const MapLeaf& record = map.leafs[from];
        state.walkSteps += record.visPortalCount;
        for (int32_t v = record.firstVisPortal; v < record.firstVisPortal + record.visPortalCount; ++v) {
            const MapVisPortal& visPortal = map.visPortals[v];
            if (visPortal.toLeaf == from)
                continue;
            ScreenBounds shown;
            if (!ShownThroughVisPortal(frame, state, v, shown))
                continue;

            PvsWorker::PortalFlow& flow = state.portals[v];
            if (flow.stamp != stamp) {
                flow.flowBounds = ScreenBounds{};
                flow.stamp = stamp;
            }
            ScreenBounds through = shown;
            if (through.IsEmpty())
                continue;
            if (!tileBounds.IsEmpty()) {
                through.Intersect(tileBounds);
                if (!HasArea(through))
                    continue;
            }
            const ScreenBounds& fromBounds = state.leaves[from].tileBounds;
            if (!fromBounds.IsEmpty()) {
                through.Intersect(fromBounds);
                if (!HasArea(through))
                    continue;
            }
            // Only a rectangle that grows what already flowed through the
            // visportal in this tile walks on.
            if (flow.flowBounds.Contains(through))
                continue;
            flow.flowBounds.Union(through);

            const int32_t to = visPortal.toLeaf;
            PvsWorker::LeafState& target = state.leaves[to];
            if (target.stamp == stamp) {
                target.tileBounds.Union(through);
                target.accumBounds.Union(through);
            } else {
                target.stamp = stamp;
                target.tileBounds = through;
                target.accumBounds.Union(through);
                target.queued = 1;
                state.queue.Add(to);
                // A leaf outside is walked once, for the portals behind it,
                // but never counted as seen. Its box is tested once a frame:
                // the test does not depend on the tile.
                if (!target.boxTested) {
                    target.outside = testFrustum.IntersectsBox(map.leafs[to].bounds) ? 0 : 1;
                    target.boxTested = 1;
                }
                if (!target.outside)
                    state.accumLeaves.Set(to);
            }
            if (!target.outside) {
                target.tileMask[0] |= tileBit[0];
                target.tileMask[1] |= tileBit[1];
                if (!target.queued) {
                    target.queued = 1;
                    state.queue.Add(to);
                }
            }
        }
    }
    AtomicExchange(&state.hasResults, 1);
}

// A tile in which no visportal of the eye's leaf has area finds that leaf
// alone: its walk would only add the tile to the leaf's rectangle. Those
// tiles are taken here, on the worker, before any job.
int32_t MapRenderer::FoldTilesWithoutPortals(int32_t worker, int32_t cameraLeaf, const Geom::Vec3& eye,
                                             const Geom::Frustum& frustum, const Rect& viewport,
                                             const Geom::Mat4& viewProjection, int32_t* walkTiles)
{
    const MapFile& map = *mapFile;
    PvsWorker& state = pvsWorkers[worker];
    PrepareWalkWorker(state, map, eye, frustum);
    const PortalFrame frame(map, portalScreenCache.items, frameStamp, eye, frustum, viewport, viewProjection);
    uint64_t walked = 0;
    const MapLeaf& record = map.leafs[cameraLeaf];
    for (int32_t v = record.firstVisPortal; v < record.firstVisPortal + record.visPortalCount; ++v) {
        ScreenBounds shown;
        if (map.visPortals[v].toLeaf != cameraLeaf && ShownThroughVisPortal(frame, state, v, shown) &&
            !shown.IsEmpty())
            walked |= TilesWithArea(tileRects, shown);
    }
    // A tile without width narrows nothing: its walk goes through every portal.
    uint64_t widthless = 0;
    for (int32_t column = 0; column < kTilesPerSide; ++column)
        if (tileRects[column].w <= 0)
            widthless |= kFirstColumn << column;
    walked |= widthless;
    int32_t walkCount = 0;
    for (uint64_t left = walked; left != 0; left &= left - 1)
        walkTiles[walkCount++] = std::countr_zero(left);
    uint32_t columns = 0, rows = 0;                  // of the tiles taken here
    for (int32_t row = 0; row < kTilesPerSide; ++row) {
        const uint32_t taken = uint32_t(~walked >> (row * kTilesPerSide)) & 0xFFu;
        columns |= taken;
        rows |= taken != 0 ? 1u << row : 0u;
    }
    if (walkCount < kTileCount) {
        // The tiles' rectangles united: tile edges grow with the column and
        // the row, so the outermost columns and rows bound them.
        const Rect& left = tileRects[std::countr_zero(columns)];
        const Rect& right = tileRects[31 - std::countl_zero(columns)];
        const Rect& top = tileRects[std::countr_zero(rows) * kTilesPerSide];
        const Rect& bottom = tileRects[(31 - std::countl_zero(rows)) * kTilesPerSide];
        PvsWorker::LeafState& camera = state.leaves[cameraLeaf];
        camera.accumBounds.Union(ScreenBounds{left.x, top.y, right.x + right.w, bottom.y + bottom.h});
        camera.tileMask[0] = camera.tileMask[1] = 0xFFFFFFFFu;
        camera.outside = 0;
        state.accumLeaves.Set(cameraLeaf);
        AtomicExchange(&state.hasResults, 1);
    }
    return walkCount;
}

ScreenBounds MapRenderer::ProjectPortalRect(Geom::Polygon3& polygon, const Geom::Vec3& eye,
                                            const Geom::Plane3* clipPlanes, const ScreenBounds& clip,
                                            const Geom::Vec4& screenTransform, const Geom::Mat4& viewProjection,
                                            bool fullyInside)
{
    const float distance = polygon.plane.Distance(eye);
    const int32_t side = std::fabs(distance) <= kOnPortalPlane ? 0 : (distance > 0.0f ? 1 : -1);
    if (side < 0)
        return ScreenBounds{};
    if (!fullyInside) {
        const bool nearClipped = polygon.ClipByPlane(clipPlanes[0], nullptr, kClipEpsilon);
        // The eye stands in the portal: it covers the whole view.
        if (nearClipped && side == 0)
            return clip;
        for (int32_t i = 1; i < 5 && polygon.points.count > 2; ++i)
            polygon.ClipByPlane(clipPlanes[i], nullptr, kClipEpsilon);
    }
    if (polygon.points.count <= 2)
        return ScreenBounds{};
    float minX = 0.0f, minY = 0.0f, maxX = 0.0f, maxY = 0.0f;
    for (int32_t k = 0; k < polygon.points.count; ++k) {
        Geom::Vec3 point = polygon.points[k];
        RenderDevice::ProjectWithScaleOffset(point, viewProjection, screenTransform);
        if (k == 0) {
            minX = maxX = point.x;
            minY = maxY = point.y;
            continue;
        }
        minX = std::fmin(minX, point.x);
        maxX = std::fmax(maxX, point.x);
        minY = std::fmin(minY, point.y);
        maxY = std::fmax(maxY, point.y);
    }
    ScreenBounds bounds{int32_t(minX), int32_t(minY), int32_t(std::round(maxX)) + 1, int32_t(std::round(maxY)) + 1};
    bounds.Intersect(clip);                          // all zero when nothing of it is inside
    return bounds;
}
