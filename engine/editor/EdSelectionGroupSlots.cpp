// The selection's entries by group, for renumbering many groups in a row.
#include "engine/editor/EdSelectionGroupSlots.h"

#include "core/containers/Sort.h"

bool EdSelectionGroupSlots::Build(const EdPolySet& selection, int32_t groupCount)
{
    groupCount_ = groupCount;
    entriesOfGroup_.Clear();
    // The extra list, at index groupCount, is the one ListOf names for groups out of range.
    if (!entriesOfGroup_.Resize(groupCount + 1) || !placeInList_.Resize(selection.Count()))
        return false;
    for (int32_t i = 0; i < selection.Count(); ++i) {
        Array<int32_t>& list = entriesOfGroup_[ListOf(selection.KeyAt(i).group)];
        // Keeps entriesOfGroup_[list][placeInList_[i]] == i, so RemapGroup can redirect a moved
        // entry without searching its list.
        placeInList_[i] = list.Add(i);
        if (placeInList_[i] < 0)
            return false;
    }
    return true;
}

void EdSelectionGroupSlots::RemapGroup(EdPolySet& selection, int32_t group, const Array<int32_t>& newIndices)
{
    Array<int32_t>& own = entriesOfGroup_[ListOf(group)];
    // Entry order is ascending entry index.
    if (own.count > 1)
        QuickSort(own.items, 0, own.count - 1, [](int32_t a, int32_t b) { return a < b; });
    // Holds references, not indices, because each removal can renumber an entry still waiting.
    Array<EdPolyRef> leaving;
    leaving.Reserve(own.count);
    for (int32_t index : own)
        leaving.Add(selection.KeyAt(index));

    // Each removal moves the set's last entry into the hole.
    for (const EdPolyRef& ref : leaving) {
        const int32_t hole = selection.FindIndex(ref);
        const int32_t last = selection.Count() - 1;
        // Must precede Remove, while the last key still stands at its old index. With 10 entries
        // and hole 3, entry 9 becomes 3 in its group's list.
        if (hole != last) {
            const int32_t moved = ListOf(selection.KeyAt(last).group);
            entriesOfGroup_[moved][placeInList_[last]] = hole;
            placeInList_[hole] = placeInList_[last];
        }
        selection.Remove(ref);
    }

    // Cleared only after the removals, which may still write here when the moved entry belongs to
    // this group. Additions wait too, so new numbers cannot meet old ones: with newIndices {-1,
    // 0}, polygon 1 becomes 0 once the old 0 is gone.
    own.Clear();
    for (const EdPolyRef& ref : leaving) {
        const bool inTable = ref.poly >= 0 && ref.poly < newIndices.count;
        const int32_t renumbered = inTable ? newIndices[ref.poly] : -1;
        if (renumbered < 0)
            continue;
        const int32_t index = selection.Add(EdPolyRef{group, renumbered});
        if (index < 0)
            continue;
        if (index >= placeInList_.count)
            placeInList_.Resize(index + 1);
        placeInList_[index] = own.Add(index);
    }
}
