// Clip manifold: brushes cut by a plane and closed by caps in it.
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "engine/editor/tests/EdMapOperationsSupport.h"

namespace {

using namespace EdMapTest;
using Geom::Vec3;

using DirectedEdge = std::pair<std::vector<float>, std::vector<float>>;

// Gives a position an ordering that std::map can use. The floats are compared exactly, so two
// vertices a hair apart count as different points and leave an edge unmatched.
std::vector<float> Key(const Vec3& p)
{
    return {p.x, p.y, p.z};
}

// Every directed edge of the group's polygons is met once by its reverse.
bool IsWatertight(const EdBrush& group)
{
    // Counts each edge in its winding direction. Two neighbours with consistent facing run along
    // their shared edge in opposite directions, so a->b from one needs exactly one b->a from the
    // other. A hole leaves an edge without a reverse, and a doubled or flipped face gives a count
    // of 2.
    std::map<DirectedEdge, int32_t> edges;
    for (const EdPoly& poly : group.polys)
        for (int32_t k = 0; k < poly.verts.count; ++k)
            ++edges[{Key(poly.verts[k].pos), Key(poly.verts[(k + 1) % poly.verts.count].pos)}];
    for (const auto& [edge, count] : edges) {
        auto reverse = edges.find({edge.second, edge.first});
        if (count != 1 || reverse == edges.end() || reverse->second != 1)
            return false;
    }
    // A group without edges would pass the loop untested, so it is reported as not closed.
    return !edges.empty();
}

}  // namespace

class MapClipManifold : public MapTest {
protected:
    // A cube brush (outward faces) of side 2 at min corner, its six faces selected.
    int32_t SelectedCube(const Vec3& minCorner, bool insideOut = false)
    {
        const int32_t g = map->AddGroup();
        EdBrush& group = *map->groups[g];
        // Half-size 1 around minCorner + 1, so a cube at the origin spans 0 to 2 on each axis.
        map->AddBoxFaces(group, Vec3(1, 1, 1), minCorner + Vec3(1, 1, 1), String(), 0);
        if (insideOut)
            for (EdPoly& face : group.polys)
                face.Flip();
        group.ComputeBounds();
        group.TouchPolys();
        for (int32_t i = 0; i < group.polys.count; ++i)
            map->selection.Add(EdPolyRef{g, i});
        // Runs after the last face is selected, so that with several cubes the bounds cover them
        // all.
        map->UpdateSelectionBounds();
        return g;
    }

    // The polygons of the group lying in z = height.
    std::vector<const EdPoly*> PolygonsAtHeight(int32_t g, float height) const
    {
        // The pointers lead into the group's own array, so use them before an edit or undo changes
        // it.
        std::vector<const EdPoly*> out;
        for (const EdPoly& poly : map->groups[g]->polys) {
            // Starts false for a polygon without vertices, which would otherwise count as lying at
            // every height.
            bool all = poly.verts.count > 0;
            for (const EdVertex& v : poly.verts)
                all = all && std::fabs(v.pos.z - height) <= PLANE_EPSILON;
            if (all)
                out.push_back(&poly);
        }
        return out;
    }
};

TEST_F(MapClipManifold, APlaneMissingTheSelectionBoxChangesNothing)
{
    // With d = -1 meaning z = 1 in the tests below, these planes are z = 5 and z = -5: the cube is
    // once wholly behind and once wholly in front, and stays whole both times.
    for (float d : {-5.0f, 5.0f}) {
        SCOPED_TRACE(d);
        TearDown();
        SetUp();
        const int32_t g = SelectedCube(Vec3(0, 0, 0));
        const int32_t steps = StepCount();
        EXPECT_FALSE(map->ClipManifold(Geom::Plane3(Vec3(0, 0, 1), d)));
        EXPECT_EQ(StepCount(), steps);
        EXPECT_EQ(map->groups[g]->polys.count, 6);
    }
}

TEST_F(MapClipManifold, ACutCubeKeepsItsBackHalfClosedByOneCap)
{
    struct Case {
        bool insideOut;
        float capFacing;
    };
    // The cap has to face the way the removed top did: up for the outward cube, down for the
    // flipped one.
    for (const Case& c : {Case{false, 1.0f}, Case{true, -1.0f}}) {
        SCOPED_TRACE(c.insideOut);
        TearDown();
        SetUp();
        const int32_t g = SelectedCube(Vec3(0, 0, 0), c.insideOut);
        ASSERT_TRUE(map->ClipManifold(Geom::Plane3(Vec3(0, 0, 1), -1.0f)));
        EXPECT_EQ(LastStepName(), "Clip manifold");

        const EdBrush& group = *map->groups[g];
        for (const EdPoly& poly : group.polys)
            for (const EdVertex& v : poly.verts)
                EXPECT_LE(v.pos.z, 1.0f + PLANE_EPSILON);
        std::vector<const EdPoly*> caps = PolygonsAtHeight(g, 1.0f);
        ASSERT_EQ(caps.size(), 1u);
        EXPECT_EQ(caps[0]->verts.count, 4);
        EXPECT_NEAR(caps[0]->plane.n.z, c.capFacing, 1e-6f);
        EXPECT_NEAR(caps[0]->Area(), 4.0f, 1e-4f);
        // Bottom, four shortened sides and the cap. The uncut cube has six too, so the count alone
        // proves no cut; the height checks do.
        EXPECT_EQ(group.polys.count, 6);
        EXPECT_TRUE(IsWatertight(group));
        // The cap joined the selection.
        bool capSelected = false;
        // Compares addresses, so the selected reference must resolve to the cap itself and not to
        // an equal polygon.
        for (const EdPolyRef& ref : SelectionOf(*map))
            capSelected = capSelected || (ref.group == g && &map->Poly(ref) == caps[0]);
        EXPECT_TRUE(capSelected);

        ASSERT_TRUE(Stack().Undo());
        EXPECT_EQ(map->groups[g]->polys.count, 6);
        EXPECT_TRUE(PolygonsAtHeight(g, 1.0f).empty());
        EXPECT_EQ(PolygonsAtHeight(g, 2.0f).size(), 1u);
    }
}

TEST_F(MapClipManifold, ABrushWhollyBehindThePlaneGetsNoCaps)
{
    // Spans z = -10 to -8, below the cut at z = 1, while the second cube spans 0 to 2 and makes
    // the clip succeed.
    const int32_t behind = SelectedCube(Vec3(0, 0, -10));
    const int32_t crossed = SelectedCube(Vec3(5, 0, 0));
    const Array<EdPoly> before = map->groups[behind]->polys;

    ASSERT_TRUE(map->ClipManifold(Geom::Plane3(Vec3(0, 0, 1), -1.0f)));

    const EdBrush& group = *map->groups[behind];
    ASSERT_EQ(group.polys.count, before.count);
    for (int32_t i = 0; i < before.count; ++i)
        EXPECT_EQ(PositionsOf(group.polys[i]), PositionsOf(before[i]));
    ASSERT_EQ(PolygonsAtHeight(crossed, 1.0f).size(), 1u);
    EXPECT_TRUE(IsWatertight(*map->groups[crossed]));
}

TEST_F(MapClipManifold, SelectedWorldPolygonsAreNeverCut)
{
    SelectedCube(Vec3(0, 0, 0));
    Fill(*map, 1, {Polygon({{0, 0, 0}, {0, 0, 2}, {2, 0, 2}, {2, 0, 0}})});
    // Fill appends, so the new polygon is the last one. It spans z = 0 to 2 and would be split at
    // z = 1 if it were treated like the cube's faces.
    const int32_t world = map->groups[1]->polys.count - 1;
    map->selection.Add(EdPolyRef{1, world});
    const std::vector<Vec3> before = PositionsOf(map->groups[1]->polys[world]);

    ASSERT_TRUE(map->ClipManifold(Geom::Plane3(Vec3(0, 0, 1), -1.0f)));

    ASSERT_EQ(map->groups[1]->polys.count, world + 1);
    EXPECT_EQ(PositionsOf(map->groups[1]->polys[world]), before);
}
