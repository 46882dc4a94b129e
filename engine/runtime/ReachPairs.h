#pragma once
// ReachPairs: the physics step's neighbour lists from one walk of the built
// reach tree against itself, rather than one query from the root per actor
// (the walk costs about the elements plus the overlapping pairs; the queries
// a root-to-leaf descent each), and the same lists as a table of collection
// indices, over which the island labels settle without reading the actors.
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
// caller queries instead, then takes the table from the lists (FromLists).
#include <cstdint>

#include "core/containers/Array.h"
#include "engine/runtime/IslandSort.h"
#include "engine/runtime/MapTrace.h"

class ReachPairs {
public:
    // Entries 0 .. elements - 1 of neighbours (which has at least that many)
    // and the table, indexed by payload position in the tree (the step adds
    // actor i as payload i). Also false, lists undefined, when the scratch
    // finds no room.
    bool Fill(const MapTrace::ActorTree& tree, Array<IslandMembers>& neighbours);
    // The table from lists already filled, while each listed actor's
    // islandIndex is still its collection index.
    void FromLists(const Array<IslandMembers>& neighbours, int32_t count);

    // Per element i, the collection indices of its list, in any order, at
    // partners[partnerStart[i] .. partnerStart[i + 1] - 1].
    Array<int32_t> partnerStart;
    Array<int32_t> partners;

private:
    // A tree node's box as integers in the order of the floats (the walk
    // compares nothing else), beside its children.
    struct KeyedNode {
        int32_t minv[3];
        int32_t maxv[3];
        int32_t firstChild;
        int32_t childCount;
    };
    struct Pair {
        int32_t a, b;                                // element nodes, then their payload positions
    };
    bool KeyNodes(const MapTrace::ActorTree& tree);
    static bool Meet(const KeyedNode& one, const KeyedNode& two);
    void JoinSelf(int32_t node);
    void JoinBoth(int32_t first, int32_t second);
    void AddPair(int32_t first, int32_t second);
    bool TableFromPairs(const MapTrace::ActorTree& tree);

    // Scratch kept from step to step.
    Array<KeyedNode> keyed_;
    Array<Pair> pairs_;
    bool pairsLost_ = false;                         // an Add of pairs_ found no room
};
