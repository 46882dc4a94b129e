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
#include <atomic>
#include <cstring>

#include "core/system/Log.h"
#include "core/threads/JobSystem.h"
#include "engine/editor/BoxTree.h"
#include "engine/editor/BoxTreePlaceIndex.h"
#include "engine/editor/EdGeometry.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "engine/editor/EdTJunctionRepairMode.h"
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

// The candidates of each polygon of a group: what the tree over the bounds
// at the start of the pass answers for its own start bounds grown by the
// margin, in the tree's order. Fixed for the pass, and safe to query from
// several threads at once (each with its own stack).
class TJunctionCandidateSource {
public:
    explicit TJunctionCandidateSource(const Array<EdPoly>& polys)
    {
        for (int32_t i = 0; i < polys.count; ++i)
            tree_.Add(polys[i].bounds, i);
        tree_.Build(kCleanupTreeBranching);
        // The tree's answers, in its order, from a wider hierarchy of one class.
        Array<int32_t> oneClass;
        byPlace_ = polys.count >= kCleanupPlaceIndexMinPolys && BoxTreeAnswersByPlace(tree_) &&
                   oneClass.Resize(polys.count, 0) && index_.Build(tree_, oneClass, 1);
    }

    // bounds: the polygon's bounds at the start of the pass.
    void Query(const Geom::Box3& bounds, Array<int32_t>& out, Array<int32_t>& stack) const
    {
        Geom::Box3 reach = bounds;
        reach.Inflate(kTJunctionSearchMargin);
        if (!byPlace_ || !index_.QueryWith(0, reach, out, stack))
            tree_.Query(reach, out);
    }

private:
    BoxTree<int32_t> tree_;
    BoxTreePlaceIndex<int32_t> index_;
    bool byPlace_ = false;
};

// What the repair of a polygon did at the start of the pass (the candidate
// positions that inserted something), and which polygons the pass has
// replaced since.
struct TJunctionGuide {
    const Array<uint8_t>& replaced;
    const int32_t* insertedAt;
    int32_t insertions;
};

// Polygon j of polys with the vertices of its candidates that lie on its
// edges inserted, candidate by candidate (each sees the vertices inserted so
// far); offered holds each polygon's current candidate box. True when
// something was inserted: the result is then in working. insertedAt, when
// given, receives the positions of the candidates that inserted; recorded
// turns false when it could not grow.
//
// With a guide, a candidate is left out while it would answer as it did at
// the start of the pass: the state so far is the one it was then (every
// candidate asked again answered as then), the candidate was not replaced
// since (its polygon and offered box are as they were), and it did not
// insert then. The first replaced candidate that answers otherwise (or
// inserts at all, since its vertices may differ) ends the guidance.
bool RepairTJunctionsOf(const Array<EdPoly>& polys, const Array<EdTVertexBox>& offered, int32_t j,
                        const int32_t* candidates, int32_t count, EdPoly& working, EdPoly& repaired,
                        const TJunctionGuide* guide = nullptr, Array<int32_t>* insertedAt = nullptr,
                        bool* recorded = nullptr)
{
    // The working state is copied only when a candidate inserts something.
    const EdPoly* state = &polys[j];
    EdTVertexSearch search = TVertexSearchOf(*state, VERTEX_EPSILON);
    bool changed = false;
    bool guided = guide != nullptr;
    int32_t next = 0;                                  // the guide's next insertion
    for (int32_t c = 0; c < count; ++c) {
        const int32_t k = candidates[c];
        const bool insertedThen = guided && next < guide->insertions && guide->insertedAt[next] == c;
        next += insertedThen ? 1 : 0;
        const bool replaced = guided && guide->replaced[k] != 0;
        if (guided && !insertedThen && !replaced)
            continue;
        const bool inserts = k != j && !AreTVertexBoxesApart(search.reach, offered[k]) &&
                             InsertTVerticesWithin(*state, search, repaired, polys[k], VERTEX_EPSILON) > 0;
        // Only a replaced candidate can answer otherwise than at the start.
        if (replaced && (inserts || insertedThen))
            guided = false;
        if (!inserts)
            continue;
        if (insertedAt && insertedAt->Add(c) < 0)
            *recorded = false;
        working.Swap(repaired);
        state = &working;
        search = TVertexSearchOf(*state, VERTEX_EPSILON);
        changed = true;
    }
    return changed;
}

// The state of a T-junction pass over one group: each polygon sees the
// replacements of the polygons before it.
struct TJunctionPass {
    EdMap& map;
    int32_t group;
    CleanupJournal* journal;
    const Array<EdPoly>& polys;
    const TJunctionCandidateSource& source;
    Array<EdTVertexBox> offered;   // each polygon's current candidate box

    void Replace(int32_t j, const EdPoly& replacement)
    {
        ReplaceForCleanup(map, group, j, replacement, journal);
        offered[j] = TVertexCandidateBox(polys[j]);
    }

    // Polygon j at its turn; true when it was replaced.
    bool RepairInTurn(int32_t j, Array<int32_t>& candidates, Array<int32_t>& stack, EdPoly& working,
                      EdPoly& repaired)
    {
        source.Query(polys[j].bounds, candidates, stack);
        if (!RepairTJunctionsOf(polys, offered, j, candidates.items, candidates.count, working, repaired))
            return false;
        Replace(j, working);
        return true;
    }
};

void RepairTJunctionsInTurn(TJunctionPass& pass)
{
    Array<int32_t> candidates;
    Array<int32_t> stack;
    EdPoly working;
    EdPoly repaired;
    for (int32_t j = 0; j < pass.polys.count; ++j)
        pass.RepairInTurn(j, candidates, stack, working, repaired);
}

// Speculation: a polygon's repair reads only its own polygon (unchanged
// before its turn), its candidates (fixed for the pass), and each
// candidate's polygon and offered box, which change only when that candidate
// is replaced. A repair computed against the start of the pass is therefore
// the one its turn would compute unless one of its candidates was replaced
// before then.
constexpr int32_t kTJunctionSpeculationMinPolys = 1024;
constexpr int32_t kTJunctionSpeculationGrain = 64;
std::atomic<EdTJunctionRepairMode> gTJunctionSpeculation{EdTJunctionRepairMode::kAutomatic};

// The repairs of the polygons [first, first + grain) of a group against the
// start of the pass: their candidates and where they inserted. complete is
// false when storage failed: its polygons are then repaired in turn.
struct TJunctionChunk {
    Array<int32_t> candidates;     // of every polygon of the chunk, one after another
    Array<int32_t> ends;           // per polygon: the end of its candidates
    Array<int32_t> insertedAt;     // of every polygon, positions in its own candidates
    Array<int32_t> insertedEnds;   // per polygon: the end of its insertions
    bool complete = false;

    // Phase 1, on any thread: reads only the pass's shared state.
    void Speculate(const TJunctionPass& pass, int32_t begin, int32_t end)
    {
        Array<int32_t> found;
        Array<int32_t> stack;
        EdPoly working;
        EdPoly repaired;
        for (int32_t j = begin; j < end; ++j) {
            pass.source.Query(pass.polys[j].bounds, found, stack);
            if (candidates.Append(found.items, found.count) < 0 || ends.Add(candidates.count) < 0)
                return;
            bool recorded = true;
            RepairTJunctionsOf(pass.polys, pass.offered, j, found.items, found.count, working, repaired, nullptr,
                               &insertedAt, &recorded);
            if (!recorded || insertedEnds.Add(insertedAt.count) < 0)
                return;
        }
        complete = true;
    }
};

// Phase 2, in polygon order on the calling thread: each polygon is repaired
// in turn as the plain pass would, guided by what its repair did at the start
// of the pass.
void TakeSpeculativeRepairs(TJunctionPass& pass, Array<TJunctionChunk>& chunks, Array<uint8_t>& replaced)
{
    Array<int32_t> candidates;
    Array<int32_t> stack;
    EdPoly working;
    EdPoly repaired;
    for (int32_t j = 0; j < pass.polys.count; ++j) {
        const TJunctionChunk& chunk = chunks[j / kTJunctionSpeculationGrain];
        const int32_t local = j % kTJunctionSpeculationGrain;
        bool changed = false;
        if (!chunk.complete) {
            changed = pass.RepairInTurn(j, candidates, stack, working, repaired);
        } else {
            const int32_t first = local > 0 ? chunk.ends[local - 1] : 0;
            const int32_t firstInserted = local > 0 ? chunk.insertedEnds[local - 1] : 0;
            const TJunctionGuide guide{replaced, chunk.insertedAt.items + firstInserted,
                                       chunk.insertedEnds[local] - firstInserted};
            changed = RepairTJunctionsOf(pass.polys, pass.offered, j, chunk.candidates.items + first,
                                         chunk.ends[local] - first, working, repaired, &guide);
            if (changed)
                pass.Replace(j, working);
        }
        replaced[j] = changed ? 1 : 0;
    }
}

bool ShouldSpeculate(int32_t polyCount)
{
    switch (gTJunctionSpeculation.load(std::memory_order_relaxed)) {
    case EdTJunctionRepairMode::kAlways: return true;
    case EdTJunctionRepairMode::kNever: return false;
    case EdTJunctionRepairMode::kAutomatic: break;
    }
    // A system not started yet starts with the parallel-for, as the CSG build's jobs start it.
    const JobSystem* jobs = JobSystem::Global();
    return polyCount >= kTJunctionSpeculationMinPolys && jobs && jobs->GetThreadCount() > 1;
}

// False when storage failed before anything was replaced.
bool RepairTJunctionsSpeculatively(TJunctionPass& pass)
{
    const int32_t count = pass.polys.count;
    Array<TJunctionChunk> chunks;
    Array<uint8_t> replaced;
    if (!chunks.Resize((count + kTJunctionSpeculationGrain - 1) / kTJunctionSpeculationGrain) ||
        !replaced.Resize(count, 0))
        return false;
    auto speculate = [&](int32_t begin, int32_t end, int32_t) {
        chunks[begin / kTJunctionSpeculationGrain].Speculate(pass, begin, end);
    };
    JobSystem::ParallelForRange(JobSystem::RangeBody::FromLambda(speculate), count, kTJunctionSpeculationGrain);
    TakeSpeculativeRepairs(pass, chunks, replaced);
    return true;
}

void RepairGroupTJunctions(EdMap& map, int32_t group, CleanupJournal* journal)
{
    const Array<EdPoly>& polys = map.groups[group]->polys;
    const TJunctionCandidateSource source(polys);
    TJunctionPass pass{map, group, journal, polys, source, {}};
    for (int32_t i = 0; i < polys.count; ++i)
        pass.offered.Add(TVertexCandidateBox(polys[i]));
    if (!ShouldSpeculate(polys.count) || !RepairTJunctionsSpeculatively(pass))
        RepairTJunctionsInTurn(pass);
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

EdTJunctionRepairMode SetTJunctionRepairMode(EdTJunctionRepairMode mode)
{
    return gTJunctionSpeculation.exchange(mode);
}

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
