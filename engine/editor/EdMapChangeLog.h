#pragma once
// Must equal: EdMap::OptimizeAllBrushes, the whole-map pass; held equal by EdMapChangeLogTest.
// EdMapChangeLog: what changed in the editor map since the last brush
// optimisation, so that the optimisation at the end of a step can look at
// the changed groups alone and give the result of its whole-map pass.
//
// It is trusted only inside a tracking span (EdMap::BeginTrackedEdits to
// EndTrackedEdits). In the span every change of polygons, groups and actors
// goes through the map's undo actions, apart from direct writes into groups
// created during the span; a brush actor names its group before it is added;
// marks are set only by the map's selection code. The converter's import
// runs that way; everything else gets the whole-map pass.
//
// The undo actions note what they change: "polygons of group g from index i
// on may differ" (added, removed, moved or rewritten; bounds stale), or an
// actor appended to "*map". An action that notes nothing, a shrunk group
// list and every other kind of actor change make the next optimisation a
// whole-map pass, after which the mirrors are rebuilt.
//
// Inside the span the log also knows when no object of "*map" (the package
// and everything under it) carries the mark, so that the selection code can
// skip its walks over the actors.
#include <cstdint>

#include "core/containers/Array.h"

namespace Core {
class Object;
}

class EdMapChangeLog {
public:
    // --- Tracking span (see EdMap::BeginTrackedEdits) ---
    // nothingMarked: no object of "*map" carries the mark now.
    void BeginTracking(bool nothingMarked) { tracking_ = true; noMarkedObject_ = nothingMarked; }
    void EndTracking() { tracking_ = false; synced_ = false; }
    bool IsTracking() const { return tracking_; }

    // --- Notes of the undo actions ---
    // Bracket every action's Apply or Revert; an action that noted nothing
    // in between counts as an unknown change.
    void ActionStarting() { actionNoted_ = false; }
    void ActionDone();
    void NotePolygons(int32_t group, int32_t firstIndex);
    void NoteActorAppended(Core::Object* actor);
    void NoteNothingRelevant() { actionNoted_ = true; }
    void NoteUnknown() { unknown_ = true; actionNoted_ = true; }

    // --- Marks of the "*map" objects ---
    void NoteMarksUnknown() { noMarkedObject_ = false; }   // an object may have been marked
    void NoteMarksCleared() { noMarkedObject_ = true; }    // after the package's ClearMarks
    bool KnowsNothingMarked() const { return tracking_ && noMarkedObject_; }

    // The state of the last pass is known and nothing unknown happened since
    // (the optimisation itself reads and rebuilds the rest, EdMapOptimizeChanged.cpp).
    bool CanSkipUnchanged() const { return tracking_ && synced_ && !unknown_; }

private:
    friend class EdMap;

    // Per group at the last pass (or as refreshed since for changed groups):
    // each polygon's brushLinkGroup and brushGroup, in polygon order.
    struct GroupMirror {
        Array<int32_t> linkGroups;
        Array<int32_t> brushGroups;
        Core::Object* linkedActor = nullptr;       // the group's actor after the pass, an object of "*map"
    };

    // Larger brushGroup or link numbers are not counted: the log then asks
    // for the whole-map pass (which packs such numbers away).
    static constexpr int32_t kMaxCountedNumber = 1 << 20;

    void CountLink(int32_t group, int32_t delta);  // incomingLinks_; a negative group counts nothing
    void CountBrushGroup(int32_t number, int32_t delta);
    void ClearChanges(int32_t groupCount);         // after a pass: nothing changed, groupCount groups
    void ClearMirrors();

    bool tracking_ = false;
    bool synced_ = false;                          // the mirrors describe the map after the last pass
    bool unknown_ = false;
    bool actionNoted_ = false;
    bool noMarkedObject_ = false;
    int32_t syncedGroupCount_ = 0;
    int32_t strayBrushActors_ = 0;                 // brush actors naming a group at or past the group count
    Array<int32_t> dirtyFrom_;                     // per group; INT32_MAX unchanged
    Array<int32_t> dirtyGroups_;                   // the groups with a dirtyFrom_ entry, in noting order
    Array<Core::Object*> appendedActors_;          // brush or not, in append order
    Array<GroupMirror> mirrors_;
    Array<int32_t> incomingLinks_;                 // per group: polygons whose brushLinkGroup names it
    Array<int32_t> brushGroupUse_;                 // per brushGroup number: polygons carrying it
    int32_t brushGroupsInUse_ = 0;                 // numbers whose use is above 0
    int32_t largestBrushGroup_ = -1;               // largest number in use, -1 without any
};
