// Triangulation of the selection and the coplanar merge, with the orders
// that fix the output pinned: triangles at the group's end in ear-clipping
// order, merges keeping the first polygon's vertex order.
#include "engine/editor/tests/EdMapOperationsSupport.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

// Checks how triangulation and the coplanar merge rewrite a group's polygon list, its selection
// and the log. The tests fill groups directly, select polygons, run the operation and compare
// tags, positions and references, since both operations move polygons to other slots. A merge
// empties the absorbed polygon at once, but the slot goes only when the undo step ends, so the
// indices seen inside a step differ from those after it.
struct SquareCase {
    const char* name;
    Vec3 corners[4];
    int32_t triangles[2][3];                     // corner indices, in the order appended
    int32_t merged[4];                           // corner indices of the merged quadrilateral
};

// In the second case the triangles 2 3 0 and 1 2 0 share the edge 0-2. The merge keeps 2 3 0 and
// puts corner 1 in the gap between 0 and 2, giving 2 3 0 1.
constexpr SquareCase kSquareCases[] = {
    {"facing -z", {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}}, {{3, 0, 1}, {3, 1, 2}}, {3, 0, 1, 2}},
    {"facing +z", {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}}, {{2, 3, 0}, {1, 2, 0}}, {2, 3, 0, 1}},
};

std::vector<Vec3> CornersAt(const SquareCase& c, std::initializer_list<int32_t> indices)
{
    std::vector<Vec3> out;
    for (int32_t i : indices)
        out.push_back(c.corners[i]);
    return out;
}

TEST_F(MapTest, TriangulateAppendsTrianglesInEarOrderAndMergeRestoresTheSquare)
{
    for (const SquareCase& c : kSquareCases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp, so the fixture is taken down first; its own final
        // TearDown then matches the last SetUp here. The recorded lines belong to the fixture
        // object and outlive the restart, hence the clear.
        TearDown();
        lines.clear();
        SetUp();
        EdPoly before = BuiltSquare(5, 5);       // another polygon stays in front
        before.tag = 1;
        EdPoly square = Built({c.corners[0], c.corners[1], c.corners[2], c.corners[3]}, 3);
        square.tag = 2;
        Fill(*map, 0, {square, before});
        map->selection.Add(EdPolyRef{0, 0});

        map->Triangulate();
        EXPECT_EQ(LastStepName(), "Triangulate");
        const EdBrush& group = *map->groups[0];
        ASSERT_EQ(group.polys.count, 3);
        EXPECT_EQ(group.polys[0].tag, 1);        // the square's slot is gone
        for (int32_t t = 0; t < 2; ++t) {
            const EdPoly& triangle = group.polys[1 + t];
            const int32_t* k = c.triangles[t];
            EXPECT_EQ(PositionsOf(triangle), CornersAt(c, {k[0], k[1], k[2]})) << "triangle " << t;
            EXPECT_EQ(triangle.tag, 2);
            EXPECT_EQ(triangle.material, 3);
            EXPECT_EQ(triangle.bounds, square.bounds);  // the source's bounds stand
            EXPECT_EQ(triangle.plane.n, square.plane.n);
            for (int32_t v = 0; v < 3; ++v)
                EXPECT_EQ(triangle.verts[v].uv, square.verts[k[v]].uv);
        }
        EXPECT_TRUE(map->selection.IsEmpty());
        EXPECT_TRUE(map->selectionBounds.IsEmpty());

        // Triangulation left nothing selected, so the triangles must be selected again before they
        // can merge.
        map->SelectAll();
        lines.clear();
        map->MergeSelection();
        EXPECT_EQ(lines, std::vector<std::string>{"1 polys merged"});
        ASSERT_EQ(group.polys.count, 2);
        EXPECT_EQ(PositionsOf(group.polys[1]), CornersAt(c, {c.merged[0], c.merged[1], c.merged[2], c.merged[3]}));
        EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 0}, {0, 1}}));

        // The first undo takes back the merge, the second the triangulation. A count of 2 also
        // fits the merged state, so the check that slot 0 holds the square again is what tells
        // them apart.
        Stack().Undo();
        Stack().Undo();
        ASSERT_EQ(group.polys.count, 2);
        EXPECT_EQ(PositionsOf(group.polys[0]), PositionsOf(square));
    }
}

TEST_F(MapTest, TriangulateSkipsPatchesAndDropsPolygonsWithoutTriangles)
{
    EdPoly quad = BuiltSquare(0, 0);
    quad.tag = 1;
    EdPoly patch = BumpPatch(4, 0);
    patch.tag = 2;
    EdPoly later = BuiltSquare(8, 0);
    later.tag = 3;
    // No plane is fitted, as three points on a line define none; this polygon can yield no
    // triangle.
    EdPoly line;                                 // three collinear points
    line.tag = 4;
    for (float x : {0.0f, 1.0f, 2.0f})
        line.verts.Add(Vertex(Vec3(x, 5, 0)));
    line.UpdateBounds();
    Fill(*map, 0, {quad, patch, later, line});
    map->SelectPolygon(0, 0, false);
    map->SelectPolygon(0, 1, false);
    map->SelectPolygon(0, 3, false);
    const int32_t patchVertices = patch.patchVerts.count;

    map->Triangulate();
    const EdBrush& group = *map->groups[0];
    // The patch (2) and the unselected square (3) close up to the front, the quad's two triangles
    // (1, 1) follow, and the line (4) is gone although nothing replaced it.
    EXPECT_EQ(TagsOf(group), (std::vector<int32_t>{2, 3, 1, 1}));
    EXPECT_EQ(group.polys[0].patchWidth, 3);
    EXPECT_EQ(PositionsOf(group.polys[0]), PositionsOf(patch));
    EXPECT_EQ(group.polys[0].patchVerts.count, patchVertices);
    EXPECT_EQ(group.polys[2].verts.count, 3);
    EXPECT_EQ(group.polys[3].verts.count, 3);
    // The patch was skipped but still leaves the selection, and the set must give up its buckets
    // as well as its entries.
    EXPECT_TRUE(map->selection.IsEmpty());
    EXPECT_EQ(map->selection.BucketCount(), 0);
}

TEST_F(MapTest, TriangulateReplacesTrianglesToo)
{
    EdPoly triangle = Built({{0, 1, 0}, {1, 0, 0}, {0, 0, 0}});
    triangle.tag = 1;
    EdPoly other = BuiltSquare(3, 3);
    other.tag = 2;
    Fill(*map, 0, {triangle, other});
    map->selection.Add(EdPolyRef{0, 0});
    map->Triangulate();
    // One triangle gives one triangle, yet it is still removed and appended again, so it ends up
    // behind the other polygon.
    EXPECT_EQ(TagsOf(*map->groups[0]), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(PositionsOf(map->groups[0]->polys[1]).size(), 3u);
}

TEST_F(MapTest, MergeSelectionWithNothingMergeableLogsNothing)
{
    EdPoly apart = BuiltSquare(3, 0);
    // This square shares the edge x = 1 with the first one, so only its material prevents a merge;
    // the one at x = 3 touches neither.
    EdPoly otherMaterial = BuiltSquare(1, 0);
    otherMaterial.material = 2;
    Fill(*map, 0, {BuiltSquare(0, 0), apart, otherMaterial});
    map->SelectAll();
    map->MergeSelection();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(map->groups[0]->polys.count, 3);
    // The step's end re-adds the group's entries in their entry order.
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 0}, {0, 1}, {0, 2}}));
}

TEST_F(MapTest, MergePassesRepeatUntilNothingMerges)
{
    // An empty polygon first, so that the survivor is renumbered at the step's end.
    EdPoly hole;
    Fill(*map, 0, {hole, BuiltSquare(0, 0), BuiltSquare(1, 0), BuiltSquare(2, 0)});
    map->SelectAll();
    map->MergeSelection();
    // Three squares become one through two merges, and a single line reports the total. Each merge
    // counts the two shared corners once: 4 + 4 - 2 = 6, then 6 + 4 - 2 = 8 vertices.
    EXPECT_EQ(lines, std::vector<std::string>{"2 polys merged"});
    const EdBrush& group = *map->groups[0];
    ASSERT_EQ(group.polys.count, 1);
    EXPECT_EQ(group.polys[0].bounds, Geom::Box3(Vec3(0, 0, 0), Vec3(3, 1, 0)));
    EXPECT_EQ(group.polys[0].verts.count, 8);     // the shared corners stay as collinear vertices
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 0}}));
    EXPECT_EQ(map->selectionBounds, group.polys[0].bounds);
}

TEST_F(MapTest, MergeNeverJoinsPolygonsOfDifferentGroups)
{
    const int32_t brush = map->AddGroup();
    // The two squares would share an edge if they were in one group, so the group is what keeps
    // them apart.
    Fill(*map, 0, {BuiltSquare(0, 0)});
    Fill(*map, brush, {BuiltSquare(1, 0)});
    map->SelectAll();
    map->MergeSelection();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(map->groups[0]->polys[0].verts.count, 4);
    EXPECT_EQ(map->groups[brush]->polys[0].verts.count, 4);
}

TEST_F(MapTest, MergeOverAGivenSetLeavesTheSelectionAlone)
{
    Fill(*map, 0, {BuiltSquare(0, 0), BuiltSquare(1, 0), BuiltSquare(5, 0)});
    map->selection.Add(EdPolyRef{0, 2});
    EdPolySet set;
    // Polygon 1 is added before polygon 0, yet 0 is the one that survives: the result does not
    // follow the order of adding.
    set.Add(EdPolyRef{0, 1});
    set.Add(EdPolyRef{0, 0});
    set.Add(EdPolyRef{0, 9});                    // no such polygon: it leaves the set
    map->history.BeginStep(String("Merge"));
    EXPECT_EQ(map->MergeCoplanarPolygons(&set), 1);
    std::vector<EdPolyRef> kept;
    for (const auto& entry : set)
        kept.push_back(entry.key);
    EXPECT_EQ(kept, (std::vector<EdPolyRef>{{0, 0}}));
    // Checked while the step is still open, because dropping the emptied polygon 1 at its end
    // changes the slot of polygon 2.
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 2}}));
    EXPECT_EQ(map->groups[0]->polys[1].verts.count, 0);  // emptied until the step ends
    map->history.EndStep();
    EXPECT_EQ(map->groups[0]->polys.count, 2);
}

}  // namespace
