// The geometry clean-up: welding and collinear removal per group, then
// T-junction repair per group, with the vertex-count log line.
#include <algorithm>
#include <cmath>

#include "engine/editor/EdMapActions.h"
#include "engine/editor/tests/EdMapOperationsSupport.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

// The unit square with the midpoints of its four edges as extra vertices.
EdPoly SquareWithMidpoints(float x, float y)
{
    return Built({{x, y + 1, 0},
                  {x + 0.5f, y + 1, 0},
                  {x + 1, y + 1, 0},
                  {x + 1, y + 0.5f, 0},
                  {x + 1, y, 0},
                  {x + 0.5f, y, 0},
                  {x, y, 0},
                  {x, y + 0.5f, 0}});
}

TEST_F(MapTest, CleanupLogsTheVertexCountChange)
{
    map->CleanupGeometry();                      // the world box alone needs nothing
    EXPECT_EQ(lines, std::vector<std::string>{"0 T-verts added"});
    EXPECT_EQ(StepCount(), 0);                   // an empty step is not kept

    lines.clear();
    Fill(*map, 0, {SquareWithMidpoints(0, 0)});
    map->CleanupGeometry();
    EXPECT_EQ(lines, std::vector<std::string>{"-4 T-verts added"});
    EXPECT_EQ(LastStepName(), "Cleanup geometry");
    EXPECT_EQ(PositionsOf(map->groups[0]->polys[0]),
              (std::vector<Vec3>{{0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}}));
    Stack().Undo();
    EXPECT_EQ(map->groups[0]->polys[0].verts.count, 8);
}

TEST_F(MapTest, CleanupRemovesAVertexNearItsEdge)
{
    // The collinear test measures the vertex before from the line through the
    // tested vertex and the one after it: off the middle of an edge that is
    // twice the vertex's own distance, so it goes within 1/2304 of the edge.
    struct Case {
        float offset;                            // of the fifth vertex from the middle of the right edge
        int32_t vertices;                        // afterwards
    };
    const Case cases[] = {
        {0.0f, 4}, {1.0f / 3000.0f, 4}, {-1.0f / 3000.0f, 4}, {1.0f / 2000.0f, 5}, {-1.0f / 2000.0f, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        TearDown();
        lines.clear();
        SetUp();
        Fill(*map, 0, {Built({{0, 1, 0}, {1, 1, 0}, {1 + c.offset, 0.5f, 0}, {1, 0, 0}, {0, 0, 0}})});
        map->CleanupGeometry();
        EXPECT_EQ(map->groups[0]->polys[0].verts.count, c.vertices);
    }
}

TEST_F(MapTest, CleanupInsertsANeighboursVertexAtItsOwnPosition)
{
    struct Case {
        float offset;                            // of the neighbour's left edge from the square's right edge
        int32_t inserted;
    };
    const Case cases[] = {{0.0003f, 2}, {-0.0003f, 2}, {0.0f, 2}, {0.0006f, 0}, {-0.0006f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        TearDown();
        lines.clear();
        SetUp();
        const float left = 1.0f + c.offset;
        Fill(*map, 0, {BuiltSquare(0, 0), Built({{left, 0.75f, 0}, {2, 0.75f, 0}, {2, 0.25f, 0}, {left, 0.25f, 0}})});
        map->CleanupGeometry();
        EXPECT_EQ(lines, std::vector<std::string>{std::to_string(c.inserted) + " T-verts added"});
        const std::vector<Vec3> square = PositionsOf(map->groups[0]->polys[0]);
        if (c.inserted == 0) {
            EXPECT_EQ(square.size(), 4u);
            continue;
        }
        const std::vector<Vec3> expected{{0, 1, 0}, {1, 1, 0}, {left, 0.75f, 0}, {left, 0.25f, 0}, {1, 0, 0}, {0, 0, 0}};
        EXPECT_EQ(square, expected);
    }
}

TEST_F(MapTest, ACornerBesideAShortEdgeIsRemovedAndNotPutBack)
{
    // The collinear removal (1/1152) drops corner b of a polygon when the
    // vertex a before it lies within 1/1152 of the line from b to the next
    // vertex c: an edge a-b shorter than that makes b a "collinear" vertex
    // even at a right angle. The T-junction repair inserts only neighbours'
    // vertices within 1/2304 of an edge, so b, still a corner of the
    // neighbour across the edge b-c, is not put back when a-b is longer than
    // 1/2304 (shorter ones are welded first): the edge b-c stays open. The
    // tolerances are the clean-up's own; the world of a converted map can keep
    // such cracks where two brushes nearly meet.
    struct Case {
        float shortEdge;                         // a-b
        bool cornerKept;
    };
    const Case cases[] = {{0.00045f, false}, {0.0006f, false}, {0.00085f, false}, {0.0009f, true}, {0.0012f, true}};
    const Vec3 b(0, 0, 0), c(0, 10, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.shortEdge);
        TearDown();
        SetUp();
        // a sits a little below the edge from (10, 0) to b, so only b fails the test.
        const Vec3 a(k.shortEdge, -0.00002f, 0);
        Fill(*map, 0, {Built({c, {10, 10, 0}, {10, 0, 0}, a, b}), Built({b, c, {0, 10, -10}, {0, 0, -10}})});
        map->history.BeginStep(String("Tidy"));
        map->CleanupGroupVertices(0);
        map->FixGroupTJunctions(0);
        map->history.EndStep();
        const std::vector<Vec3> floor = PositionsOf(map->groups[0]->polys[0]);
        EXPECT_EQ(std::count(floor.begin(), floor.end(), b) == 1, k.cornerKept);
        EXPECT_EQ(std::count(floor.begin(), floor.end(), a), 1);
        EXPECT_EQ(PositionsOf(map->groups[0]->polys[1]),
                  (std::vector<Vec3>{b, c, {0, 10, -10}, {0, 0, -10}}));
    }
}

TEST_F(MapTest, WeldOntoIdenticalPositionsRecordsNothing)
{
    Fill(*map, 0, {BuiltSquare(0, 0), BuiltSquare(1, 0), BuiltSquare(0, 1)});
    map->history.BeginStep(String("Weld"));
    for (int32_t g = 0; g < map->groups.count; ++g)
        map->CleanupGroupVertices(g);
    map->history.EndStep();
    EXPECT_EQ(StepCount(), 0);

    // A vertex within the tolerance of an earlier polygon's corner is moved onto it.
    Fill(*map, 0, {Built({{1.0002f, 1, 0}, {2, 1, 0}, {2, 0.5f, 0}})});
    map->history.BeginStep(String("Weld"));
    map->CleanupGroupVertices(0);
    map->history.EndStep();
    ASSERT_EQ(StepCount(), 1);
    EXPECT_EQ(map->groups[0]->polys[3].verts[0].pos, Vec3(1, 1, 0));
}

// Which group each action of a step changed, and whether it added vertices:
// the step is undone and its actions redone one at a time.
struct ActionEffect {
    int32_t group;
    bool addsVertices;
    bool operator==(const ActionEffect&) const = default;
};

std::vector<std::vector<Vec3>> GroupPositions(const EdMap& map)
{
    std::vector<std::vector<Vec3>> out;
    for (const Ref<EdBrush>& group : map.groups) {
        out.emplace_back();
        for (const EdPoly& poly : group->polys)
            for (const EdVertex& v : poly.verts)
                out.back().push_back(v.pos);
    }
    return out;
}

std::vector<ActionEffect> ReplayLastStep(EdMap& map)
{
    UndoStack& stack = *map.history.GetStack();
    const UndoStep* step = stack.GetStep(stack.GetCount() - 1);
    stack.Undo();
    std::vector<ActionEffect> effects;
    for (UndoAction* action : step->actions) {
        const auto before = GroupPositions(map);
        action->Redo(&map.history);
        const auto after = GroupPositions(map);
        for (size_t g = 0; g < before.size(); ++g)
            if (before[g] != after[g])
                effects.push_back({int32_t(g), after[g].size() > before[g].size()});
    }
    return effects;
}

TEST_F(MapTest, CleanupWeldsEveryGroupBeforeRepairingAny)
{
    const int32_t brush = map->AddGroup();
    for (int32_t g : {0, brush}) {
        const float x = g == 0 ? 0.0f : 10.0f;
        // A corner to weld and a T-junction in each group.
        Fill(*map, g,
             {BuiltSquare(x, 0), Built({{x + 1.0002f, 1, 0}, {x + 2, 1, 0}, {x + 2, 0, 0}}),
              Built({{x, 0, 0}, {x + 0.5f, 0, 0}, {x + 0.5f, -1, 0}})});
    }
    map->CleanupGeometry();
    EXPECT_EQ(ReplayLastStep(*map),
              (std::vector<ActionEffect>{{0, false}, {brush, false}, {0, true}, {brush, true}}));
}

TEST_F(MapTest, CleanupCsgGeometryTouchesTheWorldGroupOnly)
{
    Fill(*map, 0, {SquareWithMidpoints(0, 0)});
    Fill(*map, 1, {SquareWithMidpoints(0, 0)});
    map->CleanupCsgGeometry();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(LastStepName(), "Cleanup CSG geometry");
    EXPECT_EQ(map->groups[0]->polys[0].verts.count, 8);
    EXPECT_EQ(map->groups[1]->polys[kWorldBoxFaceCount].verts.count, 4);
}

class CleanupSkipTest : public MapTest {
protected:
    void ExpectSkipsOnlyGroupsLeftAsTheyWere(bool tracked)
    {
        const int32_t brush = map->AddGroup();
        Fill(*map, 0, {BuiltSquare(0, 0), Built({{1, 0.75f, 0}, {2, 0.75f, 0}, {2, 0.25f, 0}, {1, 0.25f, 0}})});
        Fill(*map, brush, {BuiltSquare(10, 0)});
        if (tracked)
            map->BeginTrackedEdits();
        const EdBrush& group = *map->groups[0];
        const EdBrush& other = *map->groups[brush];
        map->CleanupGeometry();                      // inserts two T-vertices into the square
        EXPECT_NE(group.cleanRevision, group.polysRevision);
        EXPECT_EQ(other.cleanRevision, other.polysRevision);
        EXPECT_FALSE(other.cleanByReplacing);
        const std::vector<Vec3> repaired = PositionsOf(group.polys[0]);
        ASSERT_EQ(repaired.size(), 6u);

        int32_t steps = StepCount();
        map->CleanupGeometry();                      // removes and inserts them again
        EXPECT_EQ(StepCount(), steps + 1);
        EXPECT_EQ(group.cleanRevision, group.polysRevision);
        EXPECT_TRUE(group.cleanByReplacing);
        EXPECT_EQ(PositionsOf(group.polys[0]), repaired);

        // Skipped: nothing recorded. The bounds are refreshed where the
        // replacements would have marked them stale, and only there.
        const Geom::Box3 off(Vec3(-5, -5, -5), Vec3(5, 5, 5));
        map->groups[0]->bounds = off;
        map->groups[brush]->bounds = off;
        steps = StepCount();
        map->CleanupGeometry();
        EXPECT_EQ(StepCount(), steps);
        EXPECT_EQ(lines.back(), "0 T-verts added");
        EXPECT_EQ(PositionsOf(group.polys[0]), repaired);
        EXPECT_EQ(group.bounds.minv, Vec3(0, 0, 0));
        EXPECT_EQ(group.bounds.maxv, Vec3(2, 1, 0));
        EXPECT_EQ(group.flags & kBrushBoundsStale, 0u);
        EXPECT_EQ(other.bounds.minv, off.minv);

        // A selected vertex would be deselected by the replacements: the pass runs.
        map->groups[0]->polys[0].verts[0].flags = EV_SELECTED;
        map->CleanupGeometry();
        EXPECT_EQ(StepCount(), steps + 1);
        EXPECT_FALSE(group.polys[0].HasSelectedVertex());

        // A neighbour added through an action is repaired against.
        map->history.BeginStep(String("Add"));
        map->history.AddAndApply(new AddPolygonAction(0, Built({{0.5f, 2, 0}, {0.75f, 2, 0}, {0.5f, 1, 0}})));
        map->history.EndStep();
        EXPECT_NE(group.cleanRevision, group.polysRevision);
        map->CleanupGeometry();
        EXPECT_EQ(lines.back(), "1 T-verts added");
        EXPECT_EQ(group.polys[0].verts.count, 7);

        // Undoing the repair brings the T-junction back, and the next pass repairs it again.
        Stack().Undo();
        EXPECT_EQ(group.polys[0].verts.count, 6);
        map->CleanupGeometry();
        EXPECT_EQ(lines.back(), "1 T-verts added");
        EXPECT_EQ(group.polys[0].verts.count, 7);
        if (tracked)
            map->EndTrackedEdits();
    }
};

// A group is skipped only while its polygons are those a pass left as they
// were; a pass that replaces polygons with equal ones counts as such (the
// square's T-vertices are removed as collinear and inserted again).
TEST_F(CleanupSkipTest, OnlyGroupsLeftAsTheyWere)
{
    // Untracked, the end of each step refreshes every group; tracked (as the
    // converter's import runs), only the groups that actions changed.
    for (const bool tracked : {false, true}) {
        SCOPED_TRACE(tracked ? "tracked" : "untracked");
        TearDown();
        lines.clear();
        SetUp();
        ExpectSkipsOnlyGroupsLeftAsTheyWere(tracked);
        if (HasFailure())
            return;
    }
}

}  // namespace
