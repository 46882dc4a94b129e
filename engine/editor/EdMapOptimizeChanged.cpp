// The brush optimisation over the changed groups alone, inside the change
// log's tracking span: the same recorded actions in the same order, the same
// selection order, links, bounds, actors and log lines as the whole-map pass
// (EdMapOptimize.cpp), at a cost that follows what changed.
//
// Why the unchanged groups need nothing: after every pass no polygon is
// empty, no bounds are stale, every link names an existing polygon and every
// group's actor is the one the "*map" actors name (SyncChangeLog checks
// this after a whole-map pass and otherwise keeps the whole-map pass). A link
// in an unchanged polygon can only break when the group it names loses
// polygons; where that group is named by any link the whole-map pass runs,
// since there the order of the groups decides which links break now.
#include "core/containers/Sort.h"
#include "core/system/Log.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapActions.h"
#include "engine/objects/Brush.h"

namespace {

// A group the pass visits: changed, holding selected polygons, or named by
// an appended brush actor.
struct OptimizeVisit {
    int32_t group;
    int32_t firstChanged;                          // the group's count when unchanged
    bool selected;
    bool hasEmpty;
    Core::Object* actor;                           // the actor the group ends with
};

bool OptimizeVisitLess(const OptimizeVisit& a, const OptimizeVisit& b)
{
    return a.group < b.group;
}

// Ascending by group, one visit per group (selected if any was, changed from
// the lowest index any named).
void SortAndMergeVisits(Array<OptimizeVisit>& visits)
{
    if (visits.count > 1)
        QuickSort(visits.items, 0, visits.count - 1, OptimizeVisitLess);
    int32_t unique = 0;
    for (int32_t i = 0; i < visits.count; ++i) {
        if (unique > 0 && visits[unique - 1].group == visits[i].group) {
            OptimizeVisit& kept = visits[unique - 1];
            kept.selected = kept.selected || visits[i].selected;
            if (visits[i].firstChanged < kept.firstChanged)
                kept.firstChanged = visits[i].firstChanged;
            continue;
        }
        visits[unique++] = visits[i];
    }
    visits.Resize(unique);
}

Engine::Brush* AsBrushActor(Core::Object* object)
{
    if (!object || !object->IsA(Engine::Brush::StaticClass()))
        return nullptr;
    return static_cast<Engine::Brush*>(object);
}

}  // namespace

// The mirror of group from firstPoly on replaced by the group's polygons there.
void EdMap::MirrorGroupFrom(int32_t g, int32_t firstPoly)
{
    EdMapChangeLog::GroupMirror& mirror = changeLog.mirrors_[g];
    for (int32_t i = firstPoly; i < mirror.linkGroups.count; ++i) {
        changeLog.CountLink(mirror.linkGroups[i], -1);
        changeLog.CountBrushGroup(mirror.brushGroups[i], -1);
    }
    if (firstPoly < mirror.linkGroups.count) {
        mirror.linkGroups.Resize(firstPoly);
        mirror.brushGroups.Resize(firstPoly);
    }
    const Array<EdPoly>& polys = groups[g]->polys;
    for (int32_t i = firstPoly; i < polys.count; ++i) {
        mirror.linkGroups.Add(polys[i].brushLinkGroup);
        mirror.brushGroups.Add(polys[i].brushGroup);
        changeLog.CountLink(polys[i].brushLinkGroup, 1);
        changeLog.CountBrushGroup(polys[i].brushGroup, 1);
    }
}

void EdMap::SyncChangeLog()
{
    changeLog.ClearChanges(groups.count);
    changeLog.ClearMirrors();
    if (!changeLog.tracking_)
        return;
    bool settled = true;
    changeLog.mirrors_.Resize(groups.count);
    for (int32_t g = 0; g < groups.count; ++g) {
        const EdBrush& group = *groups[g];
        MirrorGroupFrom(g, 0);
        changeLog.mirrors_[g].linkedActor = group.actor.Get();
        if (group.flags & kBrushBoundsStale)
            settled = false;
        for (const EdPoly& poly : group.polys) {
            if (poly.verts.count == 0)
                settled = false;
            const int32_t link = poly.brushLinkGroup;
            if (link >= 0 && (link >= groups.count || poly.brushLinkPoly >= groups[link]->polys.count))
                settled = false;
        }
    }
    for (Core::Object* object : mapPackage->children)
        if (const Engine::Brush* brush = AsBrushActor(object); brush && brush->mapBrush >= groups.count)
            ++changeLog.strayBrushActors_;
    changeLog.synced_ = settled && !changeLog.unknown_;
}

bool EdMap::OptimizeChangedBrushes()
{
    EdMapChangeLog& log = changeLog;
    if (groups.count < log.syncedGroupCount_ || (log.strayBrushActors_ > 0 && groups.count > log.syncedGroupCount_))
        return false;
    for (int32_t g = log.syncedGroupCount_; g < groups.count; ++g)
        log.NotePolygons(g, 0);
    log.mirrors_.Resize(groups.count);

    // The groups to visit, ascending.
    Array<OptimizeVisit> visits;
    for (int32_t g : log.dirtyGroups_) {
        if (g >= groups.count)
            return false;
        visits.Add(OptimizeVisit{g, log.dirtyFrom_[g], false, false, nullptr});
    }
    int32_t lastSelected = -1;
    for (const auto& entry : selection) {
        const int32_t g = entry.key.group;
        if (g != lastSelected && g >= 0 && g < groups.count)
            visits.Add(OptimizeVisit{g, groups[g]->polys.count, true, false, nullptr});
        lastSelected = g;
    }
    for (Core::Object* object : log.appendedActors_) {
        const Engine::Brush* brush = AsBrushActor(object);
        if (brush && brush->mapBrush >= 0 && brush->mapBrush < groups.count)
            visits.Add(OptimizeVisit{brush->mapBrush, groups[brush->mapBrush]->polys.count, false, false, nullptr});
    }
    SortAndMergeVisits(visits);

    // Mirrors of the changed groups brought up to date; whether a group named
    // by links loses polygons decides for the whole-map pass.
    for (OptimizeVisit& visit : visits) {
        const Array<EdPoly>& polys = groups[visit.group]->polys;
        const int32_t mirrored = log.mirrors_[visit.group].linkGroups.count;
        int32_t first = visit.firstChanged;
        if (first > polys.count)
            first = polys.count;
        if (first > mirrored)
            first = mirrored;
        visit.firstChanged = first;
        for (int32_t i = first; i < polys.count && !visit.hasEmpty; ++i)
            visit.hasEmpty = polys[i].verts.count == 0;
        const bool shrinks = polys.count < mirrored || visit.hasEmpty;
        MirrorGroupFrom(visit.group, first);
        if (shrinks && visit.group < log.incomingLinks_.count && log.incomingLinks_[visit.group] > 0)
            return false;
    }
    if (log.unknown_)
        return false;

    // The actor each visited group ends with: the last brush actor naming it.
    for (OptimizeVisit& visit : visits) {
        visit.actor = visit.group < log.syncedGroupCount_ ? log.mirrors_[visit.group].linkedActor : nullptr;
        for (Core::Object* object : log.appendedActors_)
            if (const Engine::Brush* brush = AsBrushActor(object); brush && brush->mapBrush == visit.group)
                visit.actor = object;
    }

    int32_t fixedLinks = 0;
    Array<int32_t> newIndices;
    Array<int32_t> emptied;
    for (const OptimizeVisit& visit : visits) {
        EdBrush& group = *groups[visit.group];
        if (group.actor.Get() != visit.actor)
            group.actor.Reset();
        if (visit.selected || visit.hasEmpty) {
            // The unchanged polygons hold no empty one.
            emptied.Clear();
            for (int32_t i = visit.firstChanged; i < group.polys.count; ++i)
                if (group.polys[i].verts.count == 0)
                    emptied.Add(i);
            if (visit.selected) {
                newIndices.Clear();
                int32_t removed = 0;
                for (int32_t i = 0; i < group.polys.count; ++i) {
                    const bool kept = removed >= emptied.count || emptied[removed] != i;
                    newIndices.Add(kept ? i - removed : -1);
                    if (!kept)
                        ++removed;
                }
            }
            if (!emptied.IsEmpty())
                history.AddAndApply(new RemoveEmptyPolygonsAction(visit.group, emptied));
            if (visit.selected)
                SelectionRemapGroup(visit.group, newIndices);
        }
        group.UpdateBounds();
        fixedLinks += FixBrushLinks(group, visit.firstChanged);
    }
    if (fixedLinks > 0)
        LogLine::Printf("fixed %d invalid brushlinks", fixedLinks);

    // The pass's own changes (emptied polygons gone, links cleared) mirrored.
    for (const OptimizeVisit& visit : visits)
        MirrorGroupFrom(visit.group, visit.firstChanged);
    const bool packs = log.brushGroupsInUse_ != log.largestBrushGroup_ + 1;
    if (packs)
        PackBrushGroupIndices(true);

    for (const OptimizeVisit& visit : visits) {
        if (!groups[visit.group]->actor && visit.actor)
            groups[visit.group]->actor = visit.actor;
        log.mirrors_[visit.group].linkedActor = visit.actor;
    }
    for (Core::Object* object : log.appendedActors_)
        if (const Engine::Brush* brush = AsBrushActor(object); brush && brush->mapBrush >= groups.count)
            ++log.strayBrushActors_;
    log.ClearChanges(groups.count);
    if (packs)
        SyncChangeLog();
    return true;
}
