// The CSG's inside test and splitting: misses, faces in the origin's plane,
// re-casts on grazed edges and on lone hits at a face's rim, the unresolved case, the settings the test must
// ignore, and the pieces that splitting lists.
#include <cstring>

#include "engine/editor/tests/CsgTestSupport.h"

namespace {

using namespace EdMapTest;
using namespace CsgTest;

constexpr int32_t kScratch = 0;                  // tests work in group 0

// A square of side 2 * half centred on (cx, cy) at height z, facing +z or -z.
EdPoly FlatSquare(float cx, float cy, float z, float half, bool up)
{
    EdPoly poly = up ? Polygon({{cx - half, cy + half, z}, {cx + half, cy + half, z}, {cx + half, cy - half, z},
                                {cx - half, cy - half, z}})
                     : Polygon({{cx - half, cy - half, z}, {cx + half, cy - half, z}, {cx + half, cy + half, z},
                                {cx - half, cy + half, z}});
    return poly;
}

class CsgRaycast : public MapTest {
protected:
    bool Cast(const Vec3& origin, const Vec3& dir, bool noHitOutside, int32_t* depth = nullptr)
    {
        const EdPolyIndexTree tree = TreeOf(*map, kScratch);
        return map->CsgRaycastInside(kScratch, false, origin, dir, tree, noHitOutside, false, 0, depth);
    }
};

TEST_F(CsgRaycast, AMissAnswersByTheNoHitRule)
{
    Fill(*map, kScratch, {FlatSquare(100, 100, 5, 1, true)});
    EXPECT_TRUE(Cast({0, 0, 0}, {0, 0, 1}, false));
    EXPECT_FALSE(Cast({0, 0, 0}, {0, 0, 1}, true));
}

TEST_F(CsgRaycast, TheNearestFaceDecidesByItsFacing)
{
    // Met from behind: inside. Met from the front: outside.
    Fill(*map, kScratch, {FlatSquare(0, 0, 5, 1, true), FlatSquare(0, 0, 9, 1, false)});
    EXPECT_TRUE(Cast({0, 0, 0}, {0, 0, 1}, true));
    EXPECT_FALSE(Cast({0, 0, 7}, {0, 0, 1}, false));
    // Farthest mode takes the face at 9.
    const EdPolyIndexTree tree = TreeOf(*map, kScratch);
    EXPECT_FALSE(map->CsgRaycastInside(kScratch, false, {0, 0, 0}, {0, 0, 1}, tree, true, true, 0));
    EXPECT_TRUE(map->CsgRaycastInside(kScratch, true, {0, 0, 0}, {0, 0, 1}, tree, true, true, 0));
}

TEST_F(CsgRaycast, FacesInTheOriginsPlaneAreIgnored)
{
    // Two faces in the plane z = 0 through the origin (one each way) would
    // decide "outside" at distance 0; the face at 10 seen from behind decides.
    Fill(*map, kScratch,
         {FlatSquare(0, 0, 0, 1, false), FlatSquare(0, 0, 0, 2, true), FlatSquare(0, 0, 10, 1, true)});
    int32_t depth = 0;
    EXPECT_TRUE(Cast({0, 0, 0}, {0, 0, 1}, false, &depth));
    EXPECT_EQ(depth, 0);
    // Just off the plane (more than 1/1152) a face at z = 0 counts: met from the front.
    map->groups[kScratch]->polys.Clear();
    Fill(*map, kScratch, {FlatSquare(0, 0, 0, 1, false), FlatSquare(0, 0, 10, 1, true)});
    EXPECT_TRUE(Cast({0, 0, 0}, {0, 0, 1}, false));
    EXPECT_FALSE(Cast({0, 0, -0.01f}, {0, 0, 1}, false));
}

TEST_F(CsgRaycast, NearEqualHitsAreCastAgain)
{
    struct Case {
        float second;                            // height of the second face
        bool recast;
    };
    const Case cases[] = {{5.001f, true}, {6.0f, false}, {5.0f + 1.0f / 500.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        map->groups[kScratch]->polys.Clear();
        Fill(*map, kScratch, {FlatSquare(0, 0, 5, 1, true), FlatSquare(0, 0, c.second, 1, true)});
        int32_t depth = 0;
        EXPECT_TRUE(Cast({0, 0, 0}, {0, 0, 1}, false, &depth));
        EXPECT_EQ(depth > 0, c.recast);
    }
}

TEST_F(CsgRaycast, ALoneHitNearAFacesRimIsCastAgain)
{
    // A ray through the edge two faces share can register on one face only,
    // the other missed by rounding: a lone hit within 1/576 of its face's rim
    // must not decide. The square spans -1..1; the ray rises at x.
    struct Case {
        float x;
        bool recast;
    };
    const Case cases[] = {{0.0f, false}, {1.0f, true}, {1.0f - 1.0f / 1000.0f, true}, {1.0f - 1.0f / 500.0f, false},
                          {1.0f + 1.0f / 20000.0f, true}};
    Fill(*map, kScratch, {FlatSquare(0, 0, 5, 1, true)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        int32_t depth = 0;
        Cast({c.x, 0.3f, 0}, {0, 0, 1}, false, &depth);
        EXPECT_EQ(depth > 0, c.recast);
    }
}

TEST_F(CsgRaycast, RaysThatKeepGrazingGiveUpAfterEightRecasts)
{
    // Two nested cubes 1/4000 apart: every direction meets both shells at
    // near-equal distances. The nearest face is the inner cube's, from behind.
    AddBox(*map, kScratch, {-50, -50, -50}, {50, 50, 50});
    const float outer = 50.0f + 1.0f / 4000.0f;
    AddBox(*map, kScratch, {-outer, -outer, -outer}, {outer, outer, outer});
    int32_t depth = 0;
    EXPECT_TRUE(Cast({1, 2, 3}, {1, 0, 0}, false, &depth));
    EXPECT_EQ(depth, 8);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "UNRESOLVED CSG raycast => tiny polys?"), 1);
}

TEST_F(CsgRaycast, RecastDirectionsDoNotDependOnTheCaller)
{
    // Same scene, same answer and depth on repeated casts (the generator is
    // seeded with the depth alone).
    AddBox(*map, kScratch, {-50, -50, -50}, {50, 50, 50});
    AddBox(*map, kScratch, {-50.0002f, -50.0002f, -50.0002f}, {50.0002f, 50.0002f, 50.0002f});
    for (int32_t run = 0; run < 3; ++run) {
        int32_t depth = 0;
        EXPECT_TRUE(Cast({0, 0, 0}, {0, 1, 0}, false, &depth));
        EXPECT_EQ(depth, 8);
    }
}

TEST_F(CsgRaycast, HiddenFacesAndPickingSettingsDoNotChangeTheAnswer)
{
    // The face at 5 decides "inside" (met from behind); without it the face
    // at 9 would decide "outside".
    Fill(*map, kScratch, {FlatSquare(0, 0, 5, 1, true), FlatSquare(0, 0, 9, 1, false)});
    EdPoly& decisive = map->groups[kScratch]->polys[0];
    const Geom::Ray3 ray({0, 0, 0}, {0, 0, 1});
    Vec3 normal;
    EXPECT_EQ(map->RayPolygonDistance(ray, decisive, 1e37f, 1e-4f, true, normal), 5.0f);

    decisive.flags |= PF_HIDDEN;                 // not structural either
    map->editState.options[EdMapEditState::kPickBackFaces] = 1;
    map->editState.options[EdMapEditState::kPickStructuralOnly] = 1;
    // Picking skips it now ...
    EXPECT_EQ(map->RayPolygonDistance(ray, decisive, 1e37f, 1e-4f, true, normal), 1e37f);
    // ... the inside test does not.
    EXPECT_TRUE(Cast({0, 0, 0}, {0, 0, 1}, false));
    decisive.flags &= ~PF_HIDDEN;
    decisive.flags |= PF_STRUCTURAL;
    EXPECT_EQ(map->RayPolygonDistance(ray, decisive, 1e37f, 1e-4f, false, normal), 5.0f);  // back faces picked
}

TEST_F(CsgRaycast, PickingCullsBackFacesUnlessAsked)
{
    Fill(*map, kScratch, {FlatSquare(0, 0, 5, 1, true)});
    const EdPoly& face = map->groups[kScratch]->polys[0];
    const Geom::Ray3 fromBelow({0, 0, 0}, {0, 0, 1});
    const Geom::Ray3 fromAbove({0, 0, 10}, {0, 0, -1});
    Vec3 normal;
    EXPECT_EQ(map->RayPolygonDistance(fromBelow, face, 1e37f, 1e-4f, false, normal), 1e37f);
    EXPECT_EQ(map->RayPolygonDistance(fromBelow, face, 1e37f, 1e-4f, true, normal), 5.0f);
    EXPECT_EQ(map->RayPolygonDistance(fromAbove, face, 1e37f, 1e-4f, false, normal), 5.0f);
    EXPECT_EQ(normal, Vec3(0, 0, 1));
    EXPECT_EQ(map->RayPolygonDistance(fromAbove, face, 4.0f, 1e-4f, false, normal), 1e37f);  // beyond maxT
}

class CsgSplit : public MapTest {
protected:
    // Splits the listed polygons of group 0 against the candidates of group 0
    // named by candidateList.
    Array<EdPoly> Split(const Array<int32_t>& list, const Array<int32_t>& candidateList, bool keepAll,
                        const Geom::Box3& reach)
    {
        EdPolyIndexTree tree;
        for (int32_t c : candidateList) {
            Geom::Box3 box = map->groups[kScratch]->polys[c].bounds;
            box.Expand(1.0f / 1152.0f);
            tree.Add(box, c);
        }
        tree.Build(16);
        BspTree bsp;
        Array<EdPoly> out;
        out.Add(EdPoly());                       // emptied first
        map->CsgSplitFragments(bsp, reach, kScratch, list, tree, keepAll, nullptr, out);
        return out;
    }
};

TEST_F(CsgSplit, AFarPolygonGivesAPieceOnlyWithKeepAll)
{
    Fill(*map, kScratch, {FlatSquare(500, 500, 0, 1, true), FlatSquare(0, 0, 0, 1, true)});
    Array<int32_t> list;
    list.Add(0);
    Array<int32_t> candidates;
    candidates.Add(1);
    const Geom::Box3 reach(Vec3(-2, -2, -2), Vec3(2, 2, 2));
    EXPECT_EQ(Split(list, candidates, false, reach).count, 0);
    const Array<EdPoly> kept = Split(list, candidates, true, reach);
    ASSERT_EQ(kept.count, 1);
    EXPECT_EQ(kept[0].auxIndex, 0);
    Array<EdPoly> original;
    original.Add(map->groups[kScratch]->polys[0]);
    original[0].auxIndex = 0;
    EXPECT_TRUE(SamePolys(kept, original));
    // Near the reach box, uncut, it is listed without keepAll too.
    const Geom::Box3 nearReach(Vec3(498, 498, -1), Vec3(502, 502, 1));
    EXPECT_EQ(Split(list, candidates, false, nearReach).count, 1);
}

TEST_F(CsgSplit, PiecesAreContiguousInListOrder)
{
    // Three floor squares, each crossed by a wall standing on x = its centre.
    Fill(*map, kScratch,
         {FlatSquare(20, 0, 0, 2, true), FlatSquare(0, 0, 0, 2, true), FlatSquare(10, 0, 0, 2, true),
          Polygon({{0, -3, -1}, {0, -3, 1}, {0, 3, 1}, {0, 3, -1}}),
          Polygon({{10, -3, -1}, {10, -3, 1}, {10, 3, 1}, {10, 3, -1}}),
          Polygon({{20, -3, -1}, {20, -3, 1}, {20, 3, 1}, {20, 3, -1}})});
    Array<int32_t> list;
    for (int32_t i : {1, 2, 0})
        list.Add(i);
    Array<int32_t> candidates;
    for (int32_t i : {3, 4, 5})
        candidates.Add(i);
    const Array<EdPoly> pieces = Split(list, candidates, false, Geom::Box3());
    ASSERT_EQ(pieces.count, 6);
    const int32_t expected[] = {1, 1, 2, 2, 0, 0};
    float area = 0.0f;
    for (int32_t i = 0; i < pieces.count; ++i) {
        EXPECT_EQ(pieces[i].auxIndex, expected[i]);
        area += pieces[i].Area();
        for (const EdVertex& v : pieces[i].verts)
            EXPECT_EQ(v.pos.z, 0.0f);
    }
    EXPECT_FLOAT_EQ(area, 48.0f);
}

}  // namespace
