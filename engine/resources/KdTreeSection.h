#pragma once
// The stored form of a KdTree3<int32_t>, shared by the compiled map file and
// the model file. Counts are u32:
//   1 node count, nodes          16 bytes: split, axis, below, above
//   2 leaf count, leafs          8 bytes: first, count into the leaf list
//   3 element-id count, ids      i32
//   4 leaf-list count, list      i32 element numbers
//   5 element-box count, boxes   Box3, 24 bytes
//   6 bounds                     Box3, no count
// Callbacks, costs, margin and query contexts are not stored.
//
// A read tree gets one query context per job-system worker. It must also hold
// together, so that no query walks off an array, round in a circle or down
// one node by many paths: every child reference names a later node that no
// other child names, a leaf, or nothing (-1); axes are 0 to
// 2; leaf runs lie inside the leaf list, whose entries name elements; there
// are no boxes or one per element. What the payloads name is the owner's to
// check.
#include "engine/spatial/KdTree3.h"

class Stream;

bool WriteKdTree(Stream& stream, const KdTree3<int32_t>& tree);
bool ReadKdTree(Stream& stream, KdTree3<int32_t>& tree);   // false on a short read or a tree that does not hold together
