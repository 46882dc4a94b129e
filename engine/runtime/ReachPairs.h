#pragma once
// ReachPairs: the physics step's neighbour lists from one walk of the built
// reach tree against itself, rather than one query from the root per actor
// (the walk costs about the elements plus the overlapping pairs; the queries
// a root-to-leaf descent each).
//
// Entry i comes out as tree.Query of element i's box gives it: the payloads
// of the elements whose boxes overlap it, touching faces included, in
// descending node order (the query pops the last pushed child first, and
// every inner node covers a run of consecutive elements).
//
// The walk drops a pair of nodes whose boxes are apart, which is sound only
// while every inner box holds the boxes of its elements. BoxTree's union
// keeps that for ordinary boxes, not for NaN coordinates or a box inverted on
// y or z; with such a box Fill answers false and writes nothing, and the
// caller queries instead.
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/runtime/IslandSort.h"
#include "engine/runtime/MapTrace.h"

class ReachPairs {
public:
    // Entries 0 .. elements - 1 of neighbours (which has at least that many)
    // are indexed by payload position in the tree, as the step adds actors.
    bool Fill(const MapTrace::ActorTree& tree, Array<IslandMembers>& neighbours);

private:
    struct Pair {
        int32_t a, b;                                // element nodes, a <= b
    };
    void JoinSelf(int32_t node);
    void JoinBoth(int32_t first, int32_t second);

    const MapTrace::ActorTree::Node* nodes_ = nullptr;
    // Scratch kept from step to step: the pairs found, then per element node
    // its partners (itself included) from partnerStart[k] on.
    Array<Pair> pairs_;
    Array<int32_t> partnerStart_;
    Array<int32_t> partners_;
};
