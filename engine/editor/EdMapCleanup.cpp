// The geometry clean-up of the editor map: per group, vertices welded onto
// earlier ones and collinear vertices removed; then per group, neighbours'
// vertices that lie on an edge inserted into it (T-junctions). Every change
// is a ReplacePolygonAction in the open step, applied at once, so later
// polygons see the earlier ones' results.
//
// The passes over a group read nothing but its own polygons (positions, uv,
// flags, bounds, patch grids; not vertex selection marks or brush links),
// so a group is skipped while its polygons are those a pass left as they
// were (EdBrush::cleanRevision): that pass would run the same way again.
// One that did so by replacing polygons with equal ones (a collinear
// T-vertex removed by the weld pass and inserted again by the T-junction
// pass) would also deselect their vertices and mark the group's bounds
// stale: such a group is skipped only without selected vertices, and its
// bounds are refreshed all the same. Only the undo step then lacks the
// replacements, which restore what they replace.
#include <cstring>

#include "core/system/Log.h"
#include "engine/editor/BoxTree.h"
#include "engine/editor/BoxTreePlaceIndex.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "engine/editor/EdTVertexSearch.h"
#include "geom/PointWelder.h"

namespace {

constexpr float kCleanupWeldCellSize = 1.0f;
constexpr float kTJunctionSearchMargin = 0.1f;
constexpr int32_t kCleanupTreeBranching = 2;
constexpr int32_t kCsgWorldGroup = 1;
// Below this many polygons the tree's own walk is short and building the
// wider index (several arrays) costs more than it saves.
constexpr int32_t kCleanupPlaceIndexMinPolys = 64;

bool IsSameVertexArray(const Array<EdVertex>& a, const Array<EdVertex>& b)
{
    return a.count == b.count && (a.count == 0 || std::memcmp(a.items, b.items, sizeof(EdVertex) * a.count) == 0);
}

// Equal to the bit: -0 and +0 differ, and so do NaNs of other bits.
bool IsSamePolygonForCleanup(const EdPoly& a, const EdPoly& b)
{
    return a.tag == b.tag && a.brushGroup == b.brushGroup && a.material == b.material &&
           a.lightmapIndex == b.lightmapIndex && a.brushLinkGroup == b.brushLinkGroup &&
           a.brushLinkPoly == b.brushLinkPoly && a.auxIndex == b.auxIndex && a.patchWidth == b.patchWidth &&
           a.flags == b.flags && a.tessWidth == b.tessWidth &&
           std::memcmp(&a.plane, &b.plane, sizeof(a.plane)) == 0 &&
           std::memcmp(&a.bounds, &b.bounds, sizeof(a.bounds)) == 0 &&
           std::memcmp(&a.texOrigin, &b.texOrigin, sizeof(a.texOrigin)) == 0 &&
           std::memcmp(&a.texU, &b.texU, sizeof(a.texU)) == 0 && std::memcmp(&a.texV, &b.texV, sizeof(a.texV)) == 0 &&
           IsSameVertexArray(a.verts, b.verts) && IsSameVertexArray(a.patchVerts, b.patchVerts);
}

// The polygons of one group that a clean-up pass replaced, each as it was
// before its first replacement.
class CleanupJournal {
public:
    void NoteBeforeReplacing(const Array<EdPoly>& polys, int32_t index)
    {
        if (seen_.count < polys.count)
            seen_.Resize(polys.count, 0);
        if (seen_[index])
            return;
        seen_[index] = 1;
        indices_.Add(index);
        originals_.Add(polys[index]);
    }

    bool LeftAsTheyWere(const Array<EdPoly>& polys) const
    {
        for (int32_t k = 0; k < indices_.count; ++k)
            if (!IsSamePolygonForCleanup(polys[indices_[k]], originals_[k]))
                return false;
        return true;
    }

private:
    Array<uint8_t> seen_;
    Array<int32_t> indices_;
    Array<EdPoly> originals_;
};

void ReplaceForCleanup(EdMap& map, int32_t group, int32_t index, const EdPoly& replacement, CleanupJournal* journal)
{
    const Array<EdPoly>& polys = map.groups[group]->polys;
    if (journal)
        journal->NoteBeforeReplacing(polys, index);
    map.history.AddAndApply(new ReplacePolygonAction(group, index, polys[index], replacement));
}

void WeldGroupForCleanup(EdMap& map, int32_t group, CleanupJournal* journal)
{
    // One welder for the group: later polygons snap onto earlier ones' vertices.
    Geom::PointWelder welder(kCleanupWeldCellSize, VERTEX_EPSILON);
    EdPoly welded;
    EdPoly reduced;
    const Array<EdPoly>& polys = map.groups[group]->polys;
    for (int32_t i = 0; i < polys.count; ++i) {
        const EdPoly& poly = polys[i];
        const bool moved = poly.WeldVertices(welder, welded) > 0;
        const EdPoly& current = moved ? welded : poly;
        const bool thinned = current.RemoveCollinearVertices(reduced, PLANE_EPSILON) > 0;
        if (!moved && !thinned)
            continue;
        ReplaceForCleanup(map, group, i, thinned ? reduced : welded, journal);
    }
}

void RepairGroupTJunctions(EdMap& map, int32_t group, CleanupJournal* journal)
{
    const Array<EdPoly>& polys = map.groups[group]->polys;
    BoxTree<int32_t> tree;
    Array<EdTVertexBox> offered;                   // each polygon's current candidate box
    for (int32_t i = 0; i < polys.count; ++i) {
        tree.Add(polys[i].bounds, i);
        offered.Add(TVertexCandidateBox(polys[i]));
    }
    tree.Build(kCleanupTreeBranching);
    // The tree's answers, in its order, from a wider hierarchy of one class.
    BoxTreePlaceIndex<int32_t> index;
    Array<int32_t> oneClass;
    const bool byPlace = polys.count >= kCleanupPlaceIndexMinPolys && BoxTreeAnswersByPlace(tree) &&
                         oneClass.Resize(polys.count, 0) && index.Build(tree, oneClass, 1);

    Array<int32_t> candidates;
    EdPoly working;
    EdPoly repaired;
    for (int32_t j = 0; j < polys.count; ++j) {
        Geom::Box3 reach = polys[j].bounds;
        reach.Inflate(kTJunctionSearchMargin);
        if (!byPlace || !index.Query(0, reach, candidates))
            tree.Query(reach, candidates);
        // The working state carries the vertices inserted so far to the next
        // candidate; it is copied only when a candidate inserts something.
        const EdPoly* state = &polys[j];
        EdTVertexSearch search = TVertexSearchOf(*state, VERTEX_EPSILON);
        bool changed = false;
        for (int32_t k : candidates) {
            if (k == j || AreTVertexBoxesApart(search.reach, offered[k]) ||
                InsertTVerticesWithin(*state, search, repaired, polys[k], VERTEX_EPSILON) <= 0)
                continue;
            working.Swap(repaired);
            state = &working;
            search = TVertexSearchOf(*state, VERTEX_EPSILON);
            changed = true;
        }
        if (!changed)
            continue;
        ReplaceForCleanup(map, group, j, working, journal);
        offered[j] = TVertexCandidateBox(polys[j]);
    }
}

bool HasSelectedVertexInGroup(const EdBrush& group)
{
    for (const EdPoly& poly : group.polys)
        if (poly.HasSelectedVertex())
            return true;
    return false;
}

// True when a pass over the group can be left out (see the top of the file).
// The replacements of a skipped pass would have marked the bounds stale for
// the end of the step; they are refreshed at once instead (nothing changes
// the group before then), since the end of the step may visit only groups
// that actions changed.
bool SkipCleanupOf(EdBrush& group)
{
    if (group.cleanRevision != group.polysRevision)
        return false;
    if (!group.cleanByReplacing)
        return true;
    if (HasSelectedVertexInGroup(group))
        return false;
    group.InvalidateBounds();
    group.UpdateBounds();
    return true;
}

// The passes over groups [first, end): every group welded before any
// T-junction is repaired.
void RunCleanupPasses(EdMap& map, int32_t first, int32_t end)
{
    const int32_t count = end - first;
    Array<uint8_t> skipped;
    Array<uint64_t> revisions;
    Array<CleanupJournal> journals;
    skipped.Resize(count);
    revisions.Resize(count);
    journals.Resize(count);
    for (int32_t k = 0; k < count; ++k) {
        EdBrush& group = *map.groups[first + k];
        skipped[k] = SkipCleanupOf(group);
        revisions[k] = group.polysRevision;
    }
    for (int32_t k = 0; k < count; ++k)
        if (!skipped[k])
            WeldGroupForCleanup(map, first + k, &journals[k]);
    for (int32_t k = 0; k < count; ++k)
        if (!skipped[k])
            RepairGroupTJunctions(map, first + k, &journals[k]);
    for (int32_t k = 0; k < count; ++k) {
        EdBrush& group = *map.groups[first + k];
        if (skipped[k])
            continue;
        const bool replaced = group.polysRevision != revisions[k];
        if (replaced && !journals[k].LeftAsTheyWere(group.polys))
            continue;
        group.cleanRevision = group.polysRevision;
        group.cleanByReplacing = replaced;
    }
}

}  // namespace

void EdMap::CleanupGroupVertices(int32_t group)
{
    WeldGroupForCleanup(*this, group, nullptr);
}

void EdMap::FixGroupTJunctions(int32_t group)
{
    RepairGroupTJunctions(*this, group, nullptr);
}

void EdMap::CleanupGeometry()
{
    RestorePreview();
    const int32_t before = CountVertices();
    history.BeginStep(String("Cleanup geometry"));
    RunCleanupPasses(*this, 0, groups.count);
    history.EndStep();
    LogLine::Printf("%d T-verts added", CountVertices() - before);
}

void EdMap::CleanupCsgGeometry()
{
    RestorePreview();
    history.BeginStep(String("Cleanup CSG geometry"));
    RunCleanupPasses(*this, kCsgWorldGroup, kCsgWorldGroup + 1);
    history.EndStep();
}
