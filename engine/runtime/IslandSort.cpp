/*
 * Orders a range of island indices by member count, largest first; both bounds are inclusive and
 * the islands themselves stay put.
 */
#include "engine/runtime/IslandSort.h"

#include "core/containers/Sort.h"

void SortIslandsBySize(Array<int32_t>& indices, int32_t first, int32_t last, const Array<IslandMembers>& islands)
{
    if (first >= last)
        return;
    QuickSort(indices.items, first, last,
              [&islands](int32_t a, int32_t b) { return islands[a].count > islands[b].count; });
}
