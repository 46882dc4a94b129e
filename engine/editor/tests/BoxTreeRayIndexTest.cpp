#include "engine/editor/BoxTreeRayIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

using Geom::Box3;
using Geom::Vec3;

namespace {

constexpr float kRayIndexInf = std::numeric_limits<float>::infinity();
constexpr float kRayIndexNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kRayIndexDenormal = 1e-40f;   // its reciprocal overflows to infinity

std::vector<int32_t> TreeRayAnswer(const BoxTree<int32_t>& tree, const Geom::Ray3& ray, float limit)
{
    Array<int32_t> out;
    tree.QueryRay(ray, out, limit);
    return std::vector<int32_t>(out.begin(), out.end());
}

// The index's answer; declined is set when it leaves the ray to the tree.
std::vector<int32_t> IndexRayAnswer(const BoxTreeRayIndex<int32_t>& index, const Geom::Ray3& ray, float limit,
                                    bool& declined)
{
    Array<int32_t> out;
    out.Add(-99);  // QueryRay clears first
    declined = !index.QueryRay(ray, out, limit);
    return std::vector<int32_t>(out.begin(), out.end());
}

// Solid boxes on a coarse grid: origins on faces and edges, equal boxes and
// equal Morton keys are common.
struct RayIndexTestBoxes {
    std::mt19937 rng;

    float Coordinate() { return float(std::uniform_int_distribution<int>(0, 12)(rng)) * 0.5f; }
    Box3 Next()
    {
        const Vec3 lo(Coordinate(), Coordinate(), Coordinate());
        const Vec3 size(0.5f + Coordinate(), 0.5f + Coordinate(), 0.5f + Coordinate());
        return Box3(lo, lo + size);
    }
};

}  // namespace

// The same payloads in the same order as the tree for grid rays, whose
// zero, negative zero and denormal direction components put infinities and
// NaN into the slab arithmetic, and for random rays; trees of one to several
// levels of the index, built with branchings of their own.
TEST(BoxTreeRayIndexTest, AnswersAsTheTreeDoes)
{
    const float grid[] = {-1.0f, 0.0f, 0.5f, 3.0f, 6.5f};
    const float directions[] = {0.0f, -0.0f, 1.0f, -0.5f, kRayIndexDenormal, -kRayIndexDenormal};
    const float limits[] = {1e30f, 4.0f, 0.0f, -1.0f};
    std::uniform_real_distribution<float> anywhere(-2.0f, 9.0f);
    std::uniform_real_distribution<float> heading(-1.0f, 1.0f);
    size_t met = 0, missed = 0;
    for (int32_t branching : {2, 3, 8}) {
        for (int32_t elements : {2, 4, 5, 17, 300}) {
            SCOPED_TRACE(testing::Message() << "branching " << branching << ", " << elements << " elements");
            RayIndexTestBoxes boxes{std::mt19937(uint32_t(branching * 1000 + elements))};
            BoxTree<int32_t> tree;
            for (int32_t i = 0; i < elements; ++i)
                tree.Add(boxes.Next(), 1000 + i);
            tree.Build(branching);
            BoxTreeRayIndex<int32_t> index;
            index.Build(tree);
            std::vector<Geom::Ray3> rays;
            for (int32_t r = 0; r < 400; ++r) {
                const Vec3 c(grid[boxes.rng() % 5], grid[boxes.rng() % 5], grid[boxes.rng() % 5]);
                const Vec3 d(directions[boxes.rng() % 6], directions[boxes.rng() % 6], directions[boxes.rng() % 6]);
                rays.emplace_back(c, d);
                rays.emplace_back(Vec3(anywhere(boxes.rng), anywhere(boxes.rng), anywhere(boxes.rng)),
                                  Vec3(heading(boxes.rng), heading(boxes.rng), heading(boxes.rng)) * 3.0f);
            }
            for (size_t r = 0; r < rays.size(); ++r) {
                const float limit = limits[r % 4];
                const std::vector<int32_t> want = TreeRayAnswer(tree, rays[r], limit);
                bool declined = true;
                ASSERT_EQ(IndexRayAnswer(index, rays[r], limit, declined), want)
                    << "c " << rays[r].c.x << " " << rays[r].c.y << " " << rays[r].c.z << ", d " << rays[r].d.x
                    << " " << rays[r].d.y << " " << rays[r].d.z << ", limit " << limit;
                ASSERT_FALSE(declined);
                met += want.size();
                missed += size_t(elements) - want.size();
            }
        }
    }
    EXPECT_GT(met, 20000u);
    EXPECT_GT(missed, 20000u);
}

// Where the tree answers without testing, or over boxes the index does not
// take (not solid), the index leaves the ray to the tree. A ray in the plane
// of a flat box runs along a face of its parent, which, closed, holds it: the
// tree returns the flat box and its neighbour.
TEST(BoxTreeRayIndexTest, DeclinesWhereElementTestsAloneCouldDiffer)
{
    const Box3 flat(Vec3(0, 0, 0), Vec3(1, 0, 1));
    const Box3 beside(Vec3(0, 0, 0), Vec3(1, 2, 1));
    const Box3 far(Vec3(100, 100, 100), Vec3(101, 101, 101));
    const Geom::Ray3 alongFlat(Vec3(-1, 0, 0.5f), Vec3(1, 0, 0));
    {
        BoxTree<int32_t> tree;
        tree.Add(flat, 0);
        tree.Add(beside, 1);
        tree.Add(far, 2);
        tree.Build(2);
        EXPECT_TRUE(flat.IntersectsRay(alongFlat, 1e30f));
        std::vector<int32_t> met = TreeRayAnswer(tree, alongFlat, 1e30f);
        std::sort(met.begin(), met.end());
        EXPECT_EQ(met, (std::vector<int32_t>{0, 1})) << "the parent on whose face the ray runs holds it";
    }

    struct Case {
        const char* what;
        std::vector<Box3> boxes;
        Geom::Ray3 ray;
    };
    const Geom::Ray3 plain(Vec3(-1, 0.5f, 0.5f), Vec3(1, 0, 0));
    const Box3 unit(Vec3(0, 0, 0), Vec3(1, 1, 1));
    const Case cases[] = {
        {"no elements", {}, plain},
        {"one element (answered untested)", {unit}, plain},
        {"a flat box", {flat, beside, far}, alongFlat},
        {"a point", {unit, Box3(Vec3(2, 2, 2), Vec3(2, 2, 2))}, plain},
        {"an inverted box", {unit, Box3(Vec3(3, 0, 0), Vec3(2, 1, 1))}, plain},
        {"a NaN corner", {unit, Box3(Vec3(3, 0, kRayIndexNaN), Vec3(4, 1, 1))}, plain},
        {"an infinite corner", {unit, Box3(Vec3(3, 0, 0), Vec3(kRayIndexInf, 1, 1))}, plain},
        {"a NaN origin", {unit, far}, Geom::Ray3(Vec3(kRayIndexNaN, 0.5f, 0.5f), Vec3(1, 0, 0))},
        {"an infinite origin", {unit, far}, Geom::Ray3(Vec3(-kRayIndexInf, 0.5f, 0.5f), Vec3(1, 0, 0))},
        {"an infinite direction", {unit, far}, Geom::Ray3(Vec3(-1, 0.5f, 0.5f), Vec3(kRayIndexInf, 0, 0))},
        {"a NaN direction", {unit, far}, Geom::Ray3(Vec3(-1, 0.5f, 0.5f), Vec3(1, kRayIndexNaN, 0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxTree<int32_t> tree;
        for (size_t i = 0; i < c.boxes.size(); ++i)
            tree.Add(c.boxes[i], int32_t(i));
        tree.Build(2);
        BoxTreeRayIndex<int32_t> index;
        index.Build(tree);
        bool declined = false;
        EXPECT_TRUE(IndexRayAnswer(index, c.ray, 1e30f, declined).empty());
        EXPECT_TRUE(declined);
    }
}

// An index cleared, or built over a tree since emptied, declines; built
// again it answers.
TEST(BoxTreeRayIndexTest, ClearedIndexDeclinesUntilBuiltAgain)
{
    BoxTree<int32_t> tree;
    tree.Add(Box3(Vec3(0, 0, 0), Vec3(1, 1, 1)), 5);
    tree.Add(Box3(Vec3(3, 0, 0), Vec3(4, 1, 1)), 6);
    tree.Build(2);
    BoxTreeRayIndex<int32_t> index;
    index.Build(tree);
    const Geom::Ray3 ray(Vec3(-1, 0.5f, 0.5f), Vec3(1, 0, 0));
    bool declined = true;
    EXPECT_EQ(IndexRayAnswer(index, ray, 1e30f, declined), (std::vector<int32_t>{6, 5}));
    EXPECT_FALSE(declined);
    index.Clear();
    EXPECT_TRUE(IndexRayAnswer(index, ray, 1e30f, declined).empty());
    EXPECT_TRUE(declined);
    index.Build(tree);
    EXPECT_EQ(IndexRayAnswer(index, ray, 2.5f, declined), (std::vector<int32_t>{5}));
    EXPECT_FALSE(declined);
    tree.Clear();
    index.Build(tree);
    EXPECT_TRUE(IndexRayAnswer(index, ray, 1e30f, declined).empty());
    EXPECT_TRUE(declined);
}
