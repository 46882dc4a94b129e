// Region labels: the initial labels of the macro regions, the merge of
// touching labels over their sorted distinct pairs, and compact renumbering.
#include "engine/compiler/navmesh/NavMeshLabels.h"

#include <algorithm>

#include "core/containers/TempArray.h"
#include "core/system/Log.h"
#include "engine/editor/NavMeshBuilder.h"

namespace {

// Two labels that touch, low < high.
struct NavLabelPair {
    int32_t low, high;
    bool operator==(const NavLabelPair&) const = default;
};

// One stable counting pass over labels 0 .. labelCount - 1 by the chosen member.
bool NavCountingPass(const TempArray<NavLabelPair>& from, TempArray<NavLabelPair>& to, int32_t labelCount,
                     int32_t NavLabelPair::*key)
{
    TempArray<int32_t> starts;
    if (!starts.Resize(labelCount + 1))
        return false;
    for (const NavLabelPair& p : from)
        ++starts[p.*key + 1];
    for (int32_t i = 1; i <= labelCount; ++i)
        starts[i] += starts[i - 1];
    for (const NavLabelPair& p : from)
        to[starts[p.*key]++] = p;
    return true;
}

// Sorted by low, then high, duplicates removed: two counting passes, high
// first, so time and memory follow the pairs and the labels, whatever their
// order (boundaries repeat and interleave their pairs).
bool NavSortDistinctPairs(TempArray<NavLabelPair>& pairs, int32_t labelCount)
{
    TempArray<NavLabelPair> byHigh;
    if (!byHigh.Resize(pairs.count) || !NavCountingPass(pairs, byHigh, labelCount, &NavLabelPair::high) ||
        !NavCountingPass(byHigh, pairs, labelCount, &NavLabelPair::low))
        return false;
    int32_t distinct = 0;
    for (int32_t k = 0; k < pairs.count; ++k)
        if (distinct == 0 || !(pairs[distinct - 1] == pairs[k]))
            pairs[distinct++] = pairs[k];
    pairs.SetCount(distinct);
    return true;
}

// The distinct pairs of labels that touch through connected spans, sorted.
// False when their storage could not be had.
bool NavCollectLabelPairs(const NavMeshBuilder& b, const NavNeighbourTable& neighbours, int32_t labelCount,
                          TempArray<NavLabelPair>& pairs)
{
    for (int32_t i = 0; i < b.spans.count; ++i) {
        const NavSpan& s = b.spans[i];
        if ((s.flags & (SPAN_FREE | SPAN_WALKABLE)) != SPAN_WALKABLE || s.region < 0)
            continue;
        int32_t asked[4] = {-1, -1, -1, -1};
        const int32_t* found = neighbours.IsEmpty() ? asked : neighbours.items + 4 * i;
        if (neighbours.IsEmpty())
            b.GetWalkableNeighbours(s, asked);
        for (int32_t k = 0; k < 4 && found[k] >= 0; ++k) {
            const int32_t other = b.spans[found[k]].region;
            if (other < 0 || other == s.region)
                continue;
            // Runs along one boundary repeat a pair; the sort removes the rest.
            const NavLabelPair pair{std::min(s.region, other), std::max(s.region, other)};
            if ((pairs.IsEmpty() || !(pairs.Last() == pair)) && pairs.Add(pair) < 0)
                return false;
        }
    }
    return NavSortDistinctPairs(pairs, labelCount);
}

}  // namespace

int32_t NavAssignInitialLabels(NavMeshBuilder& b, NavNeighbourTable& neighbours)
{
    neighbours.Clear();
    // Without room for the table it stays empty and the merge asks again.
    const bool kept = neighbours.Resize(4 * b.spans.count, -1);
    int32_t asked[4];
    int32_t counter = 0;
    for (int32_t cell = 0; cell < b.cellHeads.count; ++cell) {
        for (int32_t i = b.cellHeads[cell]; i >= 0; i = b.spans[i].next) {
            NavSpan& s = b.spans[i];
            if ((s.flags & SPAN_WALKABLE) == 0)
                continue;
            int32_t* found = kept ? neighbours.items + 4 * i : asked;
            const int32_t count = b.GetWalkableNeighbours(s, found);
            for (int32_t k = 0; k < count; ++k) {
                const int32_t other = b.spans[found[k]].region;
                if (other >= 0 && (s.region < 0 || other < s.region))
                    s.region = other;
            }
            if (s.region >= 0)
                continue;
            s.region = counter++;
            for (int32_t k = 0; k < count; ++k)
                if (b.spans[found[k]].region < 0)
                    b.spans[found[k]].region = s.region;
        }
    }
    return counter;
}

int32_t NavMergeTouchingLabels(const NavMeshBuilder& b, const NavNeighbourTable& neighbours, int32_t labelCount,
                               Array<int32_t>& labels)
{
    labels.Clear();
    if (!labels.Resize(labelCount)) {
        LogLine::Printf("error: out of memory merging %d region labels", labelCount);
        return 1;
    }
    for (int32_t i = 0; i < labels.count; ++i)
        labels[i] = i;
    TempArray<NavLabelPair> pairs;
    if (!NavCollectLabelPairs(b, neighbours, labelCount, pairs)) {
        // Unmerged labels only split the surface into more macro regions.
        LogLine::Printf("error: out of memory merging %d region labels", labelCount);
        return 1;
    }

    int32_t passes = 0;
    bool changed = true;
    while (changed) {
        ++passes;
        changed = false;
        for (const NavLabelPair& pair : pairs) {
            int32_t& low = labels[pair.low];
            int32_t& high = labels[pair.high];
            const int32_t least = low < high ? low : high;
            if (low != least || high != least) {
                low = high = least;
                changed = true;
            }
        }
    }
    return passes;
}

int32_t NavRenumberRegions(NavMeshBuilder& b)
{
    int32_t highest = -1;
    for (const NavSpan& s : b.spans)
        if ((s.flags & SPAN_FREE) == 0)
            highest = std::max(highest, s.region);
    // Old id -> new id, -1 until the old id is first met.
    TempArray<int32_t> renumbered;
    if (!renumbered.Resize(highest + 1, -1)) {
        // The ids stay as they are: sound, only not compact.
        LogLine::Printf("error: no memory to renumber %d region ids", highest + 1);
        return highest + 1;
    }
    int32_t count = 0;
    for (NavSpan& s : b.spans) {
        if ((s.flags & SPAN_FREE) != 0 || s.region < 0)
            continue;
        int32_t& id = renumbered[s.region];
        if (id < 0)
            id = count++;
        s.region = id;
    }
    return count;
}
