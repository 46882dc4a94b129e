// Extrude and revolve: side polygons along the selection's open edges, caps,
// and the material object form of "Apply material".
#include <cmath>
#include <vector>

#include "engine/editor/tests/EdMapOperationsSupport.h"
#include "engine/resources/Material.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

}  // namespace

// Adds two helpers to the map fixture: one selects the whole of group 0 before an operation, the
// other counts the resulting polygons by the way they face.
class ExtrudeRevolve : public MapTest {
protected:
    void SelectAllOfGroup0()
    {
        // References go in by polygon index, so the selection starts in source order; the bounds
        // are refreshed once after the loop.
        for (int32_t i = 0; i < map->groups[0]->polys.count; ++i)
            map->selection.Add(EdPolyRef{0, i});
        map->UpdateSelectionBounds();
    }
    int32_t CountFacing(const Vec3& normal) const
    {
        int32_t count = 0;
        // A dot product above 0.999 accepts normals within about 2.6 degrees. Opposite facings are
        // counted apart, so a caller that doesn't care about the side adds two calls.
        for (const EdPoly& poly : map->groups[0]->polys)
            if (Geom::Dot(poly.plane.n, normal) > 0.999f)
                ++count;
        return count;
    }
};

TEST_F(ExtrudeRevolve, ExtrudingAQuadMakesFourSidesAndACapTwoAbove)
{
    Fill(*map, 0, {BuiltSquare(0, 0)});
    SelectAllOfGroup0();
    map->Extrude(true);

    EXPECT_EQ(LastStepName(), "Extrude");
    const Array<EdPoly>& polys = map->groups[0]->polys;
    // One source, four sides and the cap; new polygons go behind the source, with the cap last at
    // index 5.
    ASSERT_EQ(polys.count, 6);
    const EdPoly& cap = polys[5];
    for (const EdVertex& v : cap.verts)
        EXPECT_EQ(v.pos.z, 2.0f);
    EXPECT_NEAR(cap.plane.n.z, -1.0f, 1e-6f);
    for (int32_t k = 1; k <= 4; ++k) {
        EXPECT_NEAR(polys[k].plane.n.z, 0.0f, 1e-6f);
        // A unit edge swept by 2 gives an area of 2.
        EXPECT_NEAR(polys[k].Area(), 2.0f, 1e-5f);
    }
    // Sides and cap join the source polygon in the selection.
    EXPECT_EQ(SelectionOf(*map), (std::vector<EdPolyRef>{{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 0}}));
    // One undo takes back the sides and the cap together, so the operation is a single step.
    ASSERT_TRUE(Stack().Undo());
    EXPECT_EQ(map->groups[0]->polys.count, 1);
}

TEST_F(ExtrudeRevolve, ExtrudeSkipsSharedEdgesAndFollowsTheDominantAxis)
{
    // In both rows the offset between near and far corners is four times the depth: 0.5 gives 2
    // and 0.25 gives 1.
    struct Case {
        std::vector<EdPoly> polys;
        float depth;
        int32_t newPolys;
        Vec3 firstSideOffset;
    };
    const EdPoly facingMinusX = Built({{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}});
    ASSERT_LT(facingMinusX.plane.n.x, -0.99f);
    // Two adjoining squares have 8 edges, 2 of them the shared one, which leaves 6 sides.
    // Extrude(false) adds no cap, so the single square yields just 4.
    const Case cases[] = {
        {{BuiltSquare(0, 0), BuiltSquare(1, 0)}, 0.5f, 6, Vec3(0, 0, 2)},
        {{facingMinusX}, 0.25f, 4, Vec3(-1, 0, 0)},
    };
    for (const Case& c : cases) {
        // The fixture is rebuilt for each row, so that polygons and selection of the row before
        // don't enter the counts.
        TearDown();
        SetUp();
        for (const EdPoly& poly : c.polys)
            Fill(*map, 0, {poly});
        map->extrudeDepth = c.depth;
        SelectAllOfGroup0();
        map->Extrude(false);
        const Array<EdPoly>& polys = map->groups[0]->polys;
        const int32_t sources = int32_t(c.polys.size());
        ASSERT_EQ(polys.count, sources + c.newPolys);
        // Sides are appended after the sources, so the first side sits at the index equal to the
        // source count.
        const EdPoly& side = polys[sources];
        // Corners (k + offset, k + 1 + offset, k + 1, k).
        EXPECT_EQ(side.verts[0].pos, side.verts[3].pos + c.firstSideOffset);
        EXPECT_EQ(side.verts[1].pos, side.verts[2].pos + c.firstSideOffset);
    }
}

TEST_F(ExtrudeRevolve, RevolvingASquareSweepsEachEdgeAndCapsTheEnd)
{
    struct Case {
        float pitch;
        uint8_t stepped;
        int32_t newPolys;
    };
    // Four open edges of 8 sides each and a cap; stepped, a riser after
    // every tread but the last.
    for (const Case& c : {Case{0.0f, 0, 33}, Case{0.5f, 1, 33 + 4 * 7}}) {
        SCOPED_TRACE(c.newPolys);
        TearDown();
        SetUp();
        Fill(*map, 0, {BuiltSquare(0, 0)});
        SelectAllOfGroup0();
        map->editState.revolveSteps = 8;
        map->editState.revolveAngle = 90;
        map->editState.revolvePitch = c.pitch;
        map->editState.revolveStepped = c.stepped;
        map->Revolve(Vec3(-5, -5, 0), Vec3(0, 0, 1));

        EXPECT_EQ(LastStepName(), "Revolve");
        const Array<EdPoly>& polys = map->groups[0]->polys;
        ASSERT_EQ(polys.count, 1 + c.newPolys);
        EXPECT_EQ(map->selection.Count(), 1 + c.newPolys);
        // The cap: the square turned by -90 degrees about (-5, -5), facing down.
        const EdPoly& cap = polys.Last();
        EXPECT_NEAR(cap.plane.n.z, -1.0f, 1e-5f);
        // A quarter turn about (-5, -5) either way puts it at (-10.5, 0.5) or (0.5, -10.5).
        const Vec3 centre = cap.Centroid();
        const bool turned = (std::fabs(centre.x + 10.5f) < 1e-4f && std::fabs(centre.y - 0.5f) < 1e-4f) ||
                            (std::fabs(centre.x - 0.5f) < 1e-4f && std::fabs(centre.y + 10.5f) < 1e-4f);
        EXPECT_TRUE(turned) << centre.x << ", " << centre.y;
        // Each of the seven risers drops by the pitch, so with 0.5 the cap ends at -3.5; without
        // steps it stays at 0.
        EXPECT_NEAR(centre.z, c.stepped ? -c.pitch * 7 : 0.0f, 1e-4f);
        if (c.stepped) {
            // Source, cap and 32 treads are level; the 28 risers stand upright and aren't counted.
            // Both directions are summed, as the test doesn't fix which way a tread faces.
            EXPECT_EQ(CountFacing(Vec3(0, 0, 1)) + CountFacing(Vec3(0, 0, -1)), 1 + 1 + 4 * 8);
        }
    }
}

TEST_F(ExtrudeRevolve, ApplyMaterialTakesAMaterialObjectsName)
{
    Fill(*map, 0, {BuiltSquare(0, 0)});
    SelectAllOfGroup0();
    Material stone;
    stone.name = String("walls/stone");
    // The polygon keeps an index, so the name is looked up through the map again to compare it.
    map->ApplyMaterial(stone);
    EXPECT_EQ(LastStepName(), "Apply material");
    EXPECT_EQ(map->MaterialName(map->groups[0]->polys[0].material), String("walls/stone"));
}
