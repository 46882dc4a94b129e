// The notes of the undo actions for the brush optimisation, and the hook
// that brackets every map action's Apply and Revert.
#include "engine/editor/EdMapChangeLog.h"

#include "core/object/Object.h"
#include "core/object/Package.h"
#include "engine/editor/EdMap.h"
#include "engine/editor/EdMapUndoHistory.h"

// Undo and redo of a map action both go through RunNoted, which clears the noted flag, runs the
// step and then records an unknown change if the step noted nothing. Notes build up as a lowest
// changed polygon index per group and a list of appended actors, until ClearChanges empties them.
// The counting methods keep usage tables by number, and a number too large for them raises the
// same unknown flag, which makes CanSkipUnchanged false.
void EdMap::BeginTrackedEdits()
{
    Array<Core::Object*> marked;
    mapPackage->CollectMarked(marked);
    changeLog.BeginTracking(marked.IsEmpty());
    Core::ReleaseObjectArray(marked.items, marked.count);
}

void EdMapChangeLog::ActionDone()
{
    if (!actionNoted_)
        unknown_ = true;
}

void EdMapChangeLog::NotePolygons(int32_t group, int32_t firstIndex)
{
    // Set before the tracking test, so that ActionDone accepts the action outside a span too.
    actionNoted_ = true;
    if (!tracking_)
        return;
    if (group < 0) {
        unknown_ = true;
        return;
    }
    if (group >= dirtyFrom_.count)
        dirtyFrom_.Resize(group + 1, INT32_MAX);
    if (firstIndex < 0)
        firstIndex = 0;
    // INT32_MAX means not listed yet, so this test must precede the lowering below. Noting group 3
    // from 5, then from 2, lists it once with 2.
    if (dirtyFrom_[group] == INT32_MAX)
        dirtyGroups_.Add(group);
    if (firstIndex < dirtyFrom_[group])
        dirtyFrom_[group] = firstIndex;
}

void EdMapChangeLog::NoteActorAppended(Core::Object* actor)
{
    actionNoted_ = true;
    if (tracking_)
        appendedActors_.Add(actor);
}

void EdMapAction::RunNoted(UndoHistory* owner, void (EdMapAction::*step)(EdMap*))
{
    EdMap* map = MapOf(owner);
    if (map)
        map->changeLog.ActionStarting();
    (this->*step)(map);
    if (map)
        map->changeLog.ActionDone();
}

void EdMapAction::Redo(UndoHistory* owner) { RunNoted(owner, &EdMapAction::Apply); }

void EdMapAction::Undo(UndoHistory* owner) { RunNoted(owner, &EdMapAction::Revert); }

void EdMapChangeLog::CountLink(int32_t group, int32_t delta)
{
    if (group < 0)
        return;
    // 1048576 itself is still counted; the limit bounds the table's growth.
    if (group > kMaxCountedNumber) {
        unknown_ = true;
        return;
    }
    if (group >= incomingLinks_.count)
        incomingLinks_.Resize(group + 1, 0);
    incomingLinks_[group] += delta;
}

void EdMapChangeLog::CountBrushGroup(int32_t number, int32_t delta)
{
    if (number < 0)
        return;
    if (number > kMaxCountedNumber) {
        unknown_ = true;
        return;
    }
    if (number >= brushGroupUse_.count)
        brushGroupUse_.Resize(number + 1, 0);
    const int32_t before = brushGroupUse_[number];
    const int32_t after = before + delta;
    brushGroupUse_[number] = after;
    if (before == 0 && after > 0) {
        ++brushGroupsInUse_;
        if (number > largestBrushGroup_)
            largestBrushGroup_ = number;
    } else if (before > 0 && after == 0) {
        --brushGroupsInUse_;
        // With numbers 2 and 5 in use, dropping 5 to zero walks down past 4 and 3 to 2; with none
        // left it stops at -1.
        while (largestBrushGroup_ >= 0 && brushGroupUse_[largestBrushGroup_] == 0)
            --largestBrushGroup_;
    }
}

void EdMapChangeLog::ClearChanges(int32_t groupCount)
{
    // Needs the list, so it runs before the list is cleared.
    for (int32_t group : dirtyGroups_)
        dirtyFrom_[group] = INT32_MAX;
    dirtyGroups_.Clear();
    appendedActors_.Clear();
    unknown_ = false;
    syncedGroupCount_ = groupCount;
}

void EdMapChangeLog::ClearMirrors()
{
    mirrors_.Clear();
    incomingLinks_.Clear();
    brushGroupUse_.Clear();
    brushGroupsInUse_ = 0;
    largestBrushGroup_ = -1;
    strayBrushActors_ = 0;
    synced_ = false;
}
