/*
 * Walks the tree from node 0 with an explicit stack and logs the greatest depth and the mean depth
 * of the nodes without children.
 */
#include "core/containers/Array.h"
#include "core/system/Log.h"
#include "engine/compiler/BspTree.h"

void BspTree::LogStats() const
{
    if (nodes.count == 0)
        return;
    struct DepthEntry {
        int32_t node;
        int32_t depth;
    };
    // The walk relies on child links that stay below nodes.count and form no cycle.
    Array<DepthEntry> stack;
    stack.Add(DepthEntry{0, 0});
    int32_t maxDepth = 0;
    int64_t depthSum = 0;
    int32_t ends = 0;   // nodes without children
    while (stack.count > 0) {
        const DepthEntry entry = stack.Last();
        stack.RemoveAt(stack.count - 1);
        maxDepth = entry.depth > maxDepth ? entry.depth : maxDepth;
        const BspNode& node = nodes[entry.node];
        if (node.front >= 0)
            stack.Add(DepthEntry{node.front, entry.depth + 1});
        if (node.back >= 0)
            stack.Add(DepthEntry{node.back, entry.depth + 1});
        if (node.front < 0 && node.back < 0) {
            depthSum += entry.depth;
            ++ends;
        }
    }
    // A childless front child and a back child with two childless children give (1 + 2 + 2) / 3,
    // logged as 1.7.
    const double average = ends > 0 ? double(depthSum) / double(ends) : 0.0;
    LogLine::Printf("BSP stats: max depth %d avg depth %0.1f", maxDepth, average);
}
