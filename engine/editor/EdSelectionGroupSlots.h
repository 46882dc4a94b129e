#pragma once
// Must equal: EdMap::SelectionRemapGroup, a walk over the whole set; held equal by EdSelectionGroupSlotsTest.
// EdSelectionGroupSlots: where each group's entries stand in the selection
// set, kept up to date while whole groups are renumbered one after another
// (the end of an undo step renumbers every group with a selected polygon).
// Renumbering a group takes its entries out in the set's entry order and puts
// the survivors back at the end; finding them by a walk over the whole set
// made each step cost groups x selection. The slots make the same removals
// and additions, in the same order, so the set ends exactly as the walk
// would leave it.
//
// Valid only while nothing else changes the set between Build and the last
// RemapGroup.
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/editor/EdMap.h"

class EdSelectionGroupSlots {
public:
    // Records the entry index of every selected polygon by group; groups
    // outside [0, groupCount) share one list of their own. False when
    // storage failed (then the slots must not be used).
    bool Build(const EdPolySet& selection, int32_t groupCount);
    // EdMap::SelectionRemapGroup's effect on the set: the group's entries
    // taken out in entry order, the kept ones re-added renumbered.
    void RemapGroup(EdPolySet& selection, int32_t group, const Array<int32_t>& newIndices);

private:
    int32_t ListOf(int32_t group) const { return group >= 0 && group < groupCount_ ? group : groupCount_; }

    int32_t groupCount_ = 0;
    Array<Array<int32_t>> entriesOfGroup_;         // entry indices, in no particular order
    Array<int32_t> placeInList_;                   // per entry index: its place in its group's list
};
