#pragma once
// Trees made node by node, for cases a build never makes (repeated planes,
// three leafs on one plane, very deep chains).
#include <cstdint>

#include "engine/compiler/BspTree.h"

namespace BspHandTree {

// An interior node with plane under parent's front or back side (parent -1:
// the root); returns its index.
inline int32_t AddNode(BspTree& tree, const Geom::Plane3& plane, int32_t parent, bool back)
{
    BspNode node;
    node.plane = plane;
    node.parent = parent;
    const int32_t index = tree.nodes.Add(node);
    if (parent >= 0)
        (back ? tree.nodes[parent].back : tree.nodes[parent].front) = index;
    return index;
}

// A leaf node under parent; returns the leaf's index.
inline int32_t AddLeaf(BspTree& tree, int32_t parent, bool back)
{
    const int32_t node = AddNode(tree, Geom::Plane3(Geom::Vec3(0.0f, 0.0f, 0.0f), 0.0f), parent, back);
    BspLeaf leaf;
    leaf.node = node;
    const int32_t index = tree.leafs.Add(std::move(leaf));
    tree.nodes[node].leaf = index;
    return index;
}

}  // namespace BspHandTree
