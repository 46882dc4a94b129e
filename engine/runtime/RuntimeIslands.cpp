// The islands of a physics step: the connected components of the graph in
// which two simulated actors are joined when their reach boxes overlap
// (touching faces included), found by walking the reach tree against itself
// (ReachPairs; the per-actor queries where a box defeats the walk). Labels
// propagate over the neighbour lists, as collection indices, until they
// settle; the components are then numbered 0, 1, 2, ... in ascending order
// of their smallest collection index, and sorted largest first.
#include <climits>

#include "core/containers/BitSet.h"
#include "core/system/Profiler.h"
#include "core/threads/JobSystem.h"
#include "engine/objects/PhysActor.h"
#include "engine/runtime/Runtime.h"

namespace {

// One pass over every neighbour list: each list's members take the smallest
// label among them. islandOf stands for the members' islandIndex, which
// the caller writes back once the labels settle. True when some member's
// islandIndex changed.
bool PropagateIslandLabels(const ReachPairs& near, int32_t n, Array<int32_t>& labels, Array<int32_t>& islandOf)
{
    const int32_t* partners = near.partners.items;
    bool changed = false;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t first = near.partnerStart[i], end = near.partnerStart[i + 1];
        int32_t smallest = INT_MAX;
        for (int32_t p = first; p < end; ++p)
            if (labels[islandOf[partners[p]]] < smallest)
                smallest = labels[islandOf[partners[p]]];
        for (int32_t p = first; p < end; ++p) {
            int32_t& island = islandOf[partners[p]];
            labels[island] = smallest;
            if (island != smallest) {
                island = smallest;
                changed = true;
            }
        }
    }
    return changed;
}

// Settled labels point, through one another, at their component's smallest
// index (a label never exceeds its index); each such root gets the next
// island number, in index order. The island count.
int32_t NumberIslandRoots(Array<int32_t>& labels, int32_t n)
{
    BitSet seen;
    seen.Resize(n);
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t root = i;
        while (labels[root] != root)
            root = labels[root];
        labels[i] = root;
        if (!seen.Test(root)) {
            seen.Set(root);
            labels[i] = count++;
        }
    }
    return count;
}

}  // namespace

int32_t Runtime::AssignIslands(float dt)
{
    const int32_t n = physicsActors.count;
    {
        ProfileScope scope("island tree build");
        islandTree.Clear();
        islandLabels.SetCount(n);
        islandReach.SetCount(n);
        for (int32_t i = 0; i < n; ++i) {
            islandReach[i] = physicsActors[i]->GetMoveBounds(dt);
            islandLabels[i] = i;
            islandTree.Add(islandReach[i], physicsActors[i]);
        }
        islandTree.Build(2);
    }
    {
        ProfileScope scope("assign islands");
        if (islandNeighbours.count < n)
            islandNeighbours.Resize(n);
        // The queries only where a box defeats the pair walk, or memory does.
        if (!islandPairs.Fill(islandTree, islandNeighbours)) {
            JobSystem::RangeBody body;
            body.BindMethod(this, &Runtime::QueryIslandTreeJob);
            JobSystem::ParallelForRange(body, n, 0);
            islandPairs.FromLists(islandNeighbours, n);
        }
    }
    islandIndices.SetCount(n);
    for (int32_t i = 0; i < n; ++i)
        islandIndices[i] = i;
    int32_t passes = 0;
    for (bool changed = true; changed; ++passes) {
        ProfileScope scope("inner loop");
        changed = PropagateIslandLabels(islandPairs, n, islandLabels, islandIndices);
    }
    {
        ProfileScope scope("build islands");
        const int32_t count = NumberIslandRoots(islandLabels, n);
        if (islands.count < count)
            islands.Resize(count);
        for (int32_t i = 0; i < n; ++i) {
            Engine::PhysActor* actor = physicsActors[i];
            actor->islandIndex = islandLabels[islandIndices[i]];
            islands[actor->islandIndex].Add(actor);
        }
    }
    ProfileScope scope("sort islands");
    islandOrder.SetCount(islands.count);
    for (int32_t i = 0; i < islands.count; ++i)
        islandOrder[i] = i;
    SortIslandsBySize(islandOrder, 0, islandOrder.count - 1, islands);
    while (!islandOrder.IsEmpty() && islands[islandOrder.Last()].IsEmpty())
        islandOrder.SetCount(islandOrder.count - 1);
    return passes;
}

void Runtime::QueryIslandTreeJob(int32_t first, int32_t end, int32_t)
{
    for (int32_t i = first; i < end; ++i) {
        ProfileScope scope("query island tree");
        islandTree.Query(islandReach[i], islandNeighbours[i]);
    }
}
