// Per-polygon edit operations of the editor map: preconditions, step names,
// grouping, splitting and welding.
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

#include "engine/editor/tests/EdMapOperationsSupport.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

// Every float of the polygon that a transform and its undo touch, bit for bit.
std::string FloatBits(const EdPoly& poly)
{
    std::ostringstream out;
    const auto put = [&out](float f) {
        uint32_t bits;
        // Comparing bits is stricter than comparing floats: 0 and -0 are equal as floats but
        // differ here. The copy through memcpy reads the bits without breaking the aliasing rules.
        std::memcpy(&bits, &f, sizeof bits);
        out << std::hex << bits << " ";
    };
    for (const Vec3& v : {poly.plane.n, poly.texOrigin, poly.texU, poly.texV, poly.bounds.minv, poly.bounds.maxv})
        for (int32_t k = 0; k < 3; ++k)
            put(v[k]);
    put(poly.plane.d);
    for (const EdVertex& v : poly.verts) {
        for (int32_t k = 0; k < 3; ++k)
            put(v.pos[k]);
        put(v.uv.x);
        put(v.uv.y);
    }
    return out.str();
}

}  // namespace

class EditOperations : public MapTest {
protected:
    void SelectAllOfGroup0()
    {
        for (int32_t i = 0; i < map->groups[0]->polys.count; ++i)
            map->selection.Add(EdPolyRef{0, i});
        // The bounds are refreshed after the direct additions, since mirroring an axis works
        // within the box around the selection.
        map->UpdateSelectionBounds();
    }
};

TEST_F(EditOperations, NothingSelectedRecordsNothing)
{
    Fill(*map, 0, {BuiltSquare(0, 0)});
    const int32_t steps = StepCount();
    // ApplyMaterial registers its name before it finds nothing to apply it to. The table therefore
    // grows by one, and the new entry's index is the old count, although no step is recorded.
    const int32_t materials = map->materials.Count();
    EXPECT_FALSE(map->FlipNormals());
    EXPECT_FALSE(map->FlipAxis(0));
    EXPECT_FALSE(map->SwapAxes(0, 1));
    map->ApplyTexOp(TexOp::ShiftU, 1, 0);
    map->ApplyFlags(1, 0);
    map->ApplyMaterial(String("brand/new"));
    EXPECT_EQ(StepCount(), steps);
    EXPECT_EQ(map->materials.Count(), materials + 1);
    EXPECT_EQ(map->FindMaterial(String("brand/new")), materials);
}

TEST_F(EditOperations, EachOperationIsOneNamedStep)
{
    // One row holds the expected step name, the call to make, and a check that compares the first
    // polygon before and after it.
    struct Case {
        const char* step;
        std::function<void(EdMap&)> run;
        std::function<void(const EdPoly& before, const EdPoly& after)> check;
    };
    const Case cases[] = {
        {"Flip normals", [](EdMap& m) { EXPECT_TRUE(m.FlipNormals()); },
         [](const EdPoly& before, const EdPoly& after) { EXPECT_EQ(after.plane.n, -before.plane.n); }},
        {"Flip axis", [](EdMap& m) { EXPECT_TRUE(m.FlipAxis(0)); },
         // The box runs 0 to 3 in x: the first square lands on 2 to 3.
         [](const EdPoly&, const EdPoly& after) { EXPECT_EQ(after.bounds.minv.x, 2.0f); }},
        {"Swap axes", [](EdMap& m) { EXPECT_TRUE(m.SwapAxes(0, 2)); },
         [](const EdPoly&, const EdPoly& after) { EXPECT_EQ(after.bounds.maxv.x - after.bounds.minv.x, 0.0f); }},
        {"Apply material", [](EdMap& m) { m.ApplyMaterial(String("stone")); },
         [](const EdPoly&, const EdPoly& after) { EXPECT_GE(after.material, 1); }},
        {"Apply flags", [](EdMap& m) { m.ApplyFlags(uint64_t(1) << 40, 0); },
         [](const EdPoly&, const EdPoly& after) { EXPECT_TRUE(after.flags & (uint64_t(1) << 40)); }},
        {"Apply tex op", [](EdMap& m) { m.ApplyTexOp(TexOp::ShiftU, 0.25f, 0); },
         [](const EdPoly& before, const EdPoly& after) { EXPECT_NE(after.verts[0].uv, before.verts[0].uv); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        TearDown();
        SetUp();
        // The squares cover x from 0 to 1 and from 2 to 3. They are flat in z, so swapping x and z
        // leaves them without any extent in x, which is what that row checks.
        Fill(*map, 0, {BuiltSquare(0, 0), BuiltSquare(2, 0)});
        SelectAllOfGroup0();
        // Taken by value, because the operations change the polygon in place.
        const EdPoly before = map->groups[0]->polys[0];
        const int32_t steps = StepCount();
        c.run(*map);
        EXPECT_EQ(StepCount(), steps + 1);
        EXPECT_EQ(LastStepName(), c.step);
        c.check(before, map->groups[0]->polys[0]);
        ASSERT_TRUE(Stack().Undo());
        EXPECT_EQ(PositionsOf(map->groups[0]->polys[0]), PositionsOf(before));
    }
}

// Mirroring or swapping twice is not the identity in floats for points off
// the grid; undo must give the polygons back as they were all the same, and
// redo the same polygons as the first application.
TEST_F(EditOperations, FlipAxisAndSwapAxesUndoneGiveThePolygonsBackBitForBit)
{
    struct Case {
        const char* name;
        std::function<bool(EdMap&)> run;
    };
    const Case cases[] = {
        {"flip x", [](EdMap& m) { return m.FlipAxis(0); }},
        {"flip z", [](EdMap& m) { return m.FlipAxis(2); }},
        {"swap x y", [](EdMap& m) { return m.SwapAxes(0, 1); }},
        {"swap y z", [](EdMap& m) { return m.SwapAxes(1, 2); }},
    };
    // Each operation runs with the texture lock off and on, since the option can change which
    // texture values are touched and have to be restored.
    for (const Case& c : cases)
        for (const bool textureLock : {false, true}) {
            SCOPED_TRACE(c.name + std::string(textureLock ? " locked" : ""));
            TearDown();
            SetUp();
            map->editState.options[EdMapEditState::kTextureLock] = textureLock ? 1 : 0;
            EdPoly framed = Built({{0.1f, 0.7f, 0.3f}, {1.3f, 0.2f, 0.9f}, {0.45f, 1.9f, 0.05f}});
            // The flag is set before the coordinates are computed, so they are computed for a
            // polygon that already carries it. The other two polygons cover the case without it.
            framed.flags |= PF_UV_MATRIX;
            framed.ComputeTexCoords();
            Fill(*map, 0,
                 {Built({{-3.7f, 0.31f, 1.1f}, {-2.9f, 0.33f, 1.7f}, {-2.2f, 1.37f, 2.3f}, {-3.1f, 1.29f, 1.3f}}),
                  framed, Built({{5.03f, -1.17f, 0.71f}, {6.13f, -0.93f, 0.77f}, {5.51f, 0.61f, 0.93f}})});
            SelectAllOfGroup0();
            std::vector<std::string> before;
            for (const EdPoly& p : map->groups[0]->polys)
                before.push_back(FloatBits(p));
            ASSERT_TRUE(c.run(*map));
            // The result of the first application is kept as well, because redo is compared with
            // it and not with a second computation.
            std::vector<std::string> applied;
            for (const EdPoly& p : map->groups[0]->polys)
                applied.push_back(FloatBits(p));

            ASSERT_TRUE(Stack().Undo());
            for (int32_t i = 0; i < 3; ++i)
                EXPECT_EQ(FloatBits(map->groups[0]->polys[i]), before[size_t(i)]) << "polygon " << i;
            ASSERT_TRUE(Stack().Redo());
            for (int32_t i = 0; i < 3; ++i)
                EXPECT_EQ(FloatBits(map->groups[0]->polys[i]), applied[size_t(i)]) << "polygon " << i;
        }
}

TEST_F(EditOperations, GroupSelectionUngroupsOnlyOneSharedGroup)
{
    struct Case {
        const char* name;
        std::vector<int32_t> groupsBefore;
        const char* step;
        bool grouped;
    };
    const Case cases[] = {
        {"all in 7", {7, 7}, "Ungroup selection", false},
        {"7 and 8", {7, 8}, "Group selection", true},
        {"one ungrouped", {7, -1}, "Group selection", true},
        {"none grouped", {-1, -1}, "Group selection", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // An unselected polygon in group 3: a new group must not join it.
        EdPoly a = BuiltSquare(0, 0), b = BuiltSquare(2, 0), bystander = BuiltSquare(9, 9);
        a.brushGroup = c.groupsBefore[0];
        b.brushGroup = c.groupsBefore[1];
        bystander.brushGroup = 3;
        Fill(*map, 0, {a, b, bystander});
        map->selection.Add(EdPolyRef{0, 0});
        map->selection.Add(EdPolyRef{0, 1});
        // Two polygons that share group 7 are ungrouped. With 7 and 8, with 7 and none, or with no
        // group at all they get a common new group instead.
        map->GroupSelection();
        EXPECT_EQ(LastStepName(), c.step);
        // The step end packs the indices in polygon order.
        const Array<EdPoly>& polys = map->groups[0]->polys;
        EXPECT_EQ(polys[0].brushGroup, c.grouped ? 0 : -1);
        EXPECT_EQ(polys[1].brushGroup, polys[0].brushGroup);
        // The bystander shows the packing: its 3 becomes 1 when the new group takes 0 ahead of it,
        // and 0 when the pair is ungrouped.
        EXPECT_EQ(polys[2].brushGroup, c.grouped ? 1 : 0);
    }
}

TEST_F(EditOperations, SplittingNeedsItsModeAndRestoresADragFirst)
{
    Fill(*map, 0, {BuiltSquare(0, 0)});
    SelectAllOfGroup0();
    const std::vector<Vec3> before = PositionsOf(map->groups[0]->polys[0]);
    ASSERT_TRUE(map->BeginPreview());
    // The drag moves the square to z = 1 as a preview. The refused split below must put it back
    // without adding a step.
    map->TranslateSelection(Vec3(0, 0, 1));
    const int32_t steps = StepCount();
    EXPECT_FALSE(map->SplitPolys());               // mode 1
    EXPECT_FALSE(map->IsPreviewActive());
    EXPECT_EQ(PositionsOf(map->groups[0]->polys[0]), before);
    EXPECT_EQ(StepCount(), steps);

    map->editState.mode = EdMapEditState::kModeVertices;
    // The two splits want opposite modes: this one fails in vertex mode and succeeds below, once
    // the mode is back to polygons.
    EXPECT_FALSE(map->SplitEdges());
    // Corners 0 and 2 lie opposite each other, so the cut between them gives two triangles.
    // Neighbouring corners would leave nothing to split off.
    map->groups[0]->polys[0].verts[0].flags |= EV_SELECTED;
    map->groups[0]->polys[0].verts[2].flags |= EV_SELECTED;
    EXPECT_TRUE(map->SplitPolys());
    EXPECT_EQ(LastStepName(), "Split polys");
    ASSERT_EQ(map->groups[0]->polys.count, 2);
    EXPECT_EQ(map->groups[0]->polys[0].verts.count, 3);
    EXPECT_EQ(map->groups[0]->polys[1].verts.count, 3);
    // Both halves end up selected: the first keeps index 0 and the second is appended as 1.
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 0}, {0, 1}}));

    map->editState.mode = EdMapEditState::kModePolygons;
    EXPECT_TRUE(map->SplitEdges());
    EXPECT_EQ(LastStepName(), "Split edges");
    // Each of the triangle's three edges gets a new vertex, so 3 vertices become 6.
    EXPECT_EQ(map->groups[0]->polys[0].verts.count, 6);
}

TEST_F(EditOperations, WeldVerticesMeetsAtTheMeanOfDistinctPositions)
{
    // Square A's corner (0,0,0) and square B's corner (2,0,0) are selected,
    // and so is square C's corner at (0,0,0) again, which counts once.
    // Selection order A, C, B: with skipLast B's corner moves but does not
    // pull the mean.
    struct Case {
        bool skipLast;
        Vec3 target;
    };
    // Without skipLast the distinct positions (0, 0, 0) and (2, 0, 0) have the mean (1, 0, 0);
    // counting the repeated corner as well would give 2/3 in x. With skipLast just (0, 0, 0) is
    // left to average.
    for (const Case& c : {Case{false, Vec3(1, 0, 0)}, Case{true, Vec3(0, 0, 0)}}) {
        SCOPED_TRACE(c.skipLast);
        TearDown();
        SetUp();
        Fill(*map, 0, {Built({{-1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {-1, 0, 0}}),
                       Built({{2, 1, 0}, {3, 1, 0}, {3, 0, 0}, {2, 0, 0}}),
                       Built({{-1, 0, 0}, {0, 0, 0}, {0, -1, 0}, {-1, -1, 0}})});
        map->groups[0]->polys[0].verts[2].flags |= EV_SELECTED;
        map->groups[0]->polys[1].verts[3].flags |= EV_SELECTED;
        map->groups[0]->polys[2].verts[1].flags |= EV_SELECTED;
        // The selection keeps the order of insertion, and square B is polygon 1, so it is added
        // last to be the one that skipLast leaves out.
        for (int32_t i : {0, 2, 1})
            map->selection.Add(EdPolyRef{0, i});
        map->editState.mode = EdMapEditState::kModeVertices;
        map->WeldVertices(c.skipLast);
        EXPECT_EQ(LastStepName(), "Weld vertices");
        EXPECT_EQ(map->groups[0]->polys[0].verts[2].pos, c.target);
        EXPECT_EQ(map->groups[0]->polys[1].verts[3].pos, c.target);
        EXPECT_EQ(map->groups[0]->polys[2].verts[1].pos, c.target);
        // A corner that is not flagged stays where it was, although its polygon is selected.
        EXPECT_EQ(map->groups[0]->polys[0].verts[0].pos, Vec3(-1, 1, 0));

        // Outside vertex mode nothing happens.
        const int32_t steps = StepCount();
        map->editState.mode = EdMapEditState::kModePolygons;
        map->WeldVertices(false);
        EXPECT_EQ(StepCount(), steps);
    }
}

TEST_F(EditOperations, InsertVertexRecordsOnlyChangedPolygons)
{
    Fill(*map, 0, {BuiltSquare(0, 0), BuiltSquare(5, 5)});
    SelectAllOfGroup0();
    // The point (0.5, 0, 0) lies on the lower edge of the first square, which gets a fifth vertex
    // there. The second square starts at (5, 5) and has no edge near it.
    EXPECT_TRUE(map->InsertVertex(Vec3(0.5f, 0, 0), -1));
    EXPECT_EQ(LastStepName(), "Insert vertex");
    EXPECT_EQ(map->groups[0]->polys[0].verts.count, 5);
    EXPECT_EQ(map->groups[0]->polys[1].verts.count, 4);
    const int32_t steps = StepCount();
    // The call returns true although no polygon has an edge at this point, so the result does not
    // tell whether anything changed.
    EXPECT_TRUE(map->InsertVertex(Vec3(50, 50, 50), -1));
    EXPECT_EQ(StepCount(), steps);                 // the empty step is dropped
}

namespace {

// How many of the polygons contain the point (x, y) of the plane z = 0; the
// polygons are convex and wound clockwise seen from +z.
int32_t PolygonsCovering(const std::vector<EdPoly>& polys, float x, float y)
{
    int32_t count = 0;
    for (const EdPoly& poly : polys) {
        bool inside = true;
        // The modulo closes the outline from the last vertex to the first, and the loop stops at
        // the first edge that has the point on its outer side.
        for (int32_t i = 0; i < poly.verts.count && inside; ++i) {
            const Vec3& a = poly.verts[i].pos;
            const Vec3& b = poly.verts[(i + 1) % poly.verts.count].pos;
            // A cross product of zero or less puts the point to the right of the edge or on it,
            // which is inside for clockwise winding. For the edge from (0, 1) to (1, 1) and the
            // point (0.5, 0.5) it is 1 * -0.5 - 0 * 0.5 = -0.5. A point on an edge shared by two
            // polygons counts for both.
            inside = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x) <= 0.0f;
        }
        count += inside ? 1 : 0;
    }
    return count;
}

}  // namespace

// A patchwork on z = 0 with a T-junction (the long rectangle's edge meets
// two squares' corners), one square of another material beside it and a
// wall of its own plane: three buckets remeshed, the patch left alone.
TEST_F(EditOperations, RemeshPlanarKeepsTheAreaOfEachBucketAndUndoes)
{
    Fill(*map, 0,
         {Built({{0, 2, 0}, {2, 2, 0}, {2, 1, 0}, {0, 1, 0}}), BuiltSquare(0, 0), BuiltSquare(1, 0),
          BuiltSquare(2, 0), Built({{3, 1, 0}, {4, 1, 0}, {4, 0, 0}, {3, 0, 0}}, 1),
          Built({{5, 0, 0}, {5, 0, 1}, {5, 1, 1}, {5, 1, 0}}), BumpPatch(8, 0)});
    // A copy of the whole group in its original order, for the check after the undo.
    const std::vector<EdPoly> before(map->groups[0]->polys.begin(), map->groups[0]->polys.end());
    SelectAllOfGroup0();
    const int32_t steps = StepCount();

    map->RemeshPlanar();
    EXPECT_EQ(StepCount(), steps + 1);
    EXPECT_EQ(LastStepName(), "Remesh planar");
    // The results are sorted back into their buckets: material 1 is the other square, a normal
    // with an x part is the wall, and the rest is the floor.
    std::vector<EdPoly> floor, other, wall;
    // The new polygons are left selected, so they are read from the selection. The patch was
    // selected too and must have dropped out of it.
    for (const EdPolyRef& ref : SelectionOf(*map)) {
        const EdPoly& poly = map->Poly(ref);
        ASSERT_FALSE(poly.IsPatch());
        ASSERT_GE(poly.verts.count, 3);
        (poly.material == 1 ? other : poly.plane.n.x != 0.0f ? wall : floor).push_back(poly);
    }
    auto area = [](const std::vector<EdPoly>& polys) {
        double sum = 0.0;
        for (const EdPoly& poly : polys)
            sum += poly.Area();
        return sum;
    };
    // The floor is the 2 by 1 rectangle and three unit squares, 5 in all. The other two buckets
    // are a single unit square each.
    EXPECT_NEAR(area(floor), 5.0, 1e-4);
    EXPECT_NEAR(area(other), 1.0, 1e-4);
    EXPECT_NEAR(area(wall), 1.0, 1e-4);
    // Equal area alone would not rule out a gap made up for by an overlap, so points are sampled
    // as well. They start at 0.05 and move by 0.1, which keeps them off the whole-number borders.
    // The floor is an L: 3 wide below y = 1 and 2 wide above, so a point there has to lie in
    // exactly one polygon, and one in the missing corner in none.
    for (float y = 0.05f; y < 2.0f; y += 0.1f)
        for (float x = 0.05f; x < 3.0f; x += 0.1f)
            EXPECT_EQ(PolygonsCovering(floor, x, y), y < 1.0f || x < 2.0f ? 1 : 0) << x << " " << y;
    // The new polygons must keep facing the same way; reversed winding would turn the normal
    // around.
    for (const EdPoly& poly : floor)
        EXPECT_EQ(poly.plane.n, before[0].plane.n);
    // Counted over the whole group, because the patch is no longer in the selection.
    int32_t patches = 0;
    for (const EdPoly& poly : map->groups[0]->polys)
        patches += poly.IsPatch() ? 1 : 0;
    EXPECT_EQ(patches, 1);

    ASSERT_TRUE(Stack().Undo());
    // The undo has to bring back all seven polygons, the patch included, each at its old index and
    // not just in some order.
    ASSERT_EQ(map->groups[0]->polys.count, int32_t(before.size()));
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(PositionsOf(map->groups[0]->polys[int32_t(i)]), PositionsOf(before[i])) << i;
        EXPECT_EQ(map->groups[0]->polys[int32_t(i)].material, before[i].material) << i;
    }
}
