// Renumbering many groups through the slots leaves the selection set exactly
// as the map's one-group-at-a-time renumbering does: the same entries in the
// same order and the same bucket chains.
#include <gtest/gtest.h>

#include <random>

#include "engine/editor/EdMapActions.h"
#include "engine/editor/EdSelectionGroupSlots.h"
#include "engine/editor/tests/EdMapTestSupport.h"

namespace EdMapTest {
namespace {

class SelectionSlotsTest : public MapTest {};

struct RemapCase {
    const char* name;
    int32_t groups;
    int32_t polysPerGroup;
    int32_t entries;
    int32_t removals;            // taken out again before the renumbering, to stir the order
    bool emptyPolygons;          // renumbering tables with dropped polygons
};

constexpr RemapCase kRemapCases[] = {
    {"one group", 1, 50, 40, 0, false},
    {"many small groups", 40, 6, 150, 30, false},
    {"few large groups", 4, 400, 900, 200, true},
    {"dropped polygons", 25, 20, 300, 60, true},
    {"references beyond the groups", 10, 10, 80, 10, true},
};

void ExpectSameSet(const EdPolySet& expected, const EdPolySet& actual)
{
    ASSERT_EQ(expected.Count(), actual.Count());
    for (int32_t i = 0; i < expected.Count(); ++i) {
        EXPECT_EQ(expected.KeyAt(i), actual.KeyAt(i)) << "entry " << i;
        EXPECT_EQ(expected.Entries()[i].next, actual.Entries()[i].next) << "chain of entry " << i;
    }
    ASSERT_EQ(expected.BucketCount(), actual.BucketCount());
    for (int32_t b = 0; b < expected.BucketCount(); ++b)
        EXPECT_EQ(expected.Buckets()[b], actual.Buckets()[b]) << "bucket " << b;
}

TEST_F(SelectionSlotsTest, RenumberingEveryGroupMatchesTheOneByOneWalk)
{
    for (const RemapCase& c : kRemapCases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(1234u + uint32_t(c.groups));
        // Beyond-the-groups references exist in the set but are never renumbered.
        const bool beyond = std::string(c.name) == "references beyond the groups";
        std::uniform_int_distribution<int32_t> group(beyond ? -2 : 0, c.groups + (beyond ? 2 : 0) - 1);
        std::uniform_int_distribution<int32_t> poly(0, c.polysPerGroup - 1);
        map->selection.Clear();
        for (int32_t i = 0; i < c.entries; ++i)
            map->selection.Add(EdPolyRef{group(random), poly(random)});
        for (int32_t i = 0; i < c.removals && map->selection.Count() > 0; ++i) {
            std::uniform_int_distribution<int32_t> at(0, map->selection.Count() - 1);
            const EdPolyRef ref = map->selection.KeyAt(at(random));
            map->selection.Remove(ref);
        }

        // Per group a renumbering table: identity, or with dropped polygons.
        std::vector<Array<int32_t>> tables(size_t(c.groups));
        for (Array<int32_t>& table : tables) {
            int32_t kept = 0;
            for (int32_t i = 0; i < c.polysPerGroup; ++i) {
                const bool drop = c.emptyPolygons && random() % 5 == 0;
                table.Add(drop ? -1 : kept++);
            }
        }

        EdPolySet slotsSet = map->selection;
        EdSelectionGroupSlots slots;
        ASSERT_TRUE(slots.Build(slotsSet, c.groups));
        for (int32_t g = 0; g < c.groups; ++g) {
            map->SelectionRemapGroup(g, tables[size_t(g)]);
            slots.RemapGroup(slotsSet, g, tables[size_t(g)]);
            ExpectSameSet(map->selection, slotsSet);
        }
    }
}

TEST_F(SelectionSlotsTest, TheEndOfAStepRenumbersTheSelectionAsTheWalkDoes)
{
    // Three groups, everything selected; the step empties one polygon of the
    // middle group, so its end drops it and renumbers every selected group.
    constexpr int32_t kGroups = 3;
    constexpr int32_t kSquares = 4;
    int32_t ids[kGroups];
    for (int32_t g = 0; g < kGroups; ++g) {
        ids[g] = map->AddGroup();
        for (int32_t i = 0; i < kSquares; ++i)
            Fill(*map, ids[g], {Square(float(i), float(g), 0.0f, 0)});
    }
    map->SelectAll();
    ASSERT_EQ(map->selection.Count(), kGroups * kSquares);
    // Stir the entry order so that the groups' entries interleave.
    for (int32_t g = 0; g < kGroups; ++g) {
        map->selection.Remove(EdPolyRef{ids[g], 1});
        map->selection.Add(EdPolyRef{ids[g], 1});
    }
    const EdPolySet before = map->selection;

    map->history.BeginStep(String("empty one polygon"));
    const EdPoly& victim = map->groups[ids[1]]->polys[2];
    EdPoly emptied = victim;
    emptied.Clear();
    map->history.AddAndApply(new ReplacePolygonAction(ids[1], 2, victim, emptied));
    map->history.EndStep();
    const EdPolySet after = map->selection;
    ASSERT_EQ(after.Count(), kGroups * kSquares - 1);
    EXPECT_EQ(map->groups[ids[1]]->polys.count, kSquares - 1);

    // The walk, group by group in ascending order, from the same start.
    map->selection = before;
    for (int32_t g = 0; g < kGroups; ++g) {
        Array<int32_t> table;
        for (int32_t i = 0, kept = 0; i < kSquares; ++i)
            table.Add(g == 1 && i == 2 ? -1 : kept++);
        map->SelectionRemapGroup(ids[g], table);
    }
    ExpectSameSet(map->selection, after);
}

}  // namespace
}  // namespace EdMapTest
