// Vertex picking of the editor map: the ray's reach, edge midpoints, CSG
// polygons, and the walk between a patch's column and row.
#include <vector>

#include "engine/editor/PolyFlags.h"
#include "engine/editor/tests/EdMapOperationsSupport.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

// Straight down onto the point (x, y, 0) from ten units above.
Geom::Ray3 RayDownAt(float x, float y)
{
    // The direction has unit length, so the ray parameter is a distance: a point in the plane z =
    // 0 is met at 10, which the range cases below rely on.
    return Geom::Ray3(Vec3(x, y, 10), Vec3(0, 0, -1));
}

std::vector<int32_t> SelectedVertexIndices(const EdPoly& poly)
{
    std::vector<int32_t> out;
    for (int32_t i = 0; i < poly.verts.count; ++i)
        if (poly.verts[i].IsSelected())
            out.push_back(i);
    return out;
}

}  // namespace

// Group 0 holds a plain square, a CSG square, a 3 by 3 patch and another square, in slots 0 to 3.
// The first three are selected and the last is not, so it shows what happens to polygons outside
// the selection.
class VertexPick : public MapTest {
protected:
    void SetUp() override
    {
        // The base creates the map, so it must run before the group is filled.
        MapTest::SetUp();
        EdPoly csg = Square(5, 0);
        csg.flags |= PF_CSG;
        // Square(0, 0) runs (0,1) (1,1) (1,0) (0,0).
        Fill(*map, 0, {Square(0, 0), csg, BumpPatch(10, 0), Square(20, 0)});
        for (int32_t i = 0; i < 3; ++i)
            map->selection.Add(EdPolyRef{0, i});
    }
    const EdPoly& At(int32_t i) { return map->groups[0]->polys[i]; }
};

TEST_F(VertexPick, TheRayHitsWithinItsRadiusAndParameterRange)
{
    struct Case {
        const char* name;
        int32_t mode;
        Geom::Ray3 ray;
        float tmax;
        float radius;
        std::vector<int32_t> selected;         // of the first square
    };
    // The range includes its end: the vertex at 10 is hit with tmax 10 but not with 9.99. The
    // radius does not: 0.25 away with radius 0.25 misses, and both numbers are exact as floats. In
    // edge mode a hit selects the edge's first vertex, so the closing edge from (0,0) to (0,1)
    // gives 3.
    const Case cases[] = {
        {"on the vertex", 1, RayDownAt(1, 0), 100, 0.1f, {2}},
        {"at the end of the range", 1, RayDownAt(1, 0), 10, 0.1f, {2}},
        {"short of the range", 1, RayDownAt(1, 0), 9.99f, 0.1f, {}},
        {"inside the radius", 1, RayDownAt(1.05f, 0), 100, 0.1f, {2}},
        {"at the radius", 1, RayDownAt(1.25f, 0), 100, 0.25f, {}},
        {"edge mode: the midpoint of edge 0", 2, RayDownAt(0.5f, 1), 100, 0.1f, {0}},
        {"edge mode: the closing edge's midpoint", 2, RayDownAt(0, 0.5f), 100, 0.1f, {3}},
        {"edge mode: a vertex is no midpoint", 2, RayDownAt(1, 0), 100, 0.1f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map->editState.mode = c.mode;
        // With add and toggle both false a pick replaces the earlier one, and a miss clears it, so
        // the cases can share one map.
        map->PickVertices(c.ray, 0, c.tmax, c.radius, false, false);
        EXPECT_EQ(SelectedVertexIndices(At(0)), c.selected);
    }
}

TEST_F(VertexPick, CsgPolygonsAreNotPickedButCountForHitsVertex)
{
    map->PickVertices(RayDownAt(5, 0), 0, 100, 0.1f, false, false);
    EXPECT_TRUE(SelectedVertexIndices(At(1)).empty());
    // The last argument decides what counts: false asks for selected vertices only, true accepts
    // unselected ones too.
    EXPECT_FALSE(map->HitsVertex(RayDownAt(5, 0), 0, 100, 0.1f, false));
    EXPECT_TRUE(map->HitsVertex(RayDownAt(5, 0), 0, 100, 0.1f, true));
    // The flag is set by hand because picking does not select vertices of CSG polygons.
    map->groups[0]->polys[1].verts[3].flags |= EV_SELECTED;
    EXPECT_TRUE(map->HitsVertex(RayDownAt(5, 0), 0, 100, 0.1f, false));
    // Unselected polygons are out of reach of both.
    EXPECT_FALSE(map->HitsVertex(RayDownAt(20, 0), 0, 100, 0.1f, true));
    map->PickVertices(RayDownAt(20, 0), 0, 100, 0.1f, false, false);
    EXPECT_TRUE(SelectedVertexIndices(At(3)).empty());
}

TEST_F(VertexPick, AddKeepsAndToggleFlips)
{
    // The point (0,0) is vertex 3 and (1,1) is vertex 1. Adding gives {1, 3}, toggling 3 leaves
    // {1}, and the plain pick at (1,0) replaces that with {2}.
    map->PickVertices(RayDownAt(0, 0), 0, 100, 0.1f, false, false);
    map->PickVertices(RayDownAt(1, 1), 0, 100, 0.1f, true, false);
    EXPECT_EQ(SelectedVertexIndices(At(0)), (std::vector<int32_t>{1, 3}));
    map->PickVertices(RayDownAt(0, 0), 0, 100, 0.1f, false, true);
    EXPECT_EQ(SelectedVertexIndices(At(0)), (std::vector<int32_t>{1}));
    map->PickVertices(RayDownAt(1, 0), 0, 100, 0.1f, false, false);
    EXPECT_EQ(SelectedVertexIndices(At(0)), (std::vector<int32_t>{2}));
}

// The patch's control point (row r, column c) is vertex 3r + c at (10 + c, r).
TEST_F(VertexPick, RepickingAPatchVertexWalksBetweenItsColumnAndRow)
{
    const Geom::Ray3 atRow0Column1 = RayDownAt(11, 0);
    struct Step {
        bool add;
        bool toggle;
        std::vector<int32_t> selected;
    };
    // The steps run on one map, each starting from the selection the last one left. Vertex 1 lies
    // in row 0 and column 1, so its column is 1, 4, 7 and its row 0, 1, 2.
    const Step steps[] = {
        {false, false, {1}},
        {true, false, {1, 4, 7}},                  // its column
        {true, false, {0, 1, 2}},                  // its row
        {true, false, {1, 4, 7}},                  // the column again
        {false, true, {4, 7}},                     // toggle: only the vertex leaves
        {true, false, {1, 4, 7}},                  // not selected before: just added
    };
    int32_t number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(number++);
        map->PickVertices(atRow0Column1, 0, 100, 0.1f, step.add, step.toggle);
        EXPECT_EQ(SelectedVertexIndices(At(2)), step.selected);
    }
}

TEST_F(VertexPick, RepickingWithSeveralFullRowsChangesNothingMore)
{
    EdPoly& patch = map->groups[0]->polys[2];
    // Rows 0 and 1 are both full. Picking vertex 1 again would otherwise walk to its column or
    // row, but with two full rows the selection must stay as it is.
    for (int32_t i : {0, 1, 2, 3, 4, 5})
        patch.verts[i].flags |= EV_SELECTED;
    map->PickVertices(RayDownAt(11, 0), 0, 100, 0.1f, true, false);
    EXPECT_EQ(SelectedVertexIndices(At(2)), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
}
