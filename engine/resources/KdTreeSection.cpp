/*
 * Writes a k-d tree as one run of lists plus bounds and reads it back in the same order. Reading
 * accepts a tree only after its indices have been checked against the lists they point into, and
 * then sets up its query contexts.
 */
#include "engine/resources/KdTreeSection.h"

#include <cstdint>

#include "core/io/Stream.h"
#include "core/threads/JobSystem.h"
#include "engine/resources/map/MapListIo.h"
#include "engine/resources/map/TreeChildClaims.h"

namespace {

using MapKdTree = KdTree3<int32_t>;

bool KdChildHoldsTogether(const MapKdTree& tree, int32_t node, int32_t child)
{
    // A child must come after its parent, so each step down raises the index and a descent must
    // end.
    if (child >= 0)
        return child > node && child < tree.nodes.count;
    // In 64 bits: the reference of the lowest int32 has no negation in 32.
    return child == MapKdTree::kEmptyChild || -int64_t(child) - 2 < tree.leafs.count;
}

bool KdTreeHoldsTogether(const MapKdTree& tree)
{
    // Claim runs after both range checks, and a node claimed twice fails the tree.
    TreeChildClaims claims;
    if (!claims.Start(tree.nodes.count))
        return false;
    for (int32_t i = 0; i < tree.nodes.count; ++i) {
        const MapKdTree::Node& node = tree.nodes[i];
        if (node.axis < 0 || node.axis > 2 || !KdChildHoldsTogether(tree, i, node.below) ||
            !KdChildHoldsTogether(tree, i, node.above) || !claims.Claim(node.below) ||
            !claims.Claim(node.above))
            return false;
    }
    // The sum is taken in 64 bits, as first plus count could overflow int32 and pass as negative.
    for (const MapKdTree::Leaf& leaf : tree.leafs)
        if (leaf.first < 0 || leaf.count < 0 || int64_t(leaf.first) + leaf.count > tree.leafElements.count)
            return false;
    for (int32_t element : tree.leafElements)
        if (element < 0 || element >= tree.elementIds.count)
            return false;
    return tree.elementBoxes.count == 0 || tree.elementBoxes.count == tree.elementIds.count;
}

}  // namespace

bool WriteKdTree(Stream& stream, const KdTree3<int32_t>& tree)
{
    using namespace MapListIo;
    // Fields go out one by one in the stored order, which ReadKdTree depends on.
    const auto writeNode = [&stream](const MapKdTree::Node& node) {
        return stream.WriteValue(node.split) && stream.WriteValue(node.axis) && stream.WriteValue(node.below) &&
               stream.WriteValue(node.above);
    };
    const auto writeLeaf = [&stream](const MapKdTree::Leaf& leaf) {
        return stream.WriteValue(leaf.first) && stream.WriteValue(leaf.count);
    };
    return WriteEach(stream, tree.nodes, writeNode) && WriteEach(stream, tree.leafs, writeLeaf) &&
           WriteWords(stream, tree.elementIds) && WriteWords(stream, tree.leafElements) &&
           WriteRecords(stream, tree.elementBoxes) && tree.bounds.Write(stream);
}

bool ReadKdTree(Stream& stream, KdTree3<int32_t>& tree)
{
    using namespace MapListIo;
    // The lists are read straight into tree, so after false it may be partly filled and must not
    // be queried.
    if (!ReadBlockList(stream, tree.nodes) || !ReadBlockList(stream, tree.leafs) ||
        !ReadBlockList(stream, tree.elementIds) || !ReadBlockList(stream, tree.leafElements) ||
        !ReadBlockList(stream, tree.elementBoxes) || !tree.bounds.Read(stream) || !KdTreeHoldsTogether(tree))
        return false;
    const JobSystem* jobs = JobSystem::Global();
    // Without a job system one context serves the caller.
    return tree.SetQueryContextCount(jobs ? jobs->GetThreadCount() : 1);
}
