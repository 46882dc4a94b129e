#include "engine/editor/BoxTreePlaceIndex.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

using Geom::Box3;
using Geom::Vec3;

namespace {

constexpr float kPlaceTestNaN = std::numeric_limits<float>::quiet_NaN();

// Boxes on a coarse grid, so that equal Morton keys, equal boxes and touching
// faces are common; optionally some with a NaN corner or an inverted axis.
struct PlaceTestBoxes {
    std::mt19937 rng;
    int32_t poisonOneIn;  // 0: none

    float Coordinate() { return float(std::uniform_int_distribution<int>(0, 12)(rng)) * 0.5f; }
    Box3 Next()
    {
        Vec3 lo(Coordinate(), Coordinate(), Coordinate());
        Vec3 size(Coordinate() * 0.5f, Coordinate() * 0.5f, Coordinate() * 0.5f);
        Box3 box(lo, lo + size);
        if (poisonOneIn == 0)
            return box;
        switch (std::uniform_int_distribution<int>(0, 5 * poisonOneIn - 1)(rng)) {
        case 0: box.minv[std::uniform_int_distribution<int>(0, 2)(rng)] = kPlaceTestNaN; break;
        case 1: box.maxv[std::uniform_int_distribution<int>(0, 2)(rng)] = kPlaceTestNaN; break;
        case 2: std::swap(box.minv.x, box.maxv.x); box.maxv.x -= 1.0f; break;
        case 3: std::swap(box.minv.y, box.maxv.y); box.maxv.y -= 1.0f; break;
        case 4: std::swap(box.minv.z, box.maxv.z); box.maxv.z -= 1.0f; break;
        default: break;
        }
        return box;
    }
};

std::vector<int32_t> TreeAnswerOfClass(const BoxTree<int32_t>& tree, const Box3& box, const Array<int32_t>& classOf,
                                       int32_t cls)
{
    Array<int32_t> out;
    tree.Query(box, out);
    std::vector<int32_t> answer;
    for (int32_t payload : out)
        if (classOf[payload] == cls)
            answer.push_back(payload);
    return answer;
}

std::vector<int32_t> IndexAnswer(BoxTreePlaceIndex<int32_t>& index, const Box3& box, int32_t cls)
{
    Array<int32_t> out;
    out.Add(-99);  // Query clears first
    EXPECT_TRUE(index.Query(cls, box, out));
    return std::vector<int32_t>(out.begin(), out.end());
}

// Builds a tree over boxes (payload i for boxes[i]); when the tree answers by
// place, every query must get the tree's answer, class by class, in its order.
// Returns whether the index was used.
bool ExpectIndexEqualsTree(const std::vector<Box3>& boxes, const std::vector<Box3>& queries, int32_t classCount,
                           std::mt19937& rng)
{
    BoxTree<int32_t> tree;
    Array<int32_t> classOf;
    for (int32_t i = 0; i < int32_t(boxes.size()); ++i) {
        tree.Add(boxes[i], i);
        classOf.Add(std::uniform_int_distribution<int32_t>(0, classCount - 1)(rng));
    }
    tree.Build(2);
    if (!BoxTreeAnswersByPlace(tree))
        return false;
    BoxTreePlaceIndex<int32_t> index;
    EXPECT_TRUE(index.Build(tree, classOf, classCount));
    for (const Box3& query : queries)
        for (int32_t cls = 0; cls < classCount; ++cls)
            EXPECT_EQ(IndexAnswer(index, query, cls), TreeAnswerOfClass(tree, query, classOf, cls));
    return true;
}

}  // namespace

TEST(BoxTreePlaceIndexTest, RandomTreesAnswerAsTheTreeInItsOrder)
{
    struct Case {
        int32_t elements;
        int32_t classes;
        int32_t poisonOneIn;
    };
    static constexpr Case kCases[] = {
        {2, 1, 0}, {3, 2, 0}, {17, 1, 0}, {64, 3, 0}, {300, 1, 0}, {300, 4, 0}, {5, 1, 2}, {40, 2, 10}, {300, 1, 200},
    };
    std::mt19937 rng(1234);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.elements << " elements, " << c.classes << " classes, poison 1 in " << c.poisonOneIn);
        int32_t indexed = 0;
        for (int32_t round = 0; round < 20; ++round) {
            PlaceTestBoxes source{std::mt19937(rng()), c.poisonOneIn};
            std::vector<Box3> boxes;
            for (int32_t i = 0; i < c.elements; ++i)
                boxes.push_back(source.Next());
            std::vector<Box3> queries = boxes;  // the elements' own boxes: ties and touching faces
            PlaceTestBoxes plain{std::mt19937(rng()), 0};
            for (int32_t q = 0; q < 30; ++q)
                queries.push_back(plain.Next());
            queries.push_back(Box3());                                                  // empty
            queries.push_back(Box3(Vec3(-1e30f, -1e30f, -1e30f), Vec3(1e30f, 1e30f, 1e30f)));
            queries.push_back(Box3(Vec3(kPlaceTestNaN, 0, 0), Vec3(5, 5, 5)));
            indexed += ExpectIndexEqualsTree(boxes, queries, c.classes, rng);
        }
        // Clean boxes always nest; poisoned ones must still leave some trees to the index.
        if (c.poisonOneIn == 0) {
            EXPECT_EQ(indexed, 20);
        } else {
            EXPECT_GT(indexed, 0);
        }
    }
}

TEST(BoxTreePlaceIndexTest, TreesThatMustAnswerThemselves)
{
    BoxTree<int32_t> tree;
    EXPECT_FALSE(BoxTreeAnswersByPlace(tree));  // unbuilt
    tree.Add(Box3(Vec3(0, 0, 0), Vec3(1, 1, 1)), 0);
    tree.Build(2);
    EXPECT_FALSE(BoxTreeAnswersByPlace(tree));  // one element: returned for any box, the root is never tested

    // A NaN corner stays out of the union above it, so its sibling is still
    // found and the tree answers by place.
    BoxTree<int32_t> withNaN;
    withNaN.Add(Box3(Vec3(kPlaceTestNaN, 0, 0), Vec3(1, 1, 1)), 0);
    withNaN.Add(Box3(Vec3(0, 0, 0), Vec3(1, 1, 1)), 1);
    withNaN.Add(Box3(Vec3(8, 8, 8), Vec3(9, 9, 9)), 2);
    withNaN.Build(2);
    Array<int32_t> out;
    withNaN.Query(Box3(Vec3(0, 0, 0), Vec3(1, 1, 1)), out);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out[0], 1);
    EXPECT_TRUE(BoxTreeAnswersByPlace(withNaN));
}
