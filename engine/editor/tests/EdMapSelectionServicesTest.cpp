// The selection services: the vertex count, the contact test against the
// selection, and renumbering the selection after polygons left a group.
#include <cmath>
#include <random>

#include "engine/editor/tests/EdMapOperationsSupport.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

TEST_F(MapTest, CountVerticesLeavesTessellatedPatchPointsOut)
{
    const int32_t worldBox = map->CountVertices();
    EXPECT_EQ(worldBox, 6 * 4);
    EdPoly patch = BumpPatch(0, 0);
    ASSERT_GT(patch.patchVerts.count, 9);
    Fill(*map, 0, {BuiltSquare(5, 5), patch, EdPoly()});
    EXPECT_EQ(map->CountVertices(), worldBox + 4 + 9);
}

// A unit square hinged on the left edge of BuiltSquare(0, 0), turned about
// that edge by the angle, its front facing the same way when flat.
EdPoly HingedSquare(float degrees)
{
    const float radians = degrees * 3.14159265f / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians);
    return Built({{-c, 1, s}, {0, 1, 0}, {0, 0, 0}, {-c, 0, s}});
}

TEST_F(MapTest, SelectionTouchesWithAndWithoutTheSameFacing)
{
    struct Case {
        float degrees;
        bool touchesFacing;                      // with sameFacing
    };
    const Case cases[] = {{0.0f, true}, {20.0f, true}, {22.0f, true}, {23.0f, false}, {30.0f, false}, {90.0f, false}};
    const EdPoly probe = BuiltSquare(0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        map->groups[0]->polys.Clear();
        map->selection.Clear();
        Fill(*map, 0, {HingedSquare(c.degrees)});
        EXPECT_FALSE(map->SelectionTouches(0, probe, false));   // nothing selected yet
        map->selection.Add(EdPolyRef{0, 0});
        EXPECT_TRUE(map->SelectionTouches(0, probe, false));
        EXPECT_EQ(map->SelectionTouches(0, probe, true), c.touchesFacing);
        EXPECT_FALSE(map->SelectionTouches(1, probe, false));   // another group
    }
    map->groups[0]->polys.Clear();
    map->selection.Clear();
    Fill(*map, 0, {BuiltSquare(0.001f, 2)});                    // apart by more than 1/2304
    map->selection.Add(EdPolyRef{0, 0});
    EXPECT_FALSE(map->SelectionTouches(0, BuiltSquare(0, 3.001f), false));
}

// The core set's rules: Add appends unless present; Remove moves the last
// entry into the hole.
struct SelectionModel {
    std::vector<EdPolyRef> entries;

    void Add(const EdPolyRef& ref)
    {
        for (const EdPolyRef& e : entries)
            if (e == ref)
                return;
        entries.push_back(ref);
    }
    // Meets the leaving entries of group in entry order, takes them out in
    // that order, and adds back the replacements they give, in that order.
    template <typename Leaving, typename Replacement>
    void Renumber(int32_t group, Leaving leaving, Replacement replacement)
    {
        std::vector<EdPolyRef> met;
        for (const EdPolyRef& ref : entries)
            if (ref.group == group && leaving(ref))
                met.push_back(ref);
        for (const EdPolyRef& ref : met) {
            size_t k = 0;
            while (!(entries[k] == ref))
                ++k;
            entries[k] = entries.back();
            entries.pop_back();
        }
        for (const EdPolyRef& ref : met) {
            const int32_t poly = replacement(ref);
            if (poly >= 0)
                Add(EdPolyRef{group, poly});
        }
    }
};

void RandomSelection(std::mt19937& random, EdMap& map, SelectionModel& model)
{
    map.selection.Clear();
    model.entries.clear();
    const int32_t count = int32_t(random() % 40);
    for (int32_t i = 0; i < count; ++i) {
        const EdPolyRef ref{int32_t(random() % 3), int32_t(random() % 20)};
        map.selection.Add(ref);
        model.Add(ref);
    }
}

TEST_F(MapTest, SelectionDropAndRemapFollowTheSetsRemovalRule)
{
    std::mt19937 random(1234);
    SelectionModel model;
    for (int32_t round = 0; round < 300; ++round) {
        RandomSelection(random, *map, model);
        const int32_t group = int32_t(random() % 3);
        if (round % 2 == 0) {
            const int32_t dropped = int32_t(random() % 20);
            map->SelectionDropPolygon(group, dropped);
            model.Renumber(
                group, [dropped](const EdPolyRef& r) { return r.poly >= dropped; },
                [dropped](const EdPolyRef& r) { return r.poly > dropped ? r.poly - 1 : -1; });
        } else {
            // Shorter than the polygon range now and then: entries beyond it leave.
            Array<int32_t> table;
            const int32_t length = int32_t(random() % 25);
            for (int32_t i = 0; i < length; ++i)
                table.Add(int32_t(random() % 30) - 10);
            map->SelectionRemapGroup(group, table);
            model.Renumber(
                group, [](const EdPolyRef&) { return true; },
                [&table](const EdPolyRef& r) { return r.poly < table.count ? table[r.poly] : -1; });
        }
        ASSERT_EQ(SelectionOf(*map), model.entries) << "round " << round;
    }
}

TEST_F(MapTest, SelectionDropLowersLaterEntriesOfTheGroupOnly)
{
    for (const EdPolyRef& ref : std::vector<EdPolyRef>{{0, 5}, {1, 7}, {0, 2}, {0, 9}, {0, 3}})
        map->selection.Add(ref);
    map->SelectionDropPolygon(0, 3);
    // (0, 5), (0, 9) and (0, 3) leave in that order; the holes they leave
    // take the set's last entry; (0, 4) and (0, 8) come back in that order.
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 2}, {1, 7}, {0, 4}, {0, 8}}));
}

// A renumbered group comes back in the order it was selected in, whatever
// the removals do to the entries of other groups; polygons committed as one
// selection therefore reach a new brush in the order they were added.
TEST_F(MapTest, SelectionRemapKeepsTheGroupsOrder)
{
    for (const EdPolyRef& ref : std::vector<EdPolyRef>{{0, 0}, {0, 1}, {2, 4}, {0, 2}, {0, 3}, {1, 1}})
        map->selection.Add(ref);
    Array<int32_t> table;
    for (int32_t i : {0, -1, 1, 2})
        table.Add(i);
    map->SelectionRemapGroup(0, table);
    // Taking out (0, 0) moves (1, 1) into slot 0, taking out (0, 1) moves
    // (0, 3) into slot 1, which (2, 4) takes when (0, 3) leaves: the other
    // groups are reordered; group 0 comes back as (0, 0), (0, 1), (0, 2).
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{1, 1}, {2, 4}, {0, 0}, {0, 1}, {0, 2}}));

    map->selection.Clear();
    Fill(*map, 0, {BuiltSquare(0, 0), BuiltSquare(1, 0), BuiltSquare(2, 0), BuiltSquare(3, 0), BuiltSquare(4, 0),
                   BuiltSquare(5, 0)});
    std::vector<EdPolyRef> committed;
    for (int32_t i = 0; i < 6; ++i) {
        map->selection.Add(EdPolyRef{0, i});
        committed.push_back(EdPolyRef{0, i});
    }
    map->history.BeginStep(String("Build geometry"));
    map->history.EndStep();                        // renumbers group 0's entries
    EXPECT_EQ(SelectionOf(*map), committed);
}

// An entry that names no polygon (a stale reference) is passed over, never
// read. (Operations that start by restoring a preview refresh the selection
// bounds first, which reads every entry: those are not run here.)
TEST_F(MapTest, OperationsPassOverEntriesThatNameNoPolygon)
{
    const EdPolyRef stale[] = {{0, 7}, {9, 0}, {-1, 0}, {0, -1}};
    Fill(*map, 0, {BuiltSquare(0, 0), BuiltSquare(1, 0)});
    map->editState.mode = EdMapEditState::kModeVertices;
    map->selection.Add(EdPolyRef{0, 0});
    for (const EdPolyRef& ref : stale)
        map->selection.Add(ref);
    EXPECT_TRUE(map->SelectionHasNoSelectedVertex());
    map->SelectAll();
    EXPECT_FALSE(map->SelectionHasNoSelectedVertex());
    EXPECT_TRUE(map->SelectionTouches(0, BuiltSquare(1, 0), false));

    EdPolySet set;
    set.Add(EdPolyRef{0, 1});
    for (const EdPolyRef& ref : stale)
        set.Add(ref);
    set.Add(EdPolyRef{0, 0});
    map->history.BeginStep(String("Build geometry"));
    EXPECT_EQ(map->MergeCoplanarPolygons(&set), 1);
    EXPECT_EQ(set.Count(), 1);
    map->DeleteSelection(true);
    map->history.EndStep();
    EXPECT_EQ(map->groups[0]->polys.count, 0);
    EXPECT_TRUE(map->selection.IsEmpty());
}

}  // namespace
