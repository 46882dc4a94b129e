// The build against the recursive reference reading: every node, leaf and
// statistic must come out the same.
#include <gtest/gtest.h>

#include "core/threads/Job.h"
#include "core/threads/JobSystem.h"
#include "core/threads/Thread.h"
#include "engine/spatial/tests/KdTreeReference.h"

namespace {

using Tree = KdTree3<int32_t>;

void AddBoxes(Tree& tree, const std::vector<Geom::Box3>& boxes)
{
    for (size_t i = 0; i < boxes.size(); ++i)
        ASSERT_TRUE(tree.AddElement(boxes[i], int32_t(i)));
}

template <typename R>
size_t KdReferenceMemory(const std::vector<R>& records)
{
    // The reference holds its records in std::vectors, whose capacity says nothing about the
    // tree's arrays, so the byte count is read from an Array of the same element type resized to
    // the same count.
    Array<R> sized;
    EXPECT_TRUE(sized.Resize(int32_t(records.size())));
    return sized.MemoryUsage();
}

void ExpectSameTree(const Tree& tree, const ReferenceKdTree& reference)
{
    // The count is asserted before the loop because both sides are indexed with the same i; a
    // shorter reference would be read past its end.
    ASSERT_EQ(tree.nodes.count, int32_t(reference.nodes.size()));
    for (int32_t i = 0; i < tree.nodes.count; ++i) {
        const KdTreeNode& built = tree.nodes[i];
        const KdTreeNode& expected = reference.nodes[size_t(i)];
        // Splits are compared for exact float equality, so the build must arrive at the same
        // position as the reference, with no tolerance for a different order of rounding.
        ASSERT_EQ(built.split, expected.split) << "node " << i;
        ASSERT_EQ(built.axis, expected.axis) << "node " << i;
        ASSERT_EQ(built.below, expected.below) << "node " << i;
        ASSERT_EQ(built.above, expected.above) << "node " << i;
    }
    ASSERT_EQ(tree.leafs.count, int32_t(reference.leafs.size()));
    for (int32_t i = 0; i < tree.leafs.count; ++i) {
        ASSERT_EQ(tree.leafs[i].first, reference.leafs[size_t(i)].first) << "leaf " << i;
        ASSERT_EQ(tree.leafs[i].count, reference.leafs[size_t(i)].count) << "leaf " << i;
    }
    // The elements are compared in order and not as a set, because each leaf's first and count
    // index into this one list.
    ASSERT_EQ(std::vector<int32_t>(tree.leafElements.begin(), tree.leafElements.end()), reference.leafElements);

    // The means are divided in double and narrowed to float once, which is the rounding the
    // statistics must reproduce for the exact comparison to hold.
    const double leafCount = double(reference.leafs.size());
    EXPECT_EQ(tree.statistics.maxDepth, reference.maxDepth);
    EXPECT_EQ(tree.statistics.maxLeafElements, reference.largestLeaf);
    EXPECT_EQ(tree.statistics.leafDepthSum, reference.depthSum);
    EXPECT_EQ(tree.statistics.meanLeafDepth, float(double(reference.depthSum) / leafCount));
    EXPECT_EQ(tree.statistics.meanLeafElements, float(double(reference.leafElements.size()) / leafCount));
    Array<int32_t> ids;
    // The reference has no ids, so their count comes from the tree itself. The expected sum covers
    // ids, leaf elements, leaves and nodes; element boxes are not part of it.
    ASSERT_TRUE(ids.Resize(tree.elementIds.count));
    const size_t memory = ids.MemoryUsage() + KdReferenceMemory(reference.leafElements) +
                          KdReferenceMemory(reference.leafs) + KdReferenceMemory(reference.nodes);
    EXPECT_EQ(size_t(tree.statistics.memoryBytes), memory);
}

struct KdShapeCase {
    const char* name;
    KdBoxShape shape;
    int32_t count;
    int32_t maxLeaf;
};

constexpr KdShapeCase kKdShapeCases[] = {
    {"uniform, leaves of 2", KdBoxShape::kUniform, 400, 2},
    {"uniform, leaves of 8", KdBoxShape::kUniform, 400, 8},
    {"around the origin", KdBoxShape::kAroundTheOrigin, 400, 2},
    {"clustered", KdBoxShape::kClustered, 400, 2},
    {"flat", KdBoxShape::kFlat, 300, 2},
    {"long", KdBoxShape::kLong, 300, 8},
    {"long, leaves of 16", KdBoxShape::kLong, 300, 16},
    {"on a lattice", KdBoxShape::kGrid, 600, 2},
    {"on a lattice, leaves of 8", KdBoxShape::kGrid, 600, 8},
};

TEST(KdTreeHeuristicTest, EveryNodeAndStatisticMatchesTheReference)
{
    // The nine cases use seeds 11 to 19, so two cases of the same shape still get different boxes,
    // and a case inserted in the middle changes the boxes of those after it.
    uint32_t seed = 11;
    for (const KdShapeCase& c : kKdShapeCases) {
        SCOPED_TRACE(c.name);
        Tree tree(kKdTreeMargin);
        AddBoxes(tree, KdRandomBoxes(c.shape, c.count, seed++));
        ReferenceKdTree reference;
        // The reference reads the boxes as AddElement stored them, and does so before Build runs,
        // so both sides start from the same input.
        reference.Build(tree.elementBoxes, c.maxLeaf);
        ASSERT_TRUE(tree.Build(c.maxLeaf, true));
        ExpectSameTree(tree, reference);
        // Two trees of a single node could agree without one split being weighed.
        EXPECT_GT(tree.nodes.count, 1);
    }
}

// Costs other than the defaults, among them empty bonuses outside [0, 1], for
// which costs at one position no longer grow with the counts and every event
// must be weighed.
struct KdCostCase {
    const char* name;
    KdTreeCosts costs;
};

// The braces hold traversal cost, element cost and empty bonus, in that order.
constexpr KdCostCase kKdCostCases[] = {
    {"empty bonus 0.5", {1.5f, 1.0f, 0.5f}},
    {"empty bonus 1", {1.5f, 1.0f, 1.0f}},
    {"empty bonus 1.5", {1.5f, 1.0f, 1.5f}},
    {"empty bonus -0.5", {1.5f, 1.0f, -0.5f}},
    {"cheap traversal, dear elements", {0.25f, 3.0f, 0.2f}},
};

TEST(KdTreeHeuristicTest, OtherCostsMatchTheReference)
{
    // Five sets of costs on two shapes use seeds 41 to 50. The trace names the costs but not the
    // shape.
    uint32_t seed = 41;
    for (const KdCostCase& c : kKdCostCases) {
        for (const KdBoxShape shape : {KdBoxShape::kGrid, KdBoxShape::kUniform}) {
            SCOPED_TRACE(c.name);
            Tree tree(kKdTreeMargin);
            AddBoxes(tree, KdRandomBoxes(shape, 400, seed++));
            // The costs have to be set before Build, which weighs the splits with them, and must
            // equal those given to the reference below.
            tree.traversalCost = c.costs.traversalCost;
            tree.elementCost = c.costs.elementCost;
            tree.emptyBonus = c.costs.emptyBonus;
            ReferenceKdTree reference;
            reference.costs = c.costs;
            reference.Build(tree.elementBoxes, 2);
            ASSERT_TRUE(tree.Build(2, true));
            ExpectSameTree(tree, reference);
            EXPECT_GT(tree.nodes.count, 1);
        }
    }
}

// Nested cubes, each `growth` times the edge of the one before, all sharing
// one corner: every element straddles every split but those at its own far
// faces.
std::vector<Geom::Box3> KdNestedCubes(int32_t n, float growth)
{
    std::vector<Geom::Box3> boxes;
    float edge = 1.0f;
    for (int32_t i = 0; i < n; ++i) {
        boxes.push_back(Geom::Box3(Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(edge, edge, edge)));
        // Growth compounds: 1,000 cubes at 1.02 end near 4e8, and 4,000 at 1.01 near 2e17. Even
        // squared, these stay within float, which a larger growth or count may not.
        edge *= growth;
    }
    return boxes;
}

TEST(KdTreeHeuristicTest, NestedCubesBuildTheRecursiveTree)
{
    Tree tree(kKdTreeMargin);
    AddBoxes(tree, KdNestedCubes(1000, 1.02f));
    ReferenceKdTree reference;
    reference.Build(tree.elementBoxes, 2);
    ASSERT_TRUE(tree.Build(2, true));
    ExpectSameTree(tree, reference);
}

// A thread's stack is 1 MiB, the size the job workers get: the build keeps
// its work off it and gives the tree of the recursive reading.
TEST(KdTreeHeuristicTest, BuildsOnAThreadAsOnTheMainStack)
{
    Tree tree(kKdTreeMargin);
    AddBoxes(tree, KdNestedCubes(4000, 1.01f));
    ReferenceKdTree reference;
    reference.Build(tree.elementBoxes, 2);
    // It starts as false, so a body that never ran fails the check below.
    bool built = false;
    Thread worker;
    worker.SetBody(Thread::Body::FromLambda([&tree, &built] { built = tree.Build(2, true); }));
    ASSERT_TRUE(worker.Start());
    // The body writes through references to these locals, so the thread is joined before the
    // result or the tree is read.
    worker.Join();
    ASSERT_TRUE(built);
    ExpectSameTree(tree, reference);
}

// A staircase of nested cubes sharing one corner, each one step larger than
// the one before.
std::vector<Geom::Box3> KdNestedStaircase(int32_t n)
{
    std::vector<Geom::Box3> boxes;
    // Counting from 1 avoids a cube without volume, and whole numbers up to 100,000 are exact in
    // float, so every step is exactly 1.
    for (int32_t i = 1; i <= n; ++i)
        boxes.push_back(Geom::Box3(Geom::Vec3(0.0f, 0.0f, 0.0f), Geom::Vec3(float(i), float(i), float(i))));
    return boxes;
}

TEST(KdTreeHeuristicTest, AStaircaseBuildsTheRecursiveTree)
{
    Tree tree(kKdTreeMargin);
    AddBoxes(tree, KdNestedStaircase(1000));
    ReferenceKdTree reference;
    reference.Build(tree.elementBoxes, 2);
    ASSERT_TRUE(tree.Build(2, true));
    ExpectSameTree(tree, reference);
    EXPECT_GT(tree.nodes.count, 1);
}

// Lighting and model builds run on job workers, whose stacks are 1 MiB.
TEST(KdTreeHeuristicTest, AStaircaseOf100000BoxesBuildsOnAJobWorker)
{
    Tree tree(kKdTreeMargin);
    AddBoxes(tree, KdNestedStaircase(100000));
    ReferenceKdTree reference;
    // The recursive reference is built on the calling thread; only the build under test goes onto
    // the worker's stack.
    reference.Build(tree.elementBoxes, 2);
    JobSystem system;
    system.Start(2);
    bool built = false;
    int32_t worker = -1;
    Job* job = Job::Allocate(Job::Body::FromLambda([&tree, &built, &worker](Job* self) {
        worker = self->WorkerIndex();
        built = tree.Build(2, true);
    }));
    ASSERT_NE(job, nullptr);
    // The job captures locals by reference, so they are read only after the waiting Add and Stop
    // have returned.
    system.Add(job, Job::kFlagWorkerThreads | Job::kFlagWait);
    job->Release();
    system.Stop();
    // A job that never ran leaves -1, and index 0 is refused too, so the build must have run on a
    // worker numbered 1 or above.
    EXPECT_GE(worker, 1);
    ASSERT_TRUE(built);
    ExpectSameTree(tree, reference);
}

}  // namespace
