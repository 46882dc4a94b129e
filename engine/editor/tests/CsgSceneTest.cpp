// Scenes built in code and run through the CSG build: what each kind of
// brush leaves in the world, measured by the visible faces' area and the
// carved volume, and the edge cases of brush application.
#include "engine/editor/tests/CsgTestSupport.h"

namespace {

using namespace EdMapTest;
using namespace CsgTest;
using Engine::Brush;

// One box brush of a scene, spanning two opposite corners. Its place in the list matters: the same
// subtraction cuts a non-solid brush listed before it and leaves one listed after it whole.
struct SceneBrush {
    int32_t csgType;
    Vec3 minv;
    Vec3 maxv;
};

struct SceneCase {
    const char* name;
    std::vector<SceneBrush> brushes;
    double area;                                 // of the visible world faces
    // A negative value means the volume is not compared, as in the two cases that mix a non-solid
    // brush with a second subtraction.
    double carved;                               // volume of the carved space
    int32_t measuredBrush;                       // -1, or the list index whose fragments are measured apart
    // Read only when measuredBrush is not -1.
    double measuredArea;
};

// Expected areas are worked out by hand. Two 4-unit rooms sharing a wall: 2 * 96 less the 16 that
// each loses there gives 160. A 2-unit cube on a floor hides 4 and adds five faces of 4. The
// non-solid box 2..6 cut at x = 4 keeps one end of 16 and four sides of 2 * 4, so 48, with no face
// closing the cut. Two semi-solid cubes overlapping in a 2-unit corner each lose three faces of 4:
// 192 - 24 = 168, filling 64 + 64 - 8 = 120.
const SceneCase kSceneCases[] = {
    {"a solid cube alone adds nothing", {{Brush::CSG_ADD, {0, 0, 0}, {4, 4, 4}}}, 0.0, 0.0, -1, 0.0},
    {"a subtractive cube carves a room", {{Brush::CSG_SUBTRACT, {0, 0, 0}, {4, 4, 4}}}, 96.0, 64.0, -1, 0.0},
    {"two rooms sharing a wall join",
     {{Brush::CSG_SUBTRACT, {0, 0, 0}, {4, 4, 4}}, {Brush::CSG_SUBTRACT, {4, 0, 0}, {8, 4, 4}}},
     160.0, 128.0, -1, 0.0},
    {"a solid cube on a carved floor",
     {{Brush::CSG_SUBTRACT, {0, 0, 0}, {8, 8, 4}}, {Brush::CSG_ADD, {2, 2, 0}, {4, 4, 2}}},
     256.0 - 4.0 + 20.0, 256.0 - 8.0, -1, 0.0},
    {"a solid cube in mid-air",
     {{Brush::CSG_SUBTRACT, {0, 0, 0}, {8, 8, 8}}, {Brush::CSG_ADD, {2, 2, 2}, {4, 4, 4}}},
     384.0 + 24.0, 512.0 - 8.0, -1, 0.0},
    {"a non-solid brush in a room stays",
     {{Brush::CSG_SUBTRACT, {0, 0, 0}, {8, 8, 8}}, {Brush::CSG_ADD_NONSOLID, {2, 2, 2}, {4, 4, 4}}},
     384.0 + 24.0, 512.0 - 8.0, 1, 24.0},
    {"a non-solid brush in solid vanishes",
     {{Brush::CSG_SUBTRACT, {0, 0, 0}, {8, 8, 8}}, {Brush::CSG_ADD_NONSOLID, {20, 2, 2}, {22, 4, 4}}},
     384.0, 512.0, 1, 0.0},
    {"a subtraction after a non-solid brush cuts it",
     {{Brush::CSG_SUBTRACT, {0, 0, 0}, {8, 8, 8}},
      {Brush::CSG_ADD_NONSOLID, {2, 2, 2}, {6, 6, 6}},
      {Brush::CSG_SUBTRACT, {4, 1, 1}, {7, 7, 7}}},
     384.0 + 48.0, -1.0, 1, 48.0},
    {"a subtraction before a non-solid brush leaves it whole",
     {{Brush::CSG_SUBTRACT, {0, 0, 0}, {8, 8, 8}},
      {Brush::CSG_SUBTRACT, {4, 1, 1}, {7, 7, 7}},
      {Brush::CSG_ADD_NONSOLID, {2, 2, 2}, {6, 6, 6}}},
     384.0 + 96.0, -1.0, 2, 96.0},
    {"two non-solid brushes touching face to face keep both faces",
     {{Brush::CSG_SUBTRACT, {0, 0, 0}, {8, 8, 8}},
      {Brush::CSG_ADD_NONSOLID, {2, 2, 2}, {4, 4, 4}},
      {Brush::CSG_ADD_NONSOLID, {4, 2, 2}, {6, 4, 4}}},
     384.0 + 48.0, 512.0 - 16.0, 2, 24.0},
    {"two semi-solid brushes form their union",
     {{Brush::CSG_SUBTRACT, {0, 0, 0}, {10, 10, 10}},
      {Brush::CSG_ADD_SEMISOLID, {2, 2, 2}, {6, 6, 6}},
      {Brush::CSG_ADD_SEMISOLID, {4, 4, 4}, {8, 8, 8}}},
     600.0 + 168.0, 1000.0 - 120.0, -1, 0.0},
};

class CsgScene : public MapTest {
protected:
    // Adds every brush first and then runs a single build over them. The returned group indices
    // run parallel to the brush list, which is what lets measuredBrush pick its group.
    std::vector<int32_t> Build(const std::vector<SceneBrush>& brushes, bool insideOut = false)
    {
        std::vector<int32_t> made;
        for (const SceneBrush& b : brushes)
            made.push_back(AddCsgBox(*map, b.csgType, b.minv, b.maxv, insideOut));
        map->BuildCsgWorld();
        return made;
    }
};

TEST_F(CsgScene, SceneTable)
{
    for (const SceneCase& c : kSceneCases) {
        SCOPED_TRACE(c.name);
        // The fixture has already been set up once when the test body starts, so each case tears
        // down before it sets up again. Without this the brushes of earlier cases would stay in
        // the map and add to the areas. The final SetUp is paired with the fixture's own TearDown.
        TearDown();
        lines.clear();
        SetUp();
        const std::vector<int32_t> groups = Build(c.brushes);
        const WorldMeasure m = Measure(*map);
        EXPECT_NEAR(m.area, c.area, 1e-3);
        if (c.carved >= 0.0) {
            EXPECT_NEAR(m.carved, c.carved, 1e-3);
        }
        if (c.measuredBrush >= 0) {
            // Restricts the measure to fragments linked to one brush's group, so an error there
            // cannot be balanced by an opposite one in the room's walls.
            EXPECT_NEAR(Measure(*map, 1, 6, groups[size_t(c.measuredBrush)]).area, c.measuredArea, 1e-3);
        }
        // Every visible fragment is linked to a polygon of a brush group.
        for (int32_t i = 6; i < map->groups[1]->polys.count; ++i) {
            const EdPoly& p = map->groups[1]->polys[i];
            // Emptied fragments keep their slot in the list, so they have to be passed over here.
            if (p.verts.count == 0)
                continue;
            EXPECT_TRUE(p.flags & PF_CSG);
            EXPECT_EQ(p.brushGroup, -1);
            EXPECT_EQ(p.lightmapIndex, -1);
            // These must be ASSERTs: the link is used as an index just below, and a bad one would
            // read outside the arrays. Brush groups start at 3.
            ASSERT_GE(p.brushLinkGroup, 3);
            ASSERT_LT(p.brushLinkGroup, map->groups.count);
            ASSERT_LT(p.brushLinkPoly, map->groups[p.brushLinkGroup]->polys.count);
            const int32_t csgType = map->groups[p.brushLinkGroup]->CsgType();
            // Only fully solid and subtractive brushes give structural fragments; non-solid and
            // semi-solid ones must come out without the flag.
            const bool structural = csgType == Brush::CSG_ADD || csgType == Brush::CSG_SUBTRACT;
            EXPECT_EQ((p.flags & PF_STRUCTURAL) != 0, structural);
        }
    }
}

// A visible area of zero would also result if nothing had been copied. This checks that the
// fragments are there and have lost their vertices.
TEST_F(CsgScene, ASolidCubeAloneLeavesItsFacesEmpty)
{
    Build({{Brush::CSG_ADD, {0, 0, 0}, {4, 4, 4}}});
    const Array<EdPoly>& world = map->groups[1]->polys;
    // The six polygons that come before the fragments, plus at least one fragment for each face of
    // the cube.
    EXPECT_GE(world.count, 12);
    for (int32_t i = 6; i < world.count; ++i)
        EXPECT_EQ(world[i].verts.count, 0);
}

TEST_F(CsgScene, ASubtractiveCubeFacesIntoItsRoom)
{
    const std::vector<int32_t> groups = Build({{Brush::CSG_SUBTRACT, {0, 0, 0}, {4, 4, 4}}});
    const Array<EdPoly>& world = map->groups[1]->polys;
    int32_t visible = 0;
    for (int32_t i = 6; i < world.count; ++i) {
        if (world[i].verts.count == 0)
            continue;
        ++visible;
        // The room's centre lies in front of every face.
        EXPECT_GT(Geom::Dot(world[i].plane.n, Vec3(2, 2, 2)) + world[i].plane.d, 1.0f);
        EXPECT_EQ(world[i].brushLinkGroup, groups[0]);
    }
    // One uncut fragment per face; a needless split would raise the count while leaving the area
    // right.
    EXPECT_EQ(visible, 6);
}

TEST_F(CsgScene, TwoRoomsKeepNoWallBetweenThem)
{
    Build({{Brush::CSG_SUBTRACT, {0, 0, 0}, {4, 4, 4}}, {Brush::CSG_SUBTRACT, {4, 0, 0}, {8, 4, 4}}});
    for (int32_t i = 6; i < map->groups[1]->polys.count; ++i) {
        const EdPoly& p = map->groups[1]->polys[i];
        // The plane is n * p + d = 0, so this is x = 4, the wall both rooms touch. A face left
        // over from either room would lie on it.
        EXPECT_NE(p.ClassifyPlane(Geom::Plane3({1, 0, 0}, -4), 1e-3f), kPolySideOn);  // empty: kPolySideNone
    }
}

TEST_F(CsgScene, AnInsideOutBrushClipsLikeItsOutwardTwin)
{
    const std::vector<SceneBrush> brushes = {{Brush::CSG_SUBTRACT, {0, 0, 0}, {8, 8, 4}},
                                             {Brush::CSG_ADD, {2, 2, 0}, {4, 4, 2}}};
    Build(brushes);
    // Measured before TearDown, since the second build works on a fresh map.
    const WorldMeasure outward = Measure(*map);
    TearDown();
    SetUp();
    Build(brushes, true);
    const WorldMeasure inward = Measure(*map);
    EXPECT_NEAR(inward.area, outward.area, 1e-3);
    EXPECT_NEAR(inward.carved, outward.carved, 1e-3);
    // Equal counts show that the faces were cut into as many pieces, which equal areas alone would
    // not.
    EXPECT_EQ(inward.visible, outward.visible);
}

TEST_F(CsgScene, FragmentsAreNeverCopiedAgain)
{
    const int32_t g = AddCsgBox(*map, Brush::CSG_ADD, {0, 0, 0}, {4, 4, 4});
    EdPolySet set;
    for (int32_t i = 0; i < map->groups[g]->polys.count; ++i) {
        // Marks the brush's own polygons as if they were fragments already. ApplyBrushCsg must
        // then copy none of them, yet still report success.
        map->groups[g]->polys[i].flags |= PF_CSG;
        set.Add(EdPolyRef{g, i});
    }
    const int32_t before = map->groups[1]->polys.count;
    EXPECT_TRUE(map->ApplyBrushCsg(Brush::CSG_ADD, set, g, 1, false, false));
    EXPECT_EQ(map->groups[1]->polys.count, before);
    // An empty selection, by contrast, is refused.
    EXPECT_FALSE(map->CsgClipSelection(CsgClipMode::SolidAdd, EdPolySet(), 1));
}

TEST_F(CsgScene, ATargetWithoutStructuralPolygonsKeepsTheFragmentsAsCopied)
{
    // The brush 0..4 and the target's box -1..2 overlap, so any clipping between them would show
    // in the vertex counts.
    const int32_t g = AddCsgBox(*map, Brush::CSG_ADD, {0, 0, 0}, {4, 4, 4});
    const int32_t target = map->AddGroup();
    AddBox(*map, target, {-1, -1, -1}, {2, 2, 2});  // not structural
    EdPolySet set;
    for (int32_t i = 0; i < 6; ++i)
        set.Add(EdPolyRef{g, i});
    EXPECT_TRUE(map->ApplyBrushCsg(Brush::CSG_ADD, set, g, target, false, false));
    const Array<EdPoly>& polys = map->groups[target]->polys;
    // The box's own six faces come first and the copies follow in the set's order, hence the 6 + i
    // below.
    ASSERT_EQ(polys.count, 12);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(polys[6 + i].flags, map->groups[g]->polys[i].flags | PF_CSG);
        EXPECT_EQ(polys[6 + i].verts.count, 4);
        EXPECT_EQ(polys[i].verts.count, 4);      // the group's own faces are not cut
    }
}

TEST_F(CsgScene, ASubtractionInTheNonSolidGroupLeavesItsFragmentsEmpty)
{
    const int32_t g = AddCsgBox(*map, Brush::CSG_SUBTRACT, {0, 0, 0}, {4, 4, 4});
    const int32_t target = map->AddGroup();
    AddBox(*map, target, {-1, -1, -1}, {2, 2, 2});
    EdPolySet set;
    for (int32_t i = 0; i < 6; ++i)
        set.Add(EdPolyRef{g, i});
    EXPECT_TRUE(map->ApplyBrushCsg(Brush::CSG_SUBTRACT, set, g, target, true, false));
    const Array<EdPoly>& polys = map->groups[target]->polys;
    int32_t fragments = 0;
    // The box has six faces of 3 * 3, 54 in all. The brush covers a 2 * 2 corner on each of the
    // faces x = 2, y = 2 and z = 2, and 54 - 12 leaves 42.
    double keptArea = 0.0;
    for (const EdPoly& p : polys) {
        if (p.flags & PF_CSG) {
            ++fragments;
            EXPECT_EQ(p.verts.count, 0);
        } else {
            keptArea += p.Area();
        }
    }
    // Keeps the emptiness check in the loop from passing for lack of fragments. The bound is a
    // minimum because splitting can list more than one piece per face.
    EXPECT_GE(fragments, 6);
    // Of the box [-1, 2]^3 only what lies outside [0, 4]^3 stays.
    EXPECT_NEAR(keptArea, 54.0 - 3.0 * 4.0, 1e-3);
}

TEST_F(CsgScene, ADegenerateBrushPieceIsSkippedAndEmptied)
{
    const int32_t g = AddCsgBox(*map, Brush::CSG_SUBTRACT, {0, 0, 0}, {4, 4, 4});
    // Only the plane is spoiled and the vertices stay, so an empty result must come from the build
    // and not from the input. This has to happen before BuildCsgWorld, which reads the polygon.
    map->groups[g]->polys[3].plane.n = Vec3(0, 0, 0);
    map->BuildCsgWorld();
    EXPECT_TRUE(Logged("degenerate src fragment found => skipping"));
    for (int32_t i = 6; i < map->groups[1]->polys.count; ++i) {
        const EdPoly& p = map->groups[1]->polys[i];
        // The scene has a single brush, so the polygon index alone identifies the pieces of the
        // spoiled face.
        if (p.brushLinkPoly == 3) {
            EXPECT_EQ(p.verts.count, 0);
        }
    }
}

}  // namespace
