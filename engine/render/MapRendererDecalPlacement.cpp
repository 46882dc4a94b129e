// Placing a decal: a box of half extent size along a unit direction is laid
// onto the triangles it touches, static world and moving brushes; each
// triangle facing against the direction is clipped to the box and every
// piece becomes one decal record of the map info (the ring for a lifetime,
// the permanent store otherwise). Texture coordinates are taken in world
// space; a brush's pieces are then stored in the brush's local space so that
// they move with it.
#include <algorithm>
#include <cmath>

#include "core/containers/StackArray.h"
#include "core/object/RefCounted.h"
#include "core/system/Profiler.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/PolyFlags.h"
#include "engine/objects/ActorWorld.h"
#include "engine/objects/Brush.h"
#include "engine/render/MapRenderer.h"
#include "engine/resources/map/MapFile.h"
#include "geom/Mat3.h"
#include "geom/Quat.h"

namespace {

constexpr int32_t kDecalCandidatesInline = 4096;
constexpr float kDecalClipEpsilon = 1.0f / 1152.0f;       // the map builders' plane epsilon
constexpr float kDecalFacingLimit = -0.2f;                // faces turned less against the direction take none
constexpr uint64_t kDecalRefusingPolyFlags = PF_SKY | PF_INVISIBLE | PF_NO_DECALS;

// The decal's box and its texture mapping, all in world space.
struct DecalProjection {
    Geom::Vec3 centre;
    Geom::Vec3 uAxis, vAxis, origin;
    Geom::Plane3 planes[6];
    Geom::Box3 bounds;                               // of the eight corners

    Geom::Vec2 MapPoint(const Geom::Vec3& point) const
    {
        const Geom::Vec3 offset = point - origin;
        return Geom::Vec2(std::clamp(Dot(uAxis, offset), 0.0f, 1.0f), std::clamp(Dot(vAxis, offset), 0.0f, 1.0f));
    }
};

Geom::Vec3 DecalFrameAxis(int32_t axis)
{
    Geom::Vec3 unit(0.0f, 0.0f, 0.0f);
    unit[axis] = 1.0f;
    return unit;
}

// Rows X (depth, along the direction), Y and Z of the scaled frame.
DecalProjection MakeProjection(const Geom::Vec3& position, const Geom::Vec3& direction, float size, float angle)
{
    const float ax = std::fabs(direction.x), ay = std::fabs(direction.y), az = std::fabs(direction.z);
    const int32_t major = ax >= ay && ax >= az ? 0 : (ay >= ax && ay >= az ? 1 : 2);
    Geom::Mat3 frame = Geom::Mat3::FromAxesXZ(direction, DecalFrameAxis((major + 1) % 3));
    frame = frame * Geom::Quat::FromAxisAngle(angle, frame.rows[0]).ToMat3();
    frame.Scale(size);
    const Geom::Vec3& x = frame.rows[0];
    const Geom::Vec3& y = frame.rows[1];
    const Geom::Vec3& z = frame.rows[2];

    DecalProjection projection;
    projection.centre = position;
    projection.uAxis = y * (-1.0f / (2.0f * y.LengthSq()));
    projection.vAxis = z * (-1.0f / (2.0f * z.LengthSq()));
    projection.origin = position + y + z;
    const Geom::Vec3* axes[3] = {&y, &z, &x};
    for (int32_t i = 0; i < 3; ++i) {
        const Geom::Vec3 n = axes[i]->Normalized();
        const Geom::Vec3 far = position + *axes[i];
        const Geom::Vec3 near = position - *axes[i];
        projection.planes[2 * i] = Geom::Plane3(n, -Dot(n, far));
        projection.planes[2 * i + 1] = Geom::Plane3(-n, Dot(n, near));
    }
    for (int32_t corner = 0; corner < 8; ++corner)
        projection.bounds.AddPoint(position + x * ((corner & 1) ? 1.0f : -1.0f) + y * ((corner & 2) ? 1.0f : -1.0f) +
                                   z * ((corner & 4) ? 1.0f : -1.0f));
    return projection;
}

// Candidate triangles, and beside each its group: -1 for the world, else
// the brush group; brushes[k] carries the candidates from brushStarts[k] on.
struct DecalCandidates {
    StackArray<int32_t, kDecalCandidatesInline> triangles;
    StackArray<int32_t, kDecalCandidatesInline> regions;
    Array<Ref<Core::Object>> actors;                 // holds the brushes while the placement runs
    Array<Engine::Brush*> brushes;
    Array<int32_t> brushStarts;
};

int32_t DecalQueryContext(const KdTree3<int32_t>& tree)
{
    const JobSystem* jobs = JobSystem::Global();
    const int32_t worker = jobs ? jobs->GetCurrentWorkerIndex() : 0;
    return worker < tree.queryContexts.count ? worker : 0;
}

void CollectTreeTriangles(KdTree3<int32_t>& tree, const Geom::Box3& box, Array<int32_t>& scratch,
                          Array<int32_t>& triangles, Array<int32_t>& regions, int32_t region)
{
    if (tree.queryContexts.IsEmpty())
        return;
    tree.CollectOverlaps(DecalQueryContext(tree), box.minv.x, box.minv.y, box.minv.z, box.maxv.x, box.maxv.y,
                         box.maxv.z, scratch);
    for (const int32_t triangle : scratch) {
        triangles.Add(triangle);
        regions.Add(region);
    }
}

void CollectCandidates(MapFile& map, const Geom::Box3& box, DecalCandidates& out)
{
    StackArray<int32_t, kDecalCandidatesInline> scratch;
    if (map.groups.count > 0)
        CollectTreeTriangles(map.groups[0].renderTree, box, scratch, out.triangles, out.regions, -1);
    Engine::ActorWorld* world = Engine::ActorWorld::Current();
    if (!world)
        return;
    world->GetActorsInBox(box, out.actors, nullptr);
    for (const Ref<Core::Object>& object : out.actors) {
        if (!object || !object->IsA(Engine::Brush::StaticClass()))
            continue;
        auto* brush = static_cast<Engine::Brush*>(object.Get());
        const int32_t group = brush->mapBrush;
        if (group < 0 || group >= map.groups.count)
            continue;
        Geom::Box3 local = box;
        local.Transform(brush->worldToLocal);
        out.brushes.Add(brush);
        out.brushStarts.Add(out.triangles.count);
        CollectTreeTriangles(map.groups[group].renderTree, local, scratch, out.triangles, out.regions, group);
    }
}

// The piece of the triangle inside the box, in piece.points; false when
// less than a polygon remains.
bool ClipToBox(const DecalProjection& projection, const Geom::Vec3 (&corners)[3], Geom::Polygon3& piece)
{
    piece.points.SetCount(0);
    for (const Geom::Vec3& corner : corners)
        piece.points.Add(corner);
    for (const Geom::Plane3& plane : projection.planes) {
        piece.ClipByPlane(plane, nullptr, kDecalClipEpsilon);
        if (piece.points.count < 3)
            return false;
    }
    return true;
}

}  // namespace

// Serialised by its own lock: script natives place decals from several job
// workers at once, and the ring index, the ring slots and the growth of the
// permanent store must each see one placement at a time.
void MapRenderer::PlaceDecal(const String& material, const Geom::Vec3& position, const Geom::Vec3& direction,
                             float size, float angle, float lifetime, float fadeTime)
{
    ProfileScope scope("MapRenderer::PlaceDecal", 3);
    if (!mapFile || !mapFile->mapInfo)
        return;
    MutexLock lock(decalPlacementLock);
    MapFile& map = *mapFile;
    Engine::MapInfo& info = *map.mapInfo;
    const DecalProjection projection = MakeProjection(position, direction, size, angle);
    DecalCandidates candidates;
    CollectCandidates(map, projection.bounds, candidates);
    const float length = direction.Length();
    const Geom::Vec3 unitDirection = direction * (1.0f / (length != 0.0f ? length : 1.0f));

    Geom::Polygon3 piece;
    Engine::Brush* brush = nullptr;
    int32_t nextBrush = 0;
    for (int32_t i = 0; i < candidates.triangles.count; ++i) {
        while (nextBrush < candidates.brushStarts.count && candidates.brushStarts[nextBrush] <= i)
            brush = candidates.brushes[nextBrush++];
        const int32_t t = candidates.triangles[i];
        const int32_t region = candidates.regions[i];
        if (t < 0 || t >= map.triangles.count)
            continue;
        const MapTriangle& triangle = map.triangles[t];
        if (triangle.poly < 0 || triangle.poly >= map.polys.count)
            continue;
        const MapPoly& poly = map.polys[triangle.poly];
        const uint64_t flags = uint64_t(poly.flags) | uint64_t(poly.flags2) << 32;
        if (flags & kDecalRefusingPolyFlags)
            continue;
        Geom::Vec3 corners[3];
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t packed = triangle.vertices[c];
            const int32_t at = packed >= 0 && packed < map.packedVertices.count ? map.packedVertices[packed].position : -1;
            corners[c] = at >= 0 && at < map.positions.count ? map.positions[at] : Geom::Vec3(0.0f, 0.0f, 0.0f);
            if (region >= 0)
                corners[c] = brush->LocalToWorld(corners[c]);
        }
        Geom::Vec3 normal = Cross(corners[2] - corners[0], corners[1] - corners[0]);
        normal.Normalize();
        if (!(flags & PF_BOTHSIDED) && Dot(unitDirection, normal) >= kDecalFacingLimit)
            continue;
        if (!ClipToBox(projection, corners, piece))
            continue;
        Engine::MapInfo::Decal* decal = lifetime < 0.0f ? info.AddPermanentDecal(material) : info.AllocDecal(material);
        if (!decal)
            continue;
        decal->vertexCount = std::min(piece.points.count, Engine::MapInfo::kDecalVertices);
        for (int32_t v = 0; v < decal->vertexCount; ++v) {
            const Geom::Vec3& point = piece.points[v];
            decal->vertex[v].uv = projection.MapPoint(point);
            decal->vertex[v].pos = region >= 0 ? brush->WorldToLocal(point) : point;
        }
        decal->ComputeBox();
        decal->lifetime = lifetime;
        decal->lifetimeMin = lifetime < 0.0f ? lifetime : fadeTime;
        decal->ti = t;
        decal->pi = triangle.poly;
        decal->bi = region;
        decal->plane = Geom::Vec4(0.0f, 0.0f, 0.0f, 0.0f);   // a reused slot's plane is not this decal's
    }
}
