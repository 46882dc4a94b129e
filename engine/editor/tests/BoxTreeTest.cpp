/*
 * Checks the box tree's node layout, its element order and its box and ray queries. Small trees
 * are compared with results worked out by hand, random ones with a scan over a plain vector of the
 * same boxes. Elements go in through Add, and Build must follow before they are queried, since
 * adding drops the inner levels. In the random tests the payload is the index into that vector, so
 * an answer can be compared directly with the scan. Several tests also fix the order of the
 * results, which follows from the stack walk.
 */
#include "engine/editor/BoxTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

using Geom::Box3;
using Geom::Vec3;

namespace {

Box3 Cube(float x, float y, float z, float size = 1.0f)
{
    return Box3(Vec3(x, y, z), Vec3(x + size, y + size, z + size));
}

std::vector<int32_t> QueryVector(const BoxTree<int32_t>& tree, const Box3& box)
{
    Array<int32_t> out;
    // Were the output not cleared, this value would turn up in the answer and fail the comparison,
    // also where an empty result is expected.
    out.Add(-99);  // Query clears first
    tree.Query(box, out);
    return std::vector<int32_t>(out.begin(), out.end());
}

// The reference for box queries, written without the tree. Strict comparisons make touching faces
// count as overlap. A NaN corner makes its comparison false, so that axis never separates the
// boxes and callers must leave such boxes out themselves.
bool Overlaps(const Box3& a, const Box3& b)
{
    for (int32_t k = 0; k < 3; ++k)
        if (a.minv[k] > b.maxv[k] || b.minv[k] > a.maxv[k])
            return false;
    return true;
}

}  // namespace

TEST(BoxTreeTest, EmptyAndSingleElementTrees)
{
    BoxTree<int32_t> tree;
    tree.Build(2);
    // Building without elements is allowed and leaves no root.
    EXPECT_EQ(tree.root, -1);
    EXPECT_TRUE(QueryVector(tree, Cube(0, 0, 0)).empty());

    tree.Add(Cube(5, 5, 5), 42);
    tree.Build(2);
    EXPECT_EQ(tree.root, 0);
    // With one element the root is the element itself, so it is returned even for a box that lies
    // far from it.
    EXPECT_EQ(QueryVector(tree, Cube(100, 100, 100)), std::vector<int32_t>{42});
    EXPECT_EQ(QueryVector(tree, Box3()), std::vector<int32_t>{42});  // the root is never tested
}

TEST(BoxTreeTest, TouchingFacesCount)
{
    BoxTree<int32_t> tree;
    tree.Add(Cube(0, 0, 0), 1);
    tree.Add(Cube(10, 0, 0), 2);
    tree.Build(2);
    // The query spans x = 1 to 2, so it meets the first cube only in that face and stays clear of
    // the second, which starts at 10.
    EXPECT_EQ(QueryVector(tree, Cube(1, 0, 0)), std::vector<int32_t>{1});        // shares the face x = 1
    EXPECT_EQ(QueryVector(tree, Cube(1.0001f, 0, 0)), std::vector<int32_t>{});
    EXPECT_TRUE(QueryVector(tree, Box3()).empty());                              // an empty query box
}

TEST(BoxTreeTest, FiveElementsWithBranchingTwo)
{
    BoxTree<int32_t> tree;
    for (int32_t i = 0; i < 5; ++i)
        tree.Add(Cube(float(i) * 10, 0, 0), 100 + i);  // keys ascend with x
    tree.Build(2);
    // Each level groups the one below in runs of two, rounding up: 5 elements, then 3, 2 and 1
    // nodes, 11 in all. Levels are stored one after another, which puts the root last, at index
    // 10.
    ASSERT_EQ(tree.nodes.count, 11);
    EXPECT_EQ(tree.root, 10);
    struct Expected {
        int32_t firstChild, childCount, parent, payloadIndex;
    };
    // An odd node at the end of a level still gets a parent of its own: node 7 holds only element
    // 4, and node 9 holds only node 7. Elements have no children, and inner nodes have
    // payloadIndex -1.
    const Expected expected[] = {
        {-1, 0, 5, 0}, {-1, 0, 5, 1}, {-1, 0, 6, 2}, {-1, 0, 6, 3}, {-1, 0, 7, 4},  // elements
        {0, 2, 8, -1}, {2, 2, 8, -1}, {4, 1, 9, -1},                              // runs 0-1, 2-3, 4
        {5, 2, 10, -1}, {7, 1, 10, -1},                                           // second level
        {8, 2, -1, -1},                                                           // root
    };
    for (int32_t i = 0; i < 11; ++i) {
        SCOPED_TRACE(i);
        const auto& node = tree.nodes[i];
        EXPECT_EQ(node.firstChild, expected[i].firstChild);
        EXPECT_EQ(node.childCount, expected[i].childCount);
        EXPECT_EQ(node.parent, expected[i].parent);
        EXPECT_EQ(node.payloadIndex, expected[i].payloadIndex);
        // Indices 0 to 4 are elements, whose keys depend on their position; the inner nodes from 5
        // on carry key 0.
        if (i >= 5) {
            EXPECT_EQ(node.mortonKey, 0u);
        }
    }
    // Node 9 reaches element 4 through single-child nodes, so the box must arrive unchanged.
    EXPECT_EQ(tree.nodes[9].box, tree.nodes[4].box);
    // The last cube starts at x = 40 and is 1 wide, hence 41.
    EXPECT_EQ(tree.nodes[10].box, Box3(Vec3(0, 0, 0), Vec3(41, 1, 1)));
    // The stack pops the last pushed child first.
    EXPECT_EQ(QueryVector(tree, Box3(Vec3(-1, -1, -1), Vec3(50, 2, 2))),
              (std::vector<int32_t>{104, 103, 102, 101, 100}));
    // The query covers x = 10.5 to 20.5, which cuts the cubes at 10 and 20 but misses those at 0
    // and 30.
    EXPECT_EQ(QueryVector(tree, Cube(10.5f, 0, 0, 10)), (std::vector<int32_t>{102, 101}));

    // Adding after a build drops the inner levels; building again restores them.
    tree.Add(Cube(50, 0, 0), 105);
    // The five old elements and the new one, with none of the six inner nodes left.
    EXPECT_EQ(tree.nodes.count, 6);
    tree.Build(8);
    // A branching of 8 takes all six elements into one run, so a single inner node is added and
    // becomes their parent.
    EXPECT_EQ(tree.nodes.count, 7);
    EXPECT_EQ(tree.nodes[6].childCount, 6);
    tree.Clear();
    EXPECT_EQ(tree.root, -1);
    EXPECT_EQ(tree.nodes.count, 0);
    EXPECT_GT(tree.nodes.capacity, 0);  // storage kept
}

TEST(BoxTreeTest, RandomQueriesEqualABruteForceScan)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> position(-100.0f, 100.0f);
    std::uniform_real_distribution<float> size(0.0f, 12.0f);
    for (int32_t branching : {2, 8, 16}) {
        SCOPED_TRACE(branching);
        std::vector<Box3> boxes;
        BoxTree<int32_t> tree;
        for (int32_t i = 0; i < 2000; ++i) {
            const Vec3 p(position(random), position(random), position(random));
            const Box3 box(p, p + Vec3(size(random), size(random), size(random)));
            boxes.push_back(box);
            tree.Add(box, i);
        }
        tree.Build(branching);
        for (int32_t q = 0; q < 300; ++q) {
            const Vec3 p(position(random), position(random), position(random));
            const Box3 query(p, p + Vec3(size(random), size(random), size(random)) * 3.0f);
            std::vector<int32_t> found = QueryVector(tree, query);
            std::vector<int32_t> expected;
            for (int32_t i = 0; i < int32_t(boxes.size()); ++i)
                if (Overlaps(query, boxes[size_t(i)]))
                    expected.push_back(i);
            // The tree answers in stack order and the scan in ascending index order, so only the
            // sorted lists are comparable.
            std::sort(found.begin(), found.end());
            ASSERT_EQ(found, expected) << q;
        }
    }
}

// Boxes with a NaN corner (an object whose position went NaN) are mixed in
// wherever the sort puts them: they are never found, and every other box is
// found as a scan finds it. Taken into a parent's box first, a NaN corner
// made that box NaN and hid its siblings.
TEST(BoxTreeTest, BoxesWithNaNCornersHideNoOtherBox)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> position(-20.0f, 20.0f);
    std::uniform_int_distribution<int32_t> corner(0, 5);
    for (int32_t branching : {2, 4}) {
        SCOPED_TRACE(branching);
        std::vector<Box3> boxes;
        BoxTree<int32_t> tree;
        for (int32_t i = 0; i < 300; ++i) {
            Box3 box = Cube(position(random), position(random), position(random), 3.0f);
            // Poisons 43 of the 300 boxes, the indices 0, 7, 14 up to 294.
            if (i % 7 == 0)
                (&box.minv.x)[corner(random)] = nan;
            boxes.push_back(box);
            tree.Add(box, i);
        }
        tree.Build(branching);
        for (int32_t q = 0; q < 200; ++q) {
            const Box3 query = Cube(position(random), position(random), position(random), 6.0f);
            std::vector<int32_t> found = QueryVector(tree, query);
            std::vector<int32_t> expected;
            // Poisoned boxes are excluded by index because Overlaps would accept a NaN axis, while
            // the tree must never return them.
            for (int32_t i = 0; i < int32_t(boxes.size()); ++i)
                if (i % 7 != 0 && Overlaps(query, boxes[size_t(i)]))
                    expected.push_back(i);
            std::sort(found.begin(), found.end());
            ASSERT_EQ(found, expected) << q;
        }
    }
}

TEST(BoxTreeTest, EqualKeysComeOutInTheQuickSortOrder)
{
    // Forty boxes with the same centre and so the same Morton key, among
    // others: the element order is the core quicksort's, not insertion order.
    std::mt19937 random(5);
    std::uniform_int_distribution<int32_t> cell(0, 3);
    BoxTree<int32_t> tree;
    for (int32_t i = 0; i < 120; ++i) {
        // At least forty boxes get centre 0; the random cells can add more. Their corners are
        // exact negatives of each other, so the centre stays exactly 0 although every box has a
        // different size.
        const float c = i % 3 == 0 ? 0.0f : float(cell(random));
        const float half = 0.1f + 0.01f * float(i);
        tree.Add(Box3(Vec3(c - half, c - half, c - half), Vec3(c + half, c + half, c + half)), i);
    }
    // Copied before Build, while the array still holds just the elements in insertion order. Build
    // reorders them and appends inner nodes, so a later copy would no longer be the sort's input.
    Array<BoxTree<int32_t>::Node> expected = tree.nodes;
    QuickSort(expected.items, 0, expected.count - 1,
              [](const auto& a, const auto& b) { return a.mortonKey < b.mortonKey; });
    tree.Build(2);
    bool insertionOrderBroken = false;
    for (int32_t i = 0; i < expected.count; ++i) {
        EXPECT_EQ(tree.nodes[i].payloadIndex, expected[i].payloadIndex) << i;
        // Payloads count up in insertion order, so a smaller one following a larger one under the
        // same key proves that the sort moved equal elements. Without such a pair, a stable sort
        // would pass this test too.
        if (i > 0 && tree.nodes[i].mortonKey == tree.nodes[i - 1].mortonKey)
            insertionOrderBroken |= tree.nodes[i].payloadIndex < tree.nodes[i - 1].payloadIndex;
    }
    EXPECT_TRUE(insertionOrderBroken);  // the fixture exercises the unstable case
    EXPECT_EQ(tree.nodes[0].mortonKey, Geom::MortonCode3(Vec3(0, 0, 0), 4.0f));
}

namespace {

std::vector<int32_t> RayQueryVector(const BoxTree<int32_t>& tree, const Geom::Ray3& ray, float limit)
{
    Array<int32_t> out;
    out.Add(-99);  // QueryRay clears first
    tree.QueryRay(ray, out, limit);
    return std::vector<int32_t>(out.begin(), out.end());
}

}  // namespace

TEST(BoxTreeTest, RayQueryOfTinyTrees)
{
    BoxTree<int32_t> tree;
    const Geom::Ray3 away(Vec3(50, 50, 50), Vec3(1, 0, 0));
    EXPECT_TRUE(RayQueryVector(tree, away, 1e30f).empty());
    tree.Add(Cube(0, 0, 0), 7);
    tree.Build(2);
    // The root is never tested: one element comes back for any ray.
    EXPECT_EQ(RayQueryVector(tree, away, 1e30f), std::vector<int32_t>{7});
    // The ray starts 5 units before the cube, so a limit of 0 would rule it out if the element
    // were tested.
    EXPECT_EQ(RayQueryVector(tree, Geom::Ray3(Vec3(-5, 0.5f, 0.5f), Vec3(1, 0, 0)), 0.0f), std::vector<int32_t>{7});

    // A second element puts an inner node at the root, and from here on the elements themselves
    // are tested: the ray that returned the lone cube above finds nothing at the end.
    tree.Add(Cube(10, 0, 0), 8);
    tree.Build(2);
    const Geom::Ray3 alongX(Vec3(-5, 0.5f, 0.5f), Vec3(1, 0, 0));
    std::vector<int32_t> both = RayQueryVector(tree, alongX, 1e30f);
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<int32_t>{7, 8}));
    // From x = -5 with a unit direction, the ray enters the first cube at 5 and the second at 15,
    // so a limit of 7 separates them.
    EXPECT_EQ(RayQueryVector(tree, alongX, 7.0f), std::vector<int32_t>{7}) << "the limit stops the ray";
    EXPECT_TRUE(RayQueryVector(tree, away, 1e30f).empty());
}

// For trees of two or more elements the ray query returns exactly the
// elements whose boxes IntersectsRay accepts, in the order the box query's
// stack walk meets them (a pruned walk keeps the order of what it reaches).
TEST(BoxTreeTest, RandomRaysEqualABruteForceScanInStackOrder)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<float> position(-100.0f, 100.0f);
    std::uniform_real_distribution<float> size(0.0f, 12.0f);
    std::uniform_real_distribution<float> direction(-1.0f, 1.0f);
    const float limits[] = {1e30f, 1.0f, 0.25f};
    for (int32_t branching : {2, 8, 16}) {
        for (int32_t elements : {2, 3, 17, 1500}) {
            SCOPED_TRACE(testing::Message() << "branching " << branching << ", " << elements << " elements");
            std::vector<Box3> boxes;
            BoxTree<int32_t> tree;
            for (int32_t i = 0; i < elements; ++i) {
                const Vec3 p(position(random), position(random), position(random));
                const Box3 box(p, p + Vec3(size(random), size(random), size(random)));
                boxes.push_back(box);
                tree.Add(box, i);
            }
            tree.Build(branching);
            const Box3 all(Vec3(-1000, -1000, -1000), Vec3(1000, 1000, 1000));
            // Positions and sizes keep all boxes within -100 to 112, so this query returns every
            // element and records the full walk order. Filtering that list gives the expected hits
            // already in order, so the answer is compared without sorting.
            const std::vector<int32_t> walkOrder = QueryVector(tree, all);
            // An element missing here would also be missing from every expected list, and the ray
            // query could lose it unnoticed.
            ASSERT_EQ(walkOrder.size(), boxes.size());
            size_t hits = 0, misses = 0;
            for (int32_t q = 0; q < 200; ++q) {
                const Vec3 c(position(random), position(random), position(random));
                const Vec3 d = Vec3(direction(random), direction(random), direction(random)) * 200.0f;
                const Geom::Ray3 ray(c, d);
                const float limit = limits[q % 3];
                std::vector<int32_t> expected;
                for (int32_t index : walkOrder)
                    if (boxes[size_t(index)].IntersectsRay(ray, limit))
                        expected.push_back(index);
                ASSERT_EQ(RayQueryVector(tree, ray, limit), expected) << q;
                hits += expected.size();
                misses += boxes.size() - expected.size();
            }
            // Only the 1500-element trees must show both outcomes; in a tree of 2 or 3 boxes, 200
            // random rays may well hit nothing.
            if (elements > 100) {
                EXPECT_GT(hits, 0u);
                EXPECT_GT(misses, 0u);
            }
        }
    }
}

// Each child's ray test answers as Geom::Box3::IntersectsRay, also where the
// slab arithmetic meets infinities and NaN: rays along an axis (zero
// direction components), origins on a face or an edge, flat boxes, limits
// of 0 and below. A tree of two elements tests both against the ray.
TEST(BoxTreeTest, RayTestOfEachChildIsIntersectsRay)
{
    // On each axis of the unit cube these lie before it, on its near face, inside, on its far face
    // and beyond it.
    const float coordinates[] = {-1.0f, 0.0f, 0.5f, 1.0f, 2.0f};
    // Zero and negative zero have reciprocals of opposite infinite sign, and an origin lying in a
    // face plane then gives 0 times infinity, which is NaN.
    const float directions[] = {0.0f, 1.0f, -0.5f, -0.0f};
    const float limits[] = {1e30f, 1.0f, 0.0f, -1.0f};
    // A solid cube, a box flat in z, and a single point.
    const Box3 boxes[] = {Box3(Vec3(0, 0, 0), Vec3(1, 1, 1)), Box3(Vec3(0, 0, 0.5f), Vec3(1, 1, 0.5f)),
                          Box3(Vec3(0.5f, 0.5f, 0.5f), Vec3(0.5f, 0.5f, 0.5f))};
    // Needed as a second element: alone, the box under test would be the root and come back for
    // any ray.
    const Box3 elsewhere(Vec3(500, 500, 500), Vec3(501, 501, 501));
    size_t hits = 0, misses = 0;
    for (const Box3& box : boxes) {
        BoxTree<int32_t> tree;
        tree.Add(box, 0);
        tree.Add(elsewhere, 1);
        tree.Build(2);
        // 125 origins, 64 directions and 4 limits make 32000 rays for each box, including those
        // whose direction is zero on all axes.
        for (float cx : coordinates)
            for (float cy : coordinates)
                for (float cz : coordinates)
                    for (float dx : directions)
                        for (float dy : directions)
                            for (float dz : directions)
                                for (float limit : limits) {
                                    const Geom::Ray3 ray(Vec3(cx, cy, cz), Vec3(dx, dy, dz));
                                    const std::vector<int32_t> got = RayQueryVector(tree, ray, limit);
                                    const bool want = box.IntersectsRay(ray, limit);
                                    // Comparing the count rather than mere presence also catches
                                    // an element returned twice.
                                    ASSERT_EQ(std::count(got.begin(), got.end(), 0), want ? 1 : 0)
                                        << "c " << cx << " " << cy << " " << cz << ", d " << dx << " " << dy << " "
                                        << dz << ", limit " << limit;
                                    ASSERT_EQ(std::count(got.begin(), got.end(), 1),
                                              elsewhere.IntersectsRay(ray, limit) ? 1 : 0);
                                    ++(want ? hits : misses);
                                }
    }
    // Both sides rest on IntersectsRay, so they would agree even if it gave the same answer for
    // every ray; these minimums show that both answers occur.
    EXPECT_GT(hits, 500u);
    EXPECT_GT(misses, 500u);
}
