/*
 * Compiles one polygon group of the editor map into a group record plus polygons and triangles
 * stored relative to a pivot. EdMap::BuildMapGroup picks the group and hands it to a
 * MapGroupBuild, whose Run fixes the pivot, orders the polygons, forms render groups and compiles
 * polygon by polygon. These stages share order_, clusters_ and formedIds_ and depend on that
 * sequence: merging looks only at the last compiled polygon, so members of a render group have to
 * arrive one after another. The vertex cache and tree stages then work on the finished polygons.
 */
#include "engine/editor/export/MapGroupBuild.h"

#include "core/system/Log.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/PolyFlags.h"
#include "engine/editor/export/MapGroupOrder.h"
#include "engine/objects/Actor.h"
#include "engine/objects/Brush.h"

namespace {

constexpr int32_t kWorldGroup = 0;
constexpr int32_t kCsgWorldGroup = 1;
constexpr int32_t kReservedGroup = 2;
constexpr uint32_t kNoPlaneBit = uint32_t(PF_NO_PLANE);
constexpr uint32_t kRenderGroupBit = uint32_t(PF_RENDER_GROUP);
const Geom::Vec3 kCentrePivot(0.5f, 0.5f, 0.5f);

Geom::Box3 PolyBoundsUnion(const Array<EdPoly>& polys)
{
    Geom::Box3 bounds;
    for (const EdPoly& poly : polys)
        bounds.AddBox(poly.bounds);
    return bounds;
}

Geom::Box3 Moved(Geom::Box3 box, const Geom::Vec3& offset)
{
    box.Translate(offset);
    return box;
}

// The same plane through points given relative to the pivot.
Geom::Plane3 PlaneRelativeTo(const Geom::Plane3& plane, const Geom::Vec3& pivot)
{
    // For a plane dot(n, p) + d = 0 and p = q + pivot, the offset for q is d + dot(n, pivot). The
    // plane z = 10 has n (0, 0, 1) and d -10; with the pivot at z = 4 it gets d -6, the plane z =
    // 6.
    return Geom::Plane3(plane.n, plane.d + Geom::Dot(plane.n, pivot));
}

Geom::Box3 PatchBounds(const EdPoly& poly)
{
    Geom::Box3 bounds;
    for (const EdVertex& v : poly.patchVerts)
        bounds.AddPoint(v.pos);
    return bounds;
}

void LogTreeStats(const char* title, const KdTree3<int32_t>& tree)
{
    LogLine::Print(title);
    LogLine::Printf("nodes: %d", tree.nodes.count);
    LogLine::Printf("leafs: %d", tree.leafs.count);
    LogLine::Printf("elems: %d", tree.elementIds.count);
}

}  // namespace

MapGroupBuild::MapGroupBuild(EdMap& edMap, MapFile& map, int32_t index, const EdBrush& group)
    : edMap_(edMap), map_(map), index_(index), group_(group)
{
}

void MapGroupBuild::Run()
{
    // Its keys are polygon indices within one group, so entries left from another group would be
    // taken for this one's.
    edMap_.exportMap.Clear();
    edMap_.exportMap.Reserve(group_.polys.count);
    map_.ResetBuilder();
    StartRecord();
    if (ExportsPolys()) {
        MapGroupOrder(group_.polys).Run(order_, clusters_);
        AssignRenderGroups();
        CompilePolys();
    }
    // A merged polygon adds nothing to the count, and a group that exports none gets 0. The tree
    // build walks this range, so it has to be set first.
    Record().polyCount = map_.polys.count - Record().firstPoly;
    OptimizeVertexCache();
    BuildTrees();
}

void MapGroupBuild::StartRecord()
{
    record_ = map_.groups.count;
    map_.groups.Resize(record_ + 1);
    const Geom::Box3 polyBounds = PolyBoundsUnion(group_.polys);
    pivot_ = FindPivot(polyBounds);
    MapGroup& record = Record();
    record.bounds = Moved(polyBounds, -pivot_);
    record.origin = pivot_;
    record.firstPoly = map_.polys.count;
}

Geom::Vec3 MapGroupBuild::FindPivot(const Geom::Box3& polyBounds) const
{
    const Core::Object* actor = group_.actor.Get();
    if (!actor || !actor->IsA(Engine::Actor::StaticClass()))
        return group_.origin;
    if (actor->IsA(Engine::Brush::StaticClass())) {
        const Geom::Vec3& fraction = static_cast<const Engine::Brush*>(actor)->exportPivot;
        // Exactly 0.5 on all axes falls through to the actor's position. Otherwise bounds from (0,
        // 0, 0) to (128, 64, 32) and a fraction of (0, 0.5, 1) give the pivot (0, 32, 32).
        if (fraction != kCentrePivot && !polyBounds.IsEmpty())
            return polyBounds.minv + (polyBounds.maxv - polyBounds.minv) * fraction;
    }
    return static_cast<const Engine::Actor*>(actor)->origin;
}

bool MapGroupBuild::ExportsPolys() const
{
    return index_ != kCsgWorldGroup && index_ != kReservedGroup &&
           (group_.flags & (kBrushCsgGroup | kBrushReserved)) == 0;
}

bool MapGroupBuild::TakesPart(const EdPoly& poly)
{
    return poly.verts.count >= 3 && (poly.flags & PF_HINT) == 0;
}

MapRenderGroupId MapGroupBuild::IdOf(int32_t poly) const
{
    // The high word keeps the kinds of id apart: formed group 5 is {5, 1}, brushGroup 5 is {5, 0},
    // and a negative brushGroup gives high -1, which never merges.
    if (formedIds_[poly].high >= 0)
        return formedIds_[poly];
    const int32_t brushGroup = group_.polys[poly].brushGroup;
    return MapRenderGroupId{brushGroup, brushGroup < 0 ? -1 : 0};
}

// Consecutive polygons of one cluster that are neither patches nor in a
// render group of their own become one render group while their triangles
// add up to at most kRenderGroupTriangles.
void MapGroupBuild::AssignRenderGroups()
{
    const Array<EdPoly>& polys = group_.polys;
    formedIds_.Resize(polys.count, MapRenderGroupId{});
    const auto joins = [&polys](int32_t poly) {
        return (polys[poly].flags & PF_RENDER_GROUP) == 0 && !polys[poly].IsPatch();
    };
    const auto triangles = [&polys](int32_t poly) { return polys[poly].verts.count > 2 ? polys[poly].verts.count - 2 : 0; };
    for (int32_t o = 0; o < order_.count; ++o) {
        const int32_t poly = order_[o];
        if (!TakesPart(polys[poly]) || formedIds_[poly].high >= 0 || !joins(poly))
            continue;
        int32_t end = o + 1;
        int32_t sum = triangles(poly);
        // Quads count 2 each, so eight of them reach 16 and a ninth starts the next group.
        // clusters_ is indexed by position in the order, formedIds_ by polygon.
        while (end < order_.count && clusters_[end] == clusters_[o] && joins(order_[end]) &&
               sum + triangles(order_[end]) <= kRenderGroupTriangles)
            sum += triangles(order_[end++]);
        // A lone polygon keeps the id IdOf takes from its brushGroup and uses up no group number.
        if (end - o < 2)
            continue;
        const MapRenderGroupId id{renderGroupCount_++, 1};
        for (int32_t k = o; k < end; ++k)
            formedIds_[order_[k]] = id;
    }
}

void MapGroupBuild::CompilePolys()
{
    for (int32_t poly : order_)
        if (TakesPart(group_.polys[poly]))
            CompilePoly(poly);
}

void MapGroupBuild::CompilePoly(int32_t poly)
{
    const EdPoly& source = group_.polys[poly];
    const bool patch = source.IsPatch();
    MapPoly compiled{};
    compiled.planeIndex = patch ? -1 : map_.AddPlane(PlaneRelativeTo(source.plane, pivot_));
    const int32_t material = map_.AddString(edMap_.MaterialName(source.material));
    if (material < 0) {
        LogLine::Printf("Error: map polygon %d in brush %d: material count limit reached -> skipping", poly, index_);
        return;
    }
    const bool formed = formedIds_[poly].high >= 0;
    compiled.firstTriangle = map_.triangles.count;
    compiled.materialIndex = uint16_t(material);
    // Polygons of a formed group get PF_RENDER_GROUP here, as AppendOrMerge merges none without
    // it.
    compiled.flags = uint32_t(source.flags) | (formed ? kRenderGroupBit : 0) | (patch ? kNoPlaneBit : 0);
    compiled.flags2 = uint32_t(source.flags >> 32);
    compiled.lightmapPage = int16_t(source.lightmapIndex);
    compiled.bounds = Moved(patch ? PatchBounds(source) : source.bounds, -pivot_);
    const int32_t buffer = map_.BeginVertexRange(patch ? source.patchVerts.count : source.verts.count);
    if (buffer < 0) {
        LogLine::Printf("Error: map polygon %d in brush %d has too many vertices -> skipping", poly, index_);
        return;
    }
    compiled.vertexBuffer = uint16_t(buffer);
    // The index this polygon gets if it is appended. Its triangles are tagged with it in advance,
    // and a merge retags them.
    const int32_t compiledIndex = map_.polys.count;
    const int32_t count = patch ? AddPatchTriangles(source, compiledIndex) : AddFanTriangles(source, compiledIndex);
    // A fine patch grid can pass the 16-bit triangle count of a compiled
    // polygon: its triangles would fall out of the polygon's range.
    if (count > kMaxPolyTriangles) {
        LogLine::Printf("Error: map polygon %d in brush %d has too many triangles -> skipping", poly, index_);
        // Cutting the triangles back keeps the next polygon's directly behind those of the last
        // compiled one, which merging relies on.
        map_.triangles.Resize(compiled.firstTriangle);
        return;
    }
    compiled.numTriangles = uint16_t(count);
    AppendOrMerge(poly, compiled, IdOf(poly));
}

// Merges into the last compiled polygon when both carry one render group's
// id and all draw state agrees; the triangles were appended right after its own.
void MapGroupBuild::AppendOrMerge(int32_t poly, MapPoly& compiled, MapRenderGroupId id)
{
    // lastAppendedId_ starts with high -1 in each build, so the first polygon of a group cannot
    // merge into the previous group's last one.
    if ((compiled.flags & kRenderGroupBit) && id.high >= 0 && id == lastAppendedId_ && map_.polys.count > 0) {
        const int32_t lastIndex = map_.polys.count - 1;
        MapPoly& last = map_.polys[lastIndex];
        // PF_NO_PLANE is masked out because a merge sets it on the last polygon: otherwise a third
        // member, still without the bit, would no longer match.
        if (last.materialIndex == compiled.materialIndex && (last.flags & ~kNoPlaneBit) == (compiled.flags & ~kNoPlaneBit) &&
            last.flags2 == compiled.flags2 && last.lightmapPage == compiled.lightmapPage &&
            last.vertexBuffer == compiled.vertexBuffer &&
            int32_t(last.numTriangles) + compiled.numTriangles <= kMaxPolyTriangles) {
            last.bounds.AddBox(compiled.bounds);
            // The members may lie in different planes, so no single plane stands for the merged
            // polygon.
            last.flags |= kNoPlaneBit;
            last.planeIndex = -1;
            last.numTriangles = uint16_t(last.numTriangles + compiled.numTriangles);
            for (int32_t t = compiled.firstTriangle; t < map_.triangles.count; ++t)
                map_.triangles[t].poly = lastIndex;
            edMap_.exportMap.FindOrAdd(poly).Value() = lastIndex;
            ++merges_;
            return;
        }
    }
    // An id that allows no merge is remembered too, so a polygon appended in between ends the
    // merging even if the earlier id returns.
    edMap_.exportMap.FindOrAdd(poly).Value() = map_.polys.Add(compiled);
    lastAppendedId_ = id;
}

void EdMap::BuildMapGroup(int32_t index, MapFile& map, const EdBrush* group)
{
    // A null group is looked up by index, and an index out of range builds nothing. For a group
    // passed in, the index still decides whether polygons are exported and whether the world steps
    // below run.
    if (!group) {
        if (index < 0 || index >= groups.count)
            return;
        group = groups[index].Get();
    }
    MapGroupBuild build(*this, map, index, *group);
    build.Run();
    if (build.MergeCount() > 0)
        LogLine::Printf("render group poly merges: %d", build.MergeCount());
    if (index != kWorldGroup)
        return;
    LogTreeStats("brush tree stats:", build.Record().renderTree);
    LogTreeStats("brush collision tree stats:", build.Record().collisionTree);
    ExportBspTables(map);
    map.NewVertexBuffer();
}
