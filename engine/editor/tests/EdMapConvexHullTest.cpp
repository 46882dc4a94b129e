// "Convex hull" of the editor map: a cube's faces give six merged squares.
#include <string>

#include "engine/editor/PolyFlags.h"
#include "engine/editor/tests/EdMapOperationsSupport.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

}  // namespace

// Runs the convex hull on the editor map over two inputs: the six faces of a box, and two
// triangles with too few distinct corners. A hull that succeeds appends its polygons behind the
// sources and moves the selection to them. One that fails must leave the polygons, the selection
// and the step count as they were. The fixture adds a search by prefix over the captured log
// lines, because the success message goes on after the part the test knows.
class ConvexHullOp : public MapTest {
protected:
    bool LoggedStart(const std::string& prefix) const
    {
        for (const std::string& l : lines)
            if (l.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
};

TEST_F(ConvexHullOp, ACubesFacesGiveSixSquaresAndStay)
{
    // Half extents of 1 around (5, 0, 0): the box runs from (4, -1, -1) to (6, 1, 1), the bounds
    // expected at the end.
    map->AddBoxFaces(*map->groups[0], Vec3(1, 1, 1), Vec3(5, 0, 0), String(""), 0);
    map->groups[0]->ComputeBounds();
    for (int32_t i = 0; i < 6; ++i)
        map->selection.Add(EdPolyRef{0, i});
    map->editState.options[EdMapEditState::kStructuralNewPolys] = 1;
    map->SetDefaultMaterial(String("hull"));
    // Held by value, because the hull appends to this same array.
    const Array<EdPoly> cube = map->groups[0]->polys;

    ASSERT_TRUE(map->ConvexHull());
    EXPECT_EQ(LastStepName(), "Convex hull");
    EXPECT_TRUE(LoggedStart("Convex hull computed in "));
    const Array<EdPoly>& polys = map->groups[0]->polys;
    ASSERT_EQ(polys.count, 12);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(PositionsOf(polys[i]), PositionsOf(cube[i]));
    ASSERT_EQ(map->selection.Count(), 6);
    Geom::Box3 bounds;
    for (const auto& entry : map->selection) {
        SCOPED_TRACE(entry.key.poly);
        ASSERT_EQ(entry.key.group, 0);
        // Indices 0 to 5 are the source faces, so a new square starts at 6.
        ASSERT_GE(entry.key.poly, 6);
        const EdPoly& square = polys[entry.key.poly];
        EXPECT_EQ(square.verts.count, 4);
        EXPECT_TRUE(square.flags & PF_STRUCTURAL);
        EXPECT_EQ(map->MaterialName(square.material), String("hull"));
        // Outward: the centre lies behind every face.
        EXPECT_LT(Geom::Dot(square.plane.n, Vec3(5, 0, 0)) + square.plane.d, 0.0f);
        bounds.AddBox(square.bounds);
    }
    EXPECT_EQ(bounds, Geom::Box3(Vec3(4, -1, -1), Vec3(6, 1, 1)));
    EXPECT_EQ(map->selectionBounds, bounds);
}

TEST_F(ConvexHullOp, NothingSelectedOrTooFewCornersFails)
{
    // Three distinct corners: the second triangle repeats two of the first's.
    Fill(*map, 0, {Built({{0, 1, 0}, {1, 0, 0}, {0, 0, 0}}), Built({{0, 1, 0}, {1, 0, 0}, {0, 0, 0.0001f}})});
    const int32_t steps = StepCount();
    EXPECT_FALSE(map->ConvexHull());
    EXPECT_EQ(StepCount(), steps);
    // The corners (0, 0, 0) and (0, 0, 0.0001) have to count as one here; as separate points they
    // would span a thin tetrahedron.
    map->selection.Add(EdPolyRef{0, 0});
    map->selection.Add(EdPolyRef{0, 1});
    EXPECT_FALSE(map->ConvexHull());
    EXPECT_TRUE(LoggedStart("failed to compute convex hull"));
    EXPECT_EQ(StepCount(), steps);                 // the empty step is dropped
    EXPECT_EQ(map->groups[0]->polys.count, 2);
    EXPECT_EQ(map->selection.Count(), 2);
}
