// The brush optimisation at the end of every step, the material table and
// the bounds of a brush group.
#include "engine/editor/tests/EdMapTestSupport.h"

#include "engine/editor/EdMapActions.h"
#include "engine/objects/Brush.h"
#include "engine/objects/Mover.h"

namespace {

using namespace EdMapTest;

// Values come in polygon order, so comparing the result with an expected vector checks the number
// of polygons as well as their groups.
std::vector<int32_t> BrushGroups(const EdBrush& group)
{
    std::vector<int32_t> values;
    for (const EdPoly& poly : group.polys)
        values.push_back(poly.brushGroup);
    return values;
}

// Renumbering replaces the indices by 0, 1, 2 and so on as they are first met, and leaves -1
// alone. It runs only when the count, the highest index plus one, exceeds the number of distinct
// values. {4, 9, 4} has a count of 10 for two values, so 4 becomes 0 and 9 becomes 1.
TEST_F(MapTest, BrushGroupIndicesArePackedInOrderOfFirstAppearance)
{
    struct Case {
        std::vector<int32_t> before;
        std::vector<int32_t> after;
        const char* log;                         // null: nothing recorded
    };
    const Case cases[] = {
        {{4, 9, 4}, {0, 1, 0}, "brush group indices optimized from 10 => 2"},
        {{0, 1, 1}, {0, 1, 1}, nullptr},
        {{-1, 3, -1}, {-1, 0, -1}, "brush group indices optimized from 4 => 1"},
        {{1, 0}, {1, 0}, nullptr},               // already two values under a count of two
        {{-1, -1}, {-1, -1}, nullptr},
    };
    for (const Case& c : cases) {
        // The fixture is rebuilt by hand so that neither polygons nor recorded steps carry over
        // from the case before.
        TearDown();
        lines.clear();
        SetUp();
        for (size_t i = 0; i < c.before.size(); ++i) {
            EdPoly poly = Square(float(i), 0);
            poly.brushGroup = c.before[i];
            Fill(*map, 0, {poly});
        }
        // Nothing is done inside the step, so whatever is recorded comes from the optimisation in
        // EndStep; without a renumbering the step count stays 0.
        map->history.BeginStep(String("Group selection"));
        map->history.EndStep();
        EXPECT_EQ(BrushGroups(*map->groups[0]), c.after);
        EXPECT_EQ(StepCount(), c.log ? 1 : 0);
        EXPECT_EQ(lines, c.log ? std::vector<std::string>{c.log} : std::vector<std::string>{});
        if (c.log) {
            // The renumbering belongs to the step, so a single undo must bring back the sparse
            // indices.
            Stack().Undo();
            EXPECT_EQ(BrushGroups(*map->groups[0]), c.before);
        }
    }
}

// With no step begun, OptimizeBrushes has to open and close one itself, or the change of 6 to 0
// could not be undone.
TEST_F(MapTest, OptimizeOutsideAStepOpensItsOwn)
{
    EdPoly poly = Square(0, 0);
    poly.brushGroup = 6;
    Fill(*map, 0, {poly});
    map->OptimizeBrushes(false);
    EXPECT_EQ(map->groups[0]->polys[0].brushGroup, 0);
    EXPECT_EQ(StepCount(), 1);
    EXPECT_EQ(LastStepName(), "Optimize brushes");
    EXPECT_FALSE(map->history.IsRecording());
}

TEST_F(MapTest, BrokenBrushLinksAreClearedInPlace)
{
    map->AddGroup();
    map->AddGroup();                             // five groups
    struct Link {
        int32_t group, poly;
        bool broken;
    };
    // Valid groups are 0 to 4, so 7 and 5 are out of range. In group 1 polygon 5 exists and 6 does
    // not. A link with -1 in either half is not counted as broken and keeps its other half.
    const Link links[] = {{7, 0, true}, {5, 0, true}, {1, 6, true}, {1, 5, false}, {4, -1, false}, {-1, 3, false}};
    for (const Link& link : links) {
        EdPoly poly = Square(0, 0);
        poly.brushLinkGroup = link.group;
        poly.brushLinkPoly = link.poly;
        Fill(*map, 3, {poly});
    }
    map->history.EndStep();                      // no open step: optimises all the same
    // Group 3 was empty before the loop above, so polygon i carries links[i].
    for (int32_t i = 0; i < 6; ++i) {
        const EdPoly& poly = map->groups[3]->polys[i];
        EXPECT_EQ(poly.brushLinkGroup, links[i].broken ? -1 : links[i].group) << i;
        EXPECT_EQ(poly.brushLinkPoly, links[i].broken ? -1 : links[i].poly) << i;
    }
    EXPECT_EQ(lines, std::vector<std::string>{"fixed 3 invalid brushlinks"});
    // Links are repaired outside the history: no step appears, so there is nothing to undo.
    EXPECT_EQ(StepCount(), 0);
}

// The same repair when a step is open. The wording of the log line does not change for a count of
// one.
TEST_F(MapTest, OneBrokenLinkIsLoggedAsOne)
{
    map->AddGroup();
    map->AddGroup();
    EdPoly poly = Square(0, 0);
    poly.brushLinkGroup = 7;
    poly.brushLinkPoly = 0;
    Fill(*map, 0, {poly});
    map->history.BeginStep(String("x"));
    map->history.EndStep();
    EXPECT_EQ(map->groups[0]->polys[0].brushLinkGroup, -1);
    EXPECT_EQ(lines, std::vector<std::string>{"fixed 1 invalid brushlinks"});
}

TEST_F(MapTest, EmptiedPolygonsGoAndTheSelectionFollows)
{
    const int32_t g = map->AddGroup();
    Fill(*map, g, {Square(0, 0), Square(1, 0), Square(2, 0), Square(3, 0)});
    map->editState.options[EdMapEditState::kKeepBrushGroupsApart] = 1;
    // Polygon 3 is selected to be renumbered and polygon 1 to vanish, so both ways a selection
    // entry can change are covered.
    map->SelectPolygon(uint32_t(g), 3, false);
    map->SelectPolygon(uint32_t(g), 1, false);
    map->history.BeginStep(String("Merge"));
    for (int32_t i : {0, 1, 2}) {
        EdPoly empty;
        // Polygons are emptied, not removed, so the indices 0, 1 and 2 still fit while the loop
        // runs; the deletion waits for EndStep.
        map->history.AddAndApply(new ReplacePolygonAction(g, i, map->groups[g]->polys[i], empty));
    }
    map->history.EndStep();
    ASSERT_EQ(map->groups[g]->polys.count, 1);
    // Vertex 3 of a square is its (x, y) corner, which tells that the survivor is the square built
    // at (3, 0).
    EXPECT_EQ(map->groups[g]->polys[0].verts[3].pos, Geom::Vec3(3, 0, 0));
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{g, 0}}));   // (g, 1) emptied, (g, 3) renumbered
    EXPECT_EQ(map->groups[g]->bounds.minv, Geom::Vec3(3, 0, 0));
    EXPECT_EQ(map->groups[g]->flags & kBrushBoundsStale, 0u);

    // Emptying and deletion share one step, so one undo restores both the four slots and their
    // vertices.
    Stack().Undo();
    ASSERT_EQ(map->groups[g]->polys.count, 4);
    EXPECT_EQ(map->groups[g]->polys[1].verts[3].pos, Geom::Vec3(1, 0, 0));

    // Without an open step the end of a step deletes them all the same, unrecorded.
    map->groups[g]->polys[2].Clear();
    map->history.EndStep();
    EXPECT_EQ(map->groups[g]->polys.count, 3);
    // The one step counted is the undone merge.
    EXPECT_EQ(StepCount(), 1);
}

// No polygon goes away here, so the entries keep their numbers and only their order changes. From
// (g, 0), (1, 2), (g, 1), group 1 gives (g, 0), (g, 1), (1, 2); then group 3 takes out its two
// entries and appends them after (1, 2).
TEST_F(MapTest, SelectionIsRenumberedByRemoveAndAddAgain)
{
    const int32_t g = map->AddGroup();
    Fill(*map, g, {Square(0, 0), Square(1, 0)});
    for (const EdPolyRef ref : {EdPolyRef{g, 0}, EdPolyRef{1, 2}, EdPolyRef{g, 1}})
        map->selection.Add(ref);
    map->history.EndStep();
    // Group 1: (1, 2) leaves (the last entry fills its place) and comes back
    // last; group 3 likewise, in the order its entries were met.
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{1, 2}, {g, 0}, {g, 1}}));
}

TEST_F(MapTest, BrushActorsAreLinkedToTheGroupTheyName)
{
    const int32_t first = map->AddGroup();
    const int32_t second = map->AddGroup();
    // The casts are unchecked, so the class name passed to AddActor must match the type cast to.
    auto* brush = static_cast<Engine::Brush*>(map->AddActor(Name("Engine::Brush"), Geom::Vec3(0, 0, 0)));
    auto* mover = static_cast<Engine::Mover*>(map->AddActor(Name("Engine::Mover"), Geom::Vec3(0, 0, 0)));
    auto* stray = static_cast<Engine::Brush*>(map->AddActor(Name("Engine::Brush"), Geom::Vec3(0, 0, 0)));
    map->AddActor(Name("Engine::Light"), Geom::Vec3(0, 0, 0));
    brush->mapBrush = first;
    mover->mapBrush = second;
    // No group has index 99; such an actor must be passed over without disturbing the other links.
    stray->mapBrush = 99;
    map->groups[0]->actor = brush;               // a link no actor names any more is dropped
    map->history.EndStep();
    EXPECT_EQ(map->groups[0]->actor.Get(), nullptr);
    EXPECT_EQ(map->groups[first]->actor.Get(), brush);
    EXPECT_EQ(map->groups[second]->actor.Get(), mover);

    // Two actors naming one group: the later one in the package wins.
    stray->mapBrush = first;
    map->history.EndStep();
    EXPECT_EQ(map->groups[first]->actor.Get(), stray);
    EXPECT_EQ(Core::Object::StrongCount(brush), 2);   // the package and the add step's action
}

// An index is the position at which a name was added, and adding a known name returns its old
// index. Names differ by case, and the empty name is an entry like the others.
TEST_F(MapTest, MaterialIndicesAreInsertionPositions)
{
    EXPECT_EQ(map->FindOrAddMaterial(String("a")), 1);   // after the empty name of the world box
    map->ClearMaterials();
    EXPECT_EQ(map->materials.Count(), 0);
    EXPECT_EQ(map->FindMaterial(String("a")), -1);
    EXPECT_EQ(map->FindMaterial(String()), -1);
    EXPECT_EQ(map->FindOrAddMaterial(String("a")), 0);
    EXPECT_EQ(map->FindOrAddMaterial(String("b")), 1);
    EXPECT_EQ(map->FindOrAddMaterial(String("a")), 0);
    EXPECT_EQ(map->materials.Count(), 2);
    EXPECT_EQ(map->FindOrAddMaterial(String("A")), 2);
    EXPECT_EQ(map->FindOrAddMaterial(String("")), 3);
    EXPECT_EQ(map->FindMaterial(String("b")), 1);
    EXPECT_STREQ(map->MaterialName(2).CStr(), "A");
    // Four entries make 0 to 3 valid, so 4 is the first index past the end. Entry 3 is itself
    // named "", so an empty result does not prove an index invalid.
    for (int32_t outside : {-1, 4, 1000})
        EXPECT_TRUE(map->MaterialName(outside).IsEmpty());
}

TEST_F(MapTest, MaterialTableDoublesWhenTheCountExceedsTheBuckets)
{
    map->ClearMaterials();
    // The buckets double when the new count passes them: the third entry takes 2 to 4, the fifth 4
    // to 8, the ninth 8 to 16.
    const int32_t expectedBuckets[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (int32_t i = 0; i < 9; ++i) {
        map->FindOrAddMaterial(String::FromFormat("m%d", i));
        EXPECT_EQ(map->materials.BucketCount(), expectedBuckets[i]) << i;
    }
    // Indices must survive each doubling, since polygons store them.
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_EQ(map->FindMaterial(String::FromFormat("m%d", i)), i);
}

// RefreshMaterials looks each name up in the cache again but loads nothing: after Clear the
// pointer becomes null, and it returns only once GetMaterial has put the material back. Name and
// index stay throughout.
TEST_F(MapTest, MaterialsComeFromTheCacheAndRefreshAgainstIt)
{
    const int32_t wall = map->FindOrAddMaterial(String("wall"));
    Material* cached = cache.FindMaterial(String("wall"));
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(map->materials[wall].material, cached);
    cache.Clear();
    map->RefreshMaterials();
    EXPECT_EQ(map->materials[wall].material, nullptr);
    EXPECT_STREQ(map->materials[wall].name.CStr(), "wall");
    EXPECT_EQ(map->FindMaterial(String("wall")), wall);
    Material* again = cache.GetMaterial(String("wall"));
    map->RefreshMaterials();
    EXPECT_EQ(map->materials[wall].material, again);
}

// ComputeBounds recalculates at once, while UpdateBounds does so only if kBrushBoundsStale is set,
// and then clears it. Code that changes the polygons directly must therefore call InvalidateBounds
// first.
TEST(EdBrushTest, BoundsFollowOnlyWhenMarkedStale)
{
    EdBrush group;
    EXPECT_TRUE(group.bounds.IsEmpty());
    group.polys.Add(Square(0, 0));
    group.ComputeBounds();
    EXPECT_EQ(group.bounds.maxv, Geom::Vec3(1, 1, 0));
    group.polys.Add(Square(5, 5));
    group.UpdateBounds();                        // not marked: the stale bounds stay
    EXPECT_EQ(group.bounds.maxv, Geom::Vec3(1, 1, 0));
    group.InvalidateBounds();
    EXPECT_EQ(group.flags, kBrushBoundsStale);
    group.UpdateBounds();
    EXPECT_EQ(group.bounds.maxv, Geom::Vec3(6, 6, 0));
    EXPECT_EQ(group.flags, 0u);

    for (EdPoly& poly : group.polys) {
        poly.Clear();
        poly.UpdateBounds();
    }
    group.ComputeBounds();
    EXPECT_EQ(group.bounds.minv, Geom::Vec3(0, 0, 0));
    // With no vertices left the box is the empty one, its maximum of -1 lying below its minimum of
    // 0, rather than a point at the origin.
    EXPECT_EQ(group.bounds.maxv, Geom::Vec3(-1, -1, -1));
}

}  // namespace
