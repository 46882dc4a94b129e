// The pair walk's neighbour lists against the per-element tree queries they
// stand for: the same payloads in the same order, or a refusal that leaves
// the lists to the queries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/runtime/ReachPairs.h"

namespace {

// Payloads are only compared, never followed.
Engine::PhysActor* FakeActor(int32_t i)
{
    return reinterpret_cast<Engine::PhysActor*>(uintptr_t(16 * (i + 1)));
}

void BuildTree(const std::vector<Geom::Box3>& boxes, MapTrace::ActorTree& tree)
{
    tree.Clear();
    for (size_t i = 0; i < boxes.size(); ++i)
        tree.Add(boxes[i], FakeActor(int32_t(i)));
    tree.Build(2);
}

std::vector<std::vector<Engine::PhysActor*>> Lists(const Array<IslandMembers>& lists, size_t count)
{
    std::vector<std::vector<Engine::PhysActor*>> result(count);
    for (size_t i = 0; i < count; ++i)
        result[i].assign(lists[int32_t(i)].begin(), lists[int32_t(i)].end());
    return result;
}

// Fill's lists and those of one query per box; false when Fill refused.
bool FillMatchesQueries(const std::vector<Geom::Box3>& boxes)
{
    MapTrace::ActorTree tree;
    BuildTree(boxes, tree);
    Array<IslandMembers> filled, queried;
    filled.Resize(int32_t(boxes.size()) + 1);
    queried.Resize(int32_t(boxes.size()));
    filled.Last().Add(FakeActor(-1));                 // past the count: never written
    ReachPairs pairs;
    if (!pairs.Fill(tree, filled))
        return false;
    for (size_t i = 0; i < boxes.size(); ++i)
        tree.Query(boxes[i], queried[int32_t(i)]);
    EXPECT_EQ(Lists(filled, boxes.size()), Lists(queried, boxes.size()));
    EXPECT_EQ(filled.Last().count, 1);
    return true;
}

Geom::Box3 Box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return Geom::Box3(Geom::Vec3(x0, y0, z0), Geom::Vec3(x1, y1, z1));
}

// Boxes on a coarse integer grid about the origin, so that faces touch,
// signs mix and centres repeat (equal sort keys); every seventh empty on x.
std::vector<Geom::Box3> RandomBoxes(uint32_t seed, int32_t count)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> cell(0, 12), extent(0, 3);
    std::vector<Geom::Box3> boxes;
    for (int32_t i = 0; i < count; ++i) {
        const float x = float(cell(random) - 6), y = float(cell(random) - 6), z = float(cell(random) / 4 - 1);
        Geom::Box3 box = Box(x, y, z, x + float(extent(random)), y + float(extent(random)), z + float(extent(random)));
        if (i % 7 == 3)
            box.maxv.x = box.minv.x - 1.0f;
        boxes.push_back(box);
    }
    return boxes;
}

TEST(ReachPairsTest, ListsEqualTheQueriesInTheirOrder)
{
    const Geom::Box3 empty;
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<Geom::Box3>> cases = {
        {},
        {Box(0, 0, 0, 1, 1, 1)},
        {empty},                                      // a lone root comes back even for an empty box
        {Box(0, 0, 0, 1, 1, 1), Box(1, 0, 0, 2, 1, 1)},   // touching faces
        {Box(0, 0, 0, 1, 1, 1), Box(1.5f, 0, 0, 2, 1, 1)},
        {Box(0, 0, 0, 1, 1, 1), empty, Box(0, 0, 0, 1, 1, 1)},
        {Box(-inf, 0, 0, inf, 1, 1), Box(5, 0, 0, 6, 1, 1), Box(9, 2, 0, 9, 3, 1)},
        {Box(0, 0, 0, 0, 0, 0), Box(0, 0, 0, 0, 0, 0), Box(0, 0, 0, 0, 0, 0)},   // equal points
        {Box(-1, -1, -1, -0.0f, -0.0f, -0.0f), Box(0, 0, 0, 1, 1, 1), Box(-0.0f, 2, 0, 0, 3, 1)},   // -0 meets +0
    };
    for (const std::vector<Geom::Box3>& boxes : cases)
        EXPECT_TRUE(FillMatchesQueries(boxes)) << boxes.size() << " boxes";
    for (uint32_t seed = 1; seed <= 20; ++seed)
        EXPECT_TRUE(FillMatchesQueries(RandomBoxes(seed, int32_t(seed) * 25))) << "seed " << seed;
}

TEST(ReachPairsTest, BoxesTheUnionsMayNotHoldAreRefusedWithTheListsUntouched)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Geom::Box3> refused = {
        Box(nan, 0, 0, 1, 1, 1), Box(0, 0, 0, 1, nan, 1), Box(0, 0, nan, 1, 1, 1),
        Box(0, 1, 0, 1, 0, 1),                        // inverted on y
        Box(0, 0, 1, 1, 1, 0),                        // inverted on z
    };
    for (const Geom::Box3& odd : refused) {
        MapTrace::ActorTree tree;
        BuildTree({Box(0, 0, 0, 1, 1, 1), odd, Box(0.5f, 0, 0, 2, 1, 1)}, tree);
        Array<IslandMembers> lists;
        lists.Resize(3);
        lists[0].Add(FakeActor(7));
        ReachPairs pairs;
        EXPECT_FALSE(pairs.Fill(tree, lists));
        EXPECT_EQ(lists[0].count, 1);
        EXPECT_EQ(lists[0][0], FakeActor(7));
    }
    // Empty on x, the same odd coordinates are left out of the unions and taken.
    EXPECT_TRUE(FillMatchesQueries({Box(0, 0, 0, 1, 1, 1), Box(1, nan, 0, 0, 1, 1), Box(2, 1, 0, 1, 0, 1)}));
}

}  // namespace
