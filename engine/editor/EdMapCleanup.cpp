// The geometry clean-up of the editor map: per group, vertices welded onto
// earlier ones and collinear vertices removed; then per group, neighbours'
// vertices that lie on an edge inserted into it (T-junctions). Every change
// is a ReplacePolygonAction in the open step, applied at once, so later
// polygons see the earlier ones' results.
#include "core/system/Log.h"
#include "engine/editor/BoxTree.h"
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

}  // namespace

void EdMap::CleanupGroupVertices(int32_t group)
{
    // One welder for the group: later polygons snap onto earlier ones' vertices.
    Geom::PointWelder welder(kCleanupWeldCellSize, VERTEX_EPSILON);
    EdPoly welded;
    EdPoly reduced;
    const Array<EdPoly>& polys = groups[group]->polys;
    for (int32_t i = 0; i < polys.count; ++i) {
        const EdPoly& poly = polys[i];
        const bool moved = poly.WeldVertices(welder, welded) > 0;
        const EdPoly& current = moved ? welded : poly;
        const bool thinned = current.RemoveCollinearVertices(reduced, PLANE_EPSILON) > 0;
        if (!moved && !thinned)
            continue;
        history.AddAndApply(new ReplacePolygonAction(group, i, poly, thinned ? reduced : welded));
    }
}

void EdMap::FixGroupTJunctions(int32_t group)
{
    const Array<EdPoly>& polys = groups[group]->polys;
    BoxTree<int32_t> tree;
    Array<EdTVertexBox> offered;                   // each polygon's current candidate box
    for (int32_t i = 0; i < polys.count; ++i) {
        tree.Add(polys[i].bounds, i);
        offered.Add(TVertexCandidateBox(polys[i]));
    }
    tree.Build(kCleanupTreeBranching);

    Array<int32_t> candidates;
    EdPoly working;
    EdPoly repaired;
    for (int32_t j = 0; j < polys.count; ++j) {
        Geom::Box3 reach = polys[j].bounds;
        reach.Inflate(kTJunctionSearchMargin);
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
        history.AddAndApply(new ReplacePolygonAction(group, j, polys[j], working));
        offered[j] = TVertexCandidateBox(polys[j]);
    }
}

void EdMap::CleanupGeometry()
{
    RestorePreview();
    const int32_t before = CountVertices();
    history.BeginStep(String("Cleanup geometry"));
    // Every group is welded before any T-junction is repaired.
    for (int32_t g = 0; g < groups.count; ++g)
        CleanupGroupVertices(g);
    for (int32_t g = 0; g < groups.count; ++g)
        FixGroupTJunctions(g);
    history.EndStep();
    LogLine::Printf("%d T-verts added", CountVertices() - before);
}

void EdMap::CleanupCsgGeometry()
{
    RestorePreview();
    history.BeginStep(String("Cleanup CSG geometry"));
    CleanupGroupVertices(kCsgWorldGroup);
    FixGroupTJunctions(kCsgWorldGroup);
    history.EndStep();
}
