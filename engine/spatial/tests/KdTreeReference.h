/*
 * Rebuilds a kd-tree by plain recursion, as an expected result for the real build, and generates
 * the box scenes to build from. Build turns the boxes into items and hands them to Split, which
 * sweeps the sorted box edges on each axis for the cheapest plane, then either recurses into both
 * sides or ends in Leaf. Nodes, leaves and totals pile up in the members and are not cleared, so
 * use a new object for each build and set the costs before calling Build.
 */
#pragma once
// A second, recursive reading of the kd-tree build, written straight from the
// rules (plain std containers, leaves shared through a map keyed by the whole
// element list), that the tree's own build must match node for node.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "engine/spatial/KdTree3.h"

struct ReferenceKdTree {
    // The box is the part of the element inside the current cell and shrinks as splits cut it. An
    // element that straddles a plane becomes two items with the same element index.
    struct Item {
        Geom::Box3 box;
        int32_t element;
    };

    std::vector<KdTreeNode> nodes;
    std::vector<KdTreeLeaf> leafs;
    std::vector<int32_t> leafElements;
    // The key is the list in order, so two leaves with the same elements in a different order are
    // not shared.
    std::map<std::vector<int32_t>, int32_t> leafOfList;
    int32_t maxLeafElements = 0;
    KdTreeCosts costs{1.5f, 1.0f, 0.0f};
    int32_t maxDepth = 0;
    int32_t largestLeaf = 0;
    // Grows only when a new leaf is stored, so a shared leaf counts once, at the depth where it
    // was first reached. maxDepth and largestLeaf take in repeated leaves too.
    int64_t depthSum = 0;

    static float& Coordinate(Geom::Vec3& v, int32_t axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

    static float Area(const Geom::Box3& b)
    {
        // Only x is tested for an inverted box. A box that is merely flat goes on and keeps the
        // area of its two faces.
        if (b.minv.x > b.maxv.x)
            return 0.0f;
        const float dx = b.maxv.x - b.minv.x;
        const float dy = b.maxv.y - b.minv.y;
        const float dz = b.maxv.z - b.minv.z;
        return 2.0f * (dx * dy + dy * dz + dz * dx);
    }

    // Builds over the grown element boxes of tree (before its own build).
    void Build(const Array<Geom::Box3>& boxes, int32_t maxLeaf)
    {
        maxLeafElements = maxLeaf;
        Geom::Box3 bounds;
        std::vector<Item> items;
        for (int32_t i = 0; i < boxes.count; ++i) {
            bounds.AddBox(boxes[i]);
            items.push_back(Item{boxes[i], i});
        }
        const int32_t root = Split(bounds, items, 1);
        // Split stores no node for a leaf, so a root leaf gets one here with both children naming
        // it. Empty input ends here too, with one leaf of zero elements.
        if (root <= -2)
            nodes.push_back(KdTreeNode{0.0f, 0, root, root});
    }

    int32_t Split(Geom::Box3 box, const std::vector<Item>& items, int32_t depth)
    {
        maxDepth = std::max(maxDepth, depth);
        const int32_t n = int32_t(items.size());
        const float area = Area(box);
        const float dx = box.maxv.x - box.minv.x;
        const float dy = box.maxv.y - box.minv.y;
        const float dz = box.maxv.z - box.minv.z;
        // The longest axis is tried first, and on equal lengths x goes before y and y before z.
        // This order decides which of several equally cheap planes is kept.
        const int32_t first = (dx >= dy && dx >= dz) ? 0 : (dy >= dz ? 1 : 2);
        float best = 1e37f;
        float bestPos = 0.0f;
        int32_t bestAxis = -1;
        for (int32_t a = 0; a < 3; ++a) {
            const int32_t d = (first + a) % 3;
            std::vector<std::pair<float, int32_t>> events;   // (position, 0 start / 1 end)
            for (const Item& item : items) {
                Geom::Box3 b = item.box;
                events.emplace_back(Coordinate(b.minv, d), 0);
                events.emplace_back(Coordinate(b.maxv, d), 1);
            }
            // Pairs sort by position and then kind, so at a shared position starts come before
            // ends.
            std::sort(events.begin(), events.end());
            int32_t left = 0;
            int32_t right = n;
            for (const auto& [position, kind] : events) {
                // An end leaves the right count before the plane is priced, and a start joins the
                // left count only afterwards, so an element that merely touches the plane at its
                // own event is not counted on both sides.
                if (kind == 1)
                    right -= 1;
                // A plane on a face of the cell would hand one child the whole cell again, so it
                // is not priced, but its event still updates the counts.
                if (position != Coordinate(box.minv, d) && position != Coordinate(box.maxv, d)) {
                    Geom::Box3 lbox = box;
                    Geom::Box3 rbox = box;
                    Coordinate(lbox.maxv, d) = position;
                    Coordinate(rbox.minv, d) = position;
                    const float f = (left != 0 && right != 0) ? 1.0f : 1.0f - costs.emptyBonus;
                    // Example with default costs: a 6x1x1 cell has area 26. With elements at x
                    // 0..2 and 4..6, a cut at 2 gives areas 10 and 18 and costs 1.5 + 28/26, about
                    // 2.58. A leaf costs 2, so the cell is not split.
                    const float cost = costs.traversalCost + costs.elementCost * f *
                                                  (float(right) * Area(rbox) / area + float(left) * Area(lbox) / area);
                    // Strictly less, so the first plane found wins a tie. In a cell of zero area
                    // the cost is NaN, which fails this test, and the cell becomes a leaf.
                    if (cost < best) {
                        best = cost;
                        bestPos = position;
                        bestAxis = d;
                    }
                }
                if (kind == 0)
                    left += 1;
            }
        }
        if (best >= float(n) * costs.elementCost || n <= maxLeafElements)
            return Leaf(items, depth);
        std::vector<Item> below;
        std::vector<Item> above;
        for (const Item& item : items) {
            Geom::Box3 b = item.box;
            // Tested first, so a flat element lying exactly in the plane goes below only.
            if (bestPos >= Coordinate(b.maxv, bestAxis)) {
                below.push_back(item);
            } else if (bestPos <= Coordinate(b.minv, bestAxis)) {
                above.push_back(item);
            } else {
                Item low = item;
                Item high = item;
                Coordinate(low.box.maxv, bestAxis) = bestPos;
                Coordinate(high.box.minv, bestAxis) = bestPos;
                if (low.box.minv.x <= low.box.maxv.x)
                    below.push_back(low);
                if (high.box.minv.x <= high.box.maxv.x)
                    above.push_back(high);
            }
        }
        // Keep the index rather than a reference, since the recursive calls push nodes and may
        // move the vector. The -1 children are placeholders, neither a node nor a leaf.
        const int32_t node = int32_t(nodes.size());
        nodes.push_back(KdTreeNode{bestPos, bestAxis, -1, -1});
        Geom::Box3 belowBox = box;
        Geom::Box3 aboveBox = box;
        Coordinate(belowBox.maxv, bestAxis) = bestPos;
        Coordinate(aboveBox.minv, bestAxis) = bestPos;
        // Below is finished before above, and that order fixes the numbers of all later nodes and
        // leaves.
        const int32_t belowChild = Split(belowBox, below, depth + 1);
        const int32_t aboveChild = Split(aboveBox, above, depth + 1);
        nodes[size_t(node)].below = belowChild;
        nodes[size_t(node)].above = aboveChild;
        return node;
    }

    int32_t Leaf(const std::vector<Item>& items, int32_t depth)
    {
        largestLeaf = std::max(largestLeaf, int32_t(items.size()));
        std::vector<int32_t> list;
        for (const Item& item : items)
            list.push_back(item.element);
        const auto found = leafOfList.find(list);
        if (found != leafOfList.end())
            return -found->second - 2;
        const int32_t leaf = int32_t(leafs.size());
        leafs.push_back(KdTreeLeaf{int32_t(leafElements.size()), int32_t(list.size())});
        leafElements.insert(leafElements.end(), list.begin(), list.end());
        leafOfList.emplace(list, leaf);
        depthSum += depth;
        // Leaf 0 becomes -2 and leaf 3 becomes -5, which keeps leaves apart from node indices and
        // from the placeholder -1.
        return -leaf - 2;
    }
};

// Element boxes of a few shapes of scene.
// kGrid puts every corner on a coarse lattice, so that many events share a
// position, as the corners of a mesh's triangles do.
enum class KdBoxShape { kUniform, kAroundTheOrigin, kClustered, kFlat, kLong, kGrid };

inline std::vector<Geom::Box3> KdRandomBoxes(KdBoxShape shape, int32_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<Geom::Box3> boxes;
    Geom::Vec3 centres[4];
    // The centres are drawn for every shape, so one seed gives the same later draws to the
    // uniform, shifted and flat scenes. C++ leaves the order of these argument draws open, so
    // don't hard-code coordinates in tests.
    for (Geom::Vec3& c : centres)
        c = Geom::Vec3(unit(random) * 100.0f, unit(random) * 100.0f, unit(random) * 100.0f);
    for (int32_t i = 0; i < n; ++i) {
        Geom::Vec3 p(unit(random) * 100.0f, unit(random) * 100.0f, unit(random) * 100.0f);
        Geom::Vec3 size(unit(random) * 5.0f, unit(random) * 5.0f, unit(random) * 5.0f);
        switch (shape) {
        case KdBoxShape::kUniform:
            break;
        case KdBoxShape::kAroundTheOrigin:
            p = p - Geom::Vec3(50.0f, 50.0f, 50.0f);
            break;
        case KdBoxShape::kClustered:
            p = centres[i % 4] + Geom::Vec3(unit(random), unit(random), unit(random)) * 6.0f;
            size = size * 0.3f;
            break;
        case KdBoxShape::kFlat:
            p.z = 10.0f;
            size.z = 0.0f;
            break;
        case KdBoxShape::kLong:
            size.x = unit(random) * 60.0f;
            break;
        case KdBoxShape::kGrid:
            // A corner at 57 becomes floor(5.7) * 4 = 20, and a size of 3.7 becomes 12. Sizes
            // below 1 become 0, so flat boxes occur as well.
            p = Geom::Vec3(std::floor(p.x * 0.1f), std::floor(p.y * 0.1f), std::floor(p.z * 0.1f)) * 4.0f;
            size = Geom::Vec3(std::floor(size.x), std::floor(size.y), std::floor(size.z)) * 4.0f;
            break;
        }
        boxes.push_back(Geom::Box3(p, p + size));
    }
    return boxes;
}
