#pragma once
// Region labels of the span columns: the label stage of the macro regions and
// the compact renumbering that the macro regions and the partition share.
//
// Labels come from one pass in cell order: a span takes the least label among
// its connected neighbours, else a new one, which its unlabelled neighbours
// share. Labels that touch are then merged, pass after pass, each label pair
// (i, j) with i < j in ascending order of i and then j, until a pass changes
// nothing. Only the distinct touching pairs are kept: an n x n adjacency
// matrix gives the same labels and pass count, but its n * n overflows 32 bits
// above 46,340 labels and its bits alone can fill a 32-bit address space,
// while a floor cut into thin strips reaches such counts.
#include <cstdint>

#include "core/containers/Array.h"
#include "core/containers/TempArray.h"

class NavMeshBuilder;

// Per span index, four slots: the span's connected neighbours in the order
// of GetWalkableNeighbours, -1 after the last. The labelling fills it so that
// the merge need not ask again; it stays empty when there is no room for it.
using NavNeighbourTable = TempArray<int32_t>;

// Every live walkable span's region, in cell order and column order; the
// number of labels handed out.
int32_t NavAssignInitialLabels(NavMeshBuilder& b, NavNeighbourTable& neighbours);

// labels[i] (for each of labelCount labels): the least label that label i is
// merged with. Returns the number of passes, at least 1. Without memory the
// labels stay unmerged (logged; labels empty when even they had no room).
int32_t NavMergeTouchingLabels(const NavMeshBuilder& b, const NavNeighbourTable& neighbours, int32_t labelCount,
                               Array<int32_t>& labels);

// Region ids of the live spans renumbered 0, 1, 2, ... in span-array order of
// first use; -1 stays. Returns the number of ids. (A map from old to new ids
// filled in that order and applied afterwards gives the same ids.) Without
// memory for the map the ids are kept, logged, and the highest plus one returned.
int32_t NavRenumberRegions(NavMeshBuilder& b);
